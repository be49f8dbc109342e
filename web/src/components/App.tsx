import { useCallback, useEffect, useRef, useState } from 'react';
import { PreviewApi, errorText, type PreviewInfo, type PreviewSnapshot, type Scope } from '../api';
import { primaryUrl } from '../addresses';
import { AddPreviewDialog } from './AddPreviewDialog';
import { AddressDialog } from './AddressDialog';
import { ErrorBanner } from './ErrorBanner';
import { PreviewTable } from './PreviewTable';
import { Spinner } from './Spinner';
import { Toast } from './Toast';
import { UpdateDialog } from './UpdateDialog';
import { WorkspaceToolbar } from './WorkspaceToolbar';

const POLL_INTERVAL_MS = 4000;
const TOAST_MS = 2600;

const NO_PREVIEWS: readonly PreviewInfo[] = [];

function withoutPreview(snapshot: PreviewSnapshot | null, id: string): PreviewSnapshot | null {
  return snapshot === null ? null : { ...snapshot, previews: snapshot.previews.filter((p) => p.id !== id) };
}

// The root of the page: it owns the preview list, keeps it fresh by polling,
// and orders the effects of polls, starts and stops that overlap.
export function App() {
  const [latestSnapshot, setLatestSnapshot] = useState<PreviewSnapshot | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [stoppingIds, setStoppingIds] = useState<ReadonlySet<string>>(() => new Set());
  const [copiedUrl, setCopiedUrl] = useState<string | null>(null);
  const [toast, setToast] = useState<string | null>(null);
  const [addOpen, setAddOpen] = useState(false);
  const [updateOpen, setUpdateOpen] = useState(false);
  const [shareId, setShareId] = useState<string | null>(null);

  const mounted = useRef(false);
  // Moves when a start or stop begins and again when it ends: a poll that saw
  // the list before a change must not overwrite the list after it.
  const mutationGeneration = useRef(0);
  const activeMutations = useRef(0);
  const stoppingRef = useRef(new Set<string>());
  // Of overlapping polls only the one begun last may apply its outcome.
  const pollSequence = useRef(0);
  const pollControllers = useRef(new Set<AbortController>());

  const refresh = useCallback(async () => {
    if (activeMutations.current > 0) {
      return;
    }
    pollSequence.current += 1;
    const seq = pollSequence.current;
    const gen = mutationGeneration.current;
    const controller = new AbortController();
    pollControllers.current.add(controller);
    const stale = () => !mounted.current || mutationGeneration.current !== gen || pollSequence.current !== seq;
    try {
      const snapshot = await PreviewApi.state(controller.signal);
      if (!stale()) {
        setLatestSnapshot(snapshot);
        setLoadError(null);
      }
    } catch (error) {
      if (!controller.signal.aborted && !stale()) {
        setLoadError(errorText(error));
      }
    } finally {
      pollControllers.current.delete(controller);
      if (mounted.current && pollSequence.current === seq) {
        setLoading(false);
      }
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    void refresh();
    const timer = window.setInterval(() => {
      if (document.visibilityState === 'visible') {
        void refresh();
      }
    }, POLL_INTERVAL_MS);
    const onVisibilityChange = () => {
      if (document.visibilityState === 'visible') {
        void refresh();
      }
    };
    document.addEventListener('visibilitychange', onVisibilityChange);
    const controllers = pollControllers.current;
    return () => {
      mounted.current = false;
      pollSequence.current += 1;
      window.clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisibilityChange);
      for (const controller of controllers) {
        controller.abort();
      }
      controllers.clear();
    };
  }, [refresh]);

  // Any new toast or copied address restarts the one timer that clears both.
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

  const createPreview = useCallback(async (path: string, scope: Scope) => {
    mutationGeneration.current += 1;
    activeMutations.current += 1;
    try {
      const { preview } = await PreviewApi.create(path, scope);
      if (mounted.current) {
        setLatestSnapshot((snapshot) =>
          snapshot === null
            ? null
            : { ...snapshot, previews: [preview, ...snapshot.previews.filter((p) => p.id !== preview.id)] },
        );
        setActionError(null);
        setToast(`已启动 ${preview.name}`);
      }
    } finally {
      mutationGeneration.current += 1;
      activeMutations.current -= 1;
    }
  }, []);

  const stopPreview = useCallback(async (preview: PreviewInfo) => {
    const { id } = preview;
    if (stoppingRef.current.has(id)) {
      return;
    }
    stoppingRef.current.add(id);
    setStoppingIds(new Set(stoppingRef.current));
    mutationGeneration.current += 1;
    activeMutations.current += 1;
    setActionError(null);
    try {
      await PreviewApi.stop(id);
      if (mounted.current) {
        setLatestSnapshot((snapshot) => withoutPreview(snapshot, id));
        setToast(`已停止 ${preview.name}`);
      }
    } catch (error) {
      if (mounted.current) {
        setActionError(errorText(error));
      }
    } finally {
      mutationGeneration.current += 1;
      activeMutations.current -= 1;
      stoppingRef.current.delete(id);
      if (mounted.current) {
        setStoppingIds(new Set(stoppingRef.current));
      }
    }
  }, []);

  const openPreview = useCallback(async (preview: PreviewInfo, url: string) => {
    try {
      await PreviewApi.open(preview.id, url);
      if (mounted.current) {
        setActionError(null);
      }
    } catch (error) {
      if (mounted.current) {
        setActionError(errorText(error));
      }
    }
  }, []);

  const copyAddress = useCallback(async (preview: PreviewInfo, url: string): Promise<boolean> => {
    try {
      await PreviewApi.copy(preview.id, url);
      if (mounted.current) {
        setCopiedUrl(url);
        setToast('地址已复制');
      }
      return true;
    } catch (error) {
      if (mounted.current) {
        setToast(errorText(error));
      }
      return false;
    }
  }, []);

  const retry = () => {
    setActionError(null);
    void refresh();
  };

  const previews = latestSnapshot?.previews ?? NO_PREVIEWS;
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
