import type { UpdateStatus } from './api';

export type UpdateOperation = 'check' | 'install';

export interface UpdateView {
  busy: boolean;
  checking: boolean;
  downloading: boolean;
  failed: boolean;
  blocked: boolean;
  statusText: string;
  primaryLabel: string;
  primaryEnabled: boolean;
  primaryOperation: UpdateOperation;
}

// What the update dialog shows, derived from the last applied status record,
// the dialog's own operation in flight and its own last failure. The first
// matching row of the status table decides the status text and the label.
export function deriveUpdateView(
  status: UpdateStatus | null,
  operation: UpdateOperation | null,
  updateError: string | null,
  runningPreviews: number,
): UpdateView {
  const phase = status?.phase ?? null;
  const downloading = phase === 'downloading';
  const installing = phase === 'installing';
  const busy = downloading || installing || operation === 'install';
  const checking = phase === 'checking' || operation === 'check';
  const available = phase === 'available';
  const failed = updateError !== null || phase === 'error';
  const blocked = available && !failed && runningPreviews > 0;

  let statusText: string;
  let primaryLabel: string;
  if (installing) {
    [statusText, primaryLabel] = ['正在安装更新', '安装中…'];
  } else if (downloading) {
    [statusText, primaryLabel] = ['正在下载更新', '下载中…'];
  } else if (operation === 'install') {
    [statusText, primaryLabel] = ['正在准备更新', '准备中…'];
  } else if (checking) {
    [statusText, primaryLabel] = ['正在检查更新', '检查中…'];
  } else if (failed) {
    [statusText, primaryLabel] = ['暂时无法更新', '重试'];
  } else if (available) {
    [statusText, primaryLabel] = ['发现可用更新', '更新并重启'];
  } else if (phase === 'upToDate') {
    [statusText, primaryLabel] = ['当前已是最新版本', '重新检查'];
  } else {
    [statusText, primaryLabel] = ['检查应用更新', '检查更新'];
  }

  return {
    busy,
    checking,
    downloading,
    failed,
    blocked,
    statusText,
    primaryLabel,
    primaryEnabled: !busy && !checking && !blocked,
    primaryOperation: available && !failed ? 'install' : 'check',
  };
}
