import { createPortal } from 'react-dom';
import { useTopLayerHost } from '../topLayer';

interface ToastProps {
  message: string | null;
}

// The live region is always present so that screen readers announce every
// new message; the visible toast is hidden from them to avoid a second reading.
// While a modal dialog is open both live inside it: outside they would be
// inert and under the backdrop.
export function Toast({ message }: ToastProps) {
  const host = useTopLayerHost();
  const content = (
    <>
      <div className="announcement" role="status" aria-live="polite">
        {message ?? ''}
      </div>
      {message !== null && (
        <div className="toast" aria-hidden="true">
          {message}
        </div>
      )}
    </>
  );
  return host === null ? content : createPortal(content, host);
}
