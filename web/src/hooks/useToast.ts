import { useCallback, useEffect, useState } from 'react';

const TOAST_MS = 2600;

export interface ToastState {
  // The short message after a start, stop or copy, or null.
  toast: string | null;
  // The address copied last; it goes with the toast.
  copiedUrl: string | null;
  showToast(message: string): void;
  markCopied(url: string): void;
}

export function useToast(): ToastState {
  const [toast, setToast] = useState<string | null>(null);
  const [copiedUrl, setCopiedUrl] = useState<string | null>(null);

  // Any new toast or copied address restarts the one timer that clears both;
  // the same message or address again changes nothing and restarts nothing.
  useEffect(() => {
    if (toast === null && copiedUrl === null) {
      return undefined;
    }
    const timer = window.setTimeout(() => {
      setToast(null);
      setCopiedUrl(null);
    }, TOAST_MS);
    return () => window.clearTimeout(timer);
  }, [toast, copiedUrl]);

  const showToast = useCallback((message: string) => setToast(message), []);
  const markCopied = useCallback((url: string) => setCopiedUrl(url), []);
  return { toast, copiedUrl, showToast, markCopied };
}
