import { useCallback, useEffect, useRef, useState } from 'react';
import { UpdateApi, errorText, type UpdatePhase, type UpdateStatus } from '../api';
import { downloadPercent, formatBytes } from '../format';
import { useReplyGuard } from '../hooks/useReplyGuard';
import { deriveUpdateView, type UpdateOperation } from '../updateView';
import { ModalDialog } from './ModalDialog';
import { Spinner } from './Spinner';

interface UpdateDialogProps {
  currentVersion: string | null;
  runningPreviews: number;
  onDismiss: () => void;
}

const STATUS_POLL_MS = 750;
const FOLLOWED_PHASES: ReadonlySet<UpdatePhase> = new Set(['checking', 'downloading', 'installing']);

function progressText(status: UpdateStatus): string {
  const { downloaded, total } = status;
  if (total !== null && total > 0) {
    return `已下载 ${formatBytes(downloaded)} / ${formatBytes(total)} · ${downloadPercent(downloaded, total)}%`;
  }
  return `已下载 ${formatBytes(downloaded)}`;
}

export function UpdateDialog({ currentVersion, runningPreviews, onDismiss }: UpdateDialogProps) {
  const [latestStatus, setLatestStatus] = useState<UpdateStatus | null>(null);
  const [operation, setOperation] = useState<UpdateOperation | null>(null);
  const [updateError, setUpdateError] = useState<string | null>(null);
  const operationRef = useRef<UpdateOperation | null>(null);
  // Status polls take its tickets; an operation moves it as it begins and as
  // it ends, so a status reading begun on either side of either moment is
  // never applied over the record the operation itself answered.
  const guard = useReplyGuard();
  const phaseRef = useRef<UpdatePhase | null>(null);

  useEffect(() => {
    phaseRef.current = latestStatus?.phase ?? null;
  });

  const runOperation = useCallback(async (kind: UpdateOperation) => {
    if (operationRef.current !== null) {
      return;
    }
    operationRef.current = kind;
    guard.changed();
    setOperation(kind);
    setUpdateError(null);
    try {
      const status = kind === 'check' ? await UpdateApi.check() : await UpdateApi.install();
      if (guard.mounted()) {
        setLatestStatus(status);
      }
    } catch (error) {
      if (guard.mounted()) {
        setUpdateError(errorText(error));
      }
    } finally {
      guard.changed();
      operationRef.current = null;
      if (guard.mounted()) {
        setOperation(null);
      }
    }
  }, [guard]);

  const pollStatus = useCallback(async () => {
    const phase = phaseRef.current;
    if (operationRef.current === null && (phase === null || !FOLLOWED_PHASES.has(phase))) {
      return;
    }
    const ticket = guard.begin();
    try {
      const status = await UpdateApi.state();
      if (ticket.current()) {
        setLatestStatus(status);
      }
    } catch (error) {
      if (ticket.current()) {
        setUpdateError(errorText(error));
      }
    }
  }, [guard]);

  // An operation in flight at closing is not cancelled; the guard drops its result.
  useEffect(() => {
    void runOperation('check');
    const timer = window.setInterval(() => void pollStatus(), STATUS_POLL_MS);
    return () => window.clearInterval(timer);
  }, [runOperation, pollStatus]);

  const view = deriveUpdateView(latestStatus, operation, updateError, runningPreviews);
  const shownVersion = latestStatus?.currentVersion || currentVersion || '读取中';
  const offeredVersion = latestStatus?.version ?? '';
  const notes = latestStatus?.notes ?? '';
  const totalKnown = latestStatus !== null && latestStatus.total !== null && latestStatus.total > 0;

  return (
    <ModalDialog title="应用更新" onDismiss={onDismiss} busy={view.busy} className="update-dialog">
      <div className="update-body">
        <dl className="update-versions">
          <div>
            <dt>当前版本</dt>
            <dd>{shownVersion}</dd>
          </div>
          {offeredVersion !== '' && (
            <div>
              <dt>可用版本</dt>
              <dd>{offeredVersion}</dd>
            </div>
          )}
        </dl>
        <p className="update-status" role="status" aria-live="polite">
          {(view.busy || view.checking) && <Spinner />}
          {view.statusText}
        </p>
        {notes.trim() !== '' && (
          <div className="update-notes" role="region" aria-label="更新说明" tabIndex={0}>
            {notes}
          </div>
        )}
        <div className="update-operation">
          {view.downloading && latestStatus !== null && (
            <div className="update-progress">
              {totalKnown && (
                <progress max={latestStatus.total ?? undefined} value={latestStatus.downloaded} aria-label="更新下载进度" />
              )}
              <p className="field-help">{progressText(latestStatus)}</p>
            </div>
          )}
          {view.blocked && <p className="update-blocked">请先停止所有预览，再更新应用。</p>}
          {view.failed && (
            <p className="inline-error" role="alert">
              {updateError || latestStatus?.message || '更新未完成，请重试。'}
            </p>
          )}
        </div>
      </div>
      <div className="dialog-actions">
        <button type="button" className="button secondary" disabled={view.busy} onClick={onDismiss}>
          关闭
        </button>
        <button
          type="button"
          className="button primary"
          disabled={!view.primaryEnabled}
          onClick={() => void runOperation(view.primaryOperation)}
        >
          {view.primaryLabel}
        </button>
      </div>
    </ModalDialog>
  );
}
