import { useCallback, useEffect, useRef, useState } from 'react';
import { PreviewApi, errorText, type PreviewInfo, type PreviewSnapshot, type Scope } from '../api';
import type { ToastState } from './useToast';
import { useReplyGuard } from './useReplyGuard';

const POLL_INTERVAL_MS = 4000;

const NO_PREVIEWS: readonly PreviewInfo[] = [];

export interface PreviewsState {
  // The last applied list reply, with this page's own edits after a start or a stop.
  latestSnapshot: PreviewSnapshot | null;
  // Its previews, or an empty list while there is no snapshot.
  previews: readonly PreviewInfo[];
  loading: boolean;
  loadError: string | null;
  actionError: string | null;
  stoppingIds: ReadonlySet<string>;
  refresh(): Promise<void>;
  // The banner's retry: clears the stop or open error, then polls.
  retry(): void;
  // Rejects with the ApiError of a failed start, for the add dialog to show.
  createPreview(path: string, scope: Scope): Promise<void>;
  stopPreview(preview: PreviewInfo): Promise<void>;
  openPreview(preview: PreviewInfo, url: string): Promise<void>;
  // True when the address was copied.
  copyAddress(preview: PreviewInfo, url: string): Promise<boolean>;
}

function withoutPreview(snapshot: PreviewSnapshot | null, id: string): PreviewSnapshot | null {
  return snapshot === null ? null : { ...snapshot, previews: snapshot.previews.filter((p) => p.id !== id) };
}

// The preview list: kept fresh by polling while the page is visible, edited
// by starts and stops, with the effects of overlapping polls, starts and
// stops ordered so that a late reply never overwrites newer data.
export function usePreviews({ showToast, markCopied }: Pick<ToastState, 'showToast' | 'markCopied'>): PreviewsState {
  const [latestSnapshot, setLatestSnapshot] = useState<PreviewSnapshot | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [stoppingIds, setStoppingIds] = useState<ReadonlySet<string>>(() => new Set());

  // Polls take its tickets; starts and stops move it as they begin and end.
  const guard = useReplyGuard();
  const activeMutations = useRef(0);
  const stoppingRef = useRef(new Set<string>());
  const pollControllers = useRef(new Set<AbortController>());

  const refresh = useCallback(async () => {
    if (activeMutations.current > 0) {
      return;
    }
    const ticket = guard.begin();
    const controller = new AbortController();
    pollControllers.current.add(controller);
    try {
      const snapshot = await PreviewApi.state(controller.signal);
      if (ticket.current()) {
        setLatestSnapshot(snapshot);
        setLoadError(null);
      }
    } catch (error) {
      if (!controller.signal.aborted && ticket.current()) {
        setLoadError(errorText(error));
      }
    } finally {
      pollControllers.current.delete(controller);
      // Also when the outcome was dropped for a start or stop in between.
      if (ticket.latest()) {
        setLoading(false);
      }
    }
  }, [guard]);

  useEffect(() => {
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
      window.clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisibilityChange);
      for (const controller of controllers) {
        controller.abort();
      }
      controllers.clear();
    };
  }, [refresh]);

  const createPreview = useCallback(
    async (path: string, scope: Scope) => {
      guard.changed();
      activeMutations.current += 1;
      try {
        const { preview } = await PreviewApi.create(path, scope);
        if (guard.mounted()) {
          setLatestSnapshot((snapshot) =>
            snapshot === null
              ? null
              : { ...snapshot, previews: [preview, ...snapshot.previews.filter((p) => p.id !== preview.id)] },
          );
          setActionError(null);
          showToast(`已启动 ${preview.name}`);
        }
      } finally {
        guard.changed();
        activeMutations.current -= 1;
      }
    },
    [guard, showToast],
  );

  const stopPreview = useCallback(
    async (preview: PreviewInfo) => {
      const { id } = preview;
      if (stoppingRef.current.has(id)) {
        return;
      }
      stoppingRef.current.add(id);
      setStoppingIds(new Set(stoppingRef.current));
      guard.changed();
      activeMutations.current += 1;
      setActionError(null);
      try {
        await PreviewApi.stop(id);
        if (guard.mounted()) {
          setLatestSnapshot((snapshot) => withoutPreview(snapshot, id));
          showToast(`已停止 ${preview.name}`);
        }
      } catch (error) {
        if (guard.mounted()) {
          setActionError(errorText(error));
        }
      } finally {
        guard.changed();
        activeMutations.current -= 1;
        stoppingRef.current.delete(id);
        if (guard.mounted()) {
          setStoppingIds(new Set(stoppingRef.current));
        }
      }
    },
    [guard, showToast],
  );

  const openPreview = useCallback(
    async (preview: PreviewInfo, url: string) => {
      try {
        await PreviewApi.open(preview.id, url);
        if (guard.mounted()) {
          setActionError(null);
        }
      } catch (error) {
        if (guard.mounted()) {
          setActionError(errorText(error));
        }
      }
    },
    [guard],
  );

  // A failed copy shows its text as the toast and never in the banner.
  const copyAddress = useCallback(
    async (preview: PreviewInfo, url: string): Promise<boolean> => {
      try {
        await PreviewApi.copy(preview.id, url);
        if (guard.mounted()) {
          markCopied(url);
          showToast('地址已复制');
        }
        return true;
      } catch (error) {
        if (guard.mounted()) {
          showToast(errorText(error));
        }
        return false;
      }
    },
    [guard, showToast, markCopied],
  );

  const retry = useCallback(() => {
    setActionError(null);
    void refresh();
  }, [refresh]);

  return {
    latestSnapshot,
    previews: latestSnapshot?.previews ?? NO_PREVIEWS,
    loading,
    loadError,
    actionError,
    stoppingIds,
    refresh,
    retry,
    createPreview,
    stopPreview,
    openPreview,
    copyAddress,
  };
}
