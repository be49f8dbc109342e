interface ErrorBannerProps {
  message: string;
  onRetry: () => void;
}

export function ErrorBanner({ message, onRetry }: ErrorBannerProps) {
  return (
    <div className="error-banner" role="alert">
      <p>{message}</p>
      <button type="button" className="button secondary small" onClick={onRetry}>
        重试
      </button>
    </div>
  );
}
