interface ToastProps {
  message: string | null;
}

// The live region is always present so that screen readers announce every
// new message; the visible toast is hidden from them to avoid a second reading.
export function Toast({ message }: ToastProps) {
  return (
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
}
