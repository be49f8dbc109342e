import { useState } from 'react';
import { primaryUrl } from '../addresses';
import { usePreviews } from '../hooks/usePreviews';
import { useToast } from '../hooks/useToast';
import { AddPreviewDialog } from './AddPreviewDialog';
import { AddressDialog } from './AddressDialog';
import { ErrorBanner } from './ErrorBanner';
import { PreviewTable } from './PreviewTable';
import { Spinner } from './Spinner';
import { Toast } from './Toast';
import { UpdateDialog } from './UpdateDialog';
import { WorkspaceToolbar } from './WorkspaceToolbar';

// The root of the page: the workspace over the preview list and the toast,
// and which dialog is open.
export function App() {
  const { toast, copiedUrl, showToast, markCopied } = useToast();
  const {
    latestSnapshot,
    previews,
    loading,
    loadError,
    actionError,
    stoppingIds,
    retry,
    createPreview,
    stopPreview,
    openPreview,
    copyAddress,
  } = usePreviews({ showToast, markCopied });
  const [addOpen, setAddOpen] = useState(false);
  const [updateOpen, setUpdateOpen] = useState(false);
  const [shareId, setShareId] = useState<string | null>(null);

  const sharePreview = shareId === null ? undefined : previews.find((p) => p.id === shareId);
  const bannerText = actionError ?? loadError;

  let content = null;
  if (loading) {
    content = (
      <div className="loading-state" role="status">
        <Spinner />
        正在读取预览
      </div>
    );
  } else if (previews.length > 0) {
    content = (
      <PreviewTable
        previews={previews}
        stoppingIds={stoppingIds}
        copiedUrl={copiedUrl}
        onOpen={(preview) => void openPreview(preview, primaryUrl(preview))}
        onCopy={(preview) => void copyAddress(preview, primaryUrl(preview))}
        onShare={(preview) => setShareId(preview.id)}
        onStop={(preview) => void stopPreview(preview)}
      />
    );
  } else if (loadError === null) {
    content = (
      <div className="empty-state">
        <h2>暂无预览</h2>
      </div>
    );
  }

  return (
    <div className="app desktop-app">
      <main className="workspace">
        <WorkspaceToolbar
          canAdd={latestSnapshot !== null}
          onAdd={() => setAddOpen(true)}
          onCheckUpdate={() => setUpdateOpen(true)}
        />
        <div className="workspace-content">
          {bannerText !== null && <ErrorBanner message={bannerText} onRetry={retry} />}
          {content}
        </div>
      </main>
      <Toast message={toast} />
      {addOpen && (
        <AddPreviewDialog
          pickerAvailable={latestSnapshot?.folderPickerAvailable ?? false}
          onCreate={createPreview}
          onDismiss={() => setAddOpen(false)}
        />
      )}
      {sharePreview !== undefined && (
        <AddressDialog
          preview={sharePreview}
          onDismiss={() => setShareId(null)}
          onCopy={(url) => copyAddress(sharePreview, url)}
        />
      )}
      {updateOpen && (
        <UpdateDialog
          currentVersion={latestSnapshot?.version ?? null}
          runningPreviews={previews.length}
          onDismiss={() => setUpdateOpen(false)}
        />
      )}
    </div>
  );
}
