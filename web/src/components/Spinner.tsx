import { LoaderCircle } from 'lucide-react';

export function Spinner() {
  return <LoaderCircle className="spin" size={16} aria-hidden="true" />;
}
