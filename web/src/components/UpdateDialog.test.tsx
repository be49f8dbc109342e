import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UpdateStatus } from '../api';
import { FakeShell, commandError, updateStatus } from '../test/fakeShell';
import { UpdateDialog } from './UpdateDialog';

vi.mock('../bridge', () => ({ invoke: vi.fn() }));
import { invoke } from '../bridge';

let shell: FakeShell;

beforeEach(() => {
  vi.useFakeTimers();
  shell = new FakeShell(vi.mocked(invoke));
});

afterEach(() => {
  vi.useRealTimers();
});

function renderDialog({ currentVersion = '0.1.2' as string | null, runningPreviews = 0 } = {}) {
  const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
  const onDismiss = vi.fn();
  const view = render(<UpdateDialog currentVersion={currentVersion} runningPreviews={runningPreviews} onDismiss={onDismiss} />);
  return { user, onDismiss, ...view };
}

async function tick(ms = 750) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function statusLine() {
  return screen.getByText((_, el) => el?.classList.contains('update-status') ?? false);
}

function primaryButton() {
  return document.querySelector<HTMLButtonElement>('.dialog-actions .button.primary')!;
}

function errorLine() {
  return screen.queryByRole('alert');
}

describe('status text and primary button', () => {
  interface Row {
    name: string;
    reply: { ok: UpdateStatus } | { err: unknown } | 'pending';
    runningPreviews?: number;
    status: string;
    label: string;
    enabled: boolean;
    error?: string;
  }

  const rows: Row[] = [
    { name: 'a check in flight', reply: 'pending', status: '正在检查更新', label: '检查中…', enabled: false },
    { name: 'phase idle', reply: { ok: updateStatus() }, status: '检查应用更新', label: '检查更新', enabled: true },
    { name: 'up to date', reply: { ok: updateStatus({ phase: 'upToDate' }) }, status: '当前已是最新版本', label: '重新检查', enabled: true },
    {
      name: 'available, no preview running',
      reply: { ok: updateStatus({ phase: 'available', version: '0.2.0' }) },
      status: '发现可用更新',
      label: '更新并重启',
      enabled: true,
    },
    {
      name: 'available while previews run',
      reply: { ok: updateStatus({ phase: 'available', version: '0.2.0' }) },
      runningPreviews: 2,
      status: '发现可用更新',
      label: '更新并重启',
      enabled: false,
    },
    {
      name: 'phase error with its message',
      reply: { ok: updateStatus({ phase: 'error', message: '无法连接更新服务器。' }) },
      status: '暂时无法更新',
      label: '重试',
      enabled: true,
      error: '无法连接更新服务器。',
    },
    {
      name: 'phase error without a message',
      reply: { ok: updateStatus({ phase: 'error' }) },
      status: '暂时无法更新',
      label: '重试',
      enabled: true,
      error: '更新未完成，请重试。',
    },
    {
      name: 'a rejected check',
      reply: { err: commandError('FORBIDDEN', '此页面不能管理本机预览。') },
      status: '暂时无法更新',
      label: '重试',
      enabled: true,
      error: '此页面不能管理本机预览。',
    },
    {
      name: 'a check elsewhere still running',
      reply: { ok: updateStatus({ phase: 'checking' }) },
      status: '正在检查更新',
      label: '检查中…',
      enabled: false,
    },
    {
      name: 'an install downloading',
      reply: { ok: updateStatus({ phase: 'downloading', downloaded: 10, total: 100 }) },
      status: '正在下载更新',
      label: '下载中…',
      enabled: false,
    },
    {
      name: 'an install installing',
      reply: { ok: updateStatus({ phase: 'installing', message: '正在启动安装程序。' }) },
      status: '正在安装更新',
      label: '安装中…',
      enabled: false,
    },
  ];

  it.each(rows)('$name: "$status" and "$label"', async ({ reply, runningPreviews = 0, status, label, enabled, error }) => {
    renderDialog({ runningPreviews });
    const check = shell.only('update_check');
    if (reply !== 'pending') {
      await ('ok' in reply ? check.resolve(reply.ok) : check.reject(reply.err));
    }

    expect(statusLine()).toHaveTextContent(status);
    expect(primaryButton()).toHaveTextContent(label);
    expect(primaryButton()).toHaveProperty('disabled', !enabled);
    if (error === undefined) {
      expect(errorLine()).not.toBeInTheDocument();
    } else {
      expect(errorLine()).toHaveTextContent(error);
    }
  });

  it('while previews run an available update shows the blocked line', async () => {
    renderDialog({ runningPreviews: 1 });
    await shell.only('update_check').resolve(updateStatus({ phase: 'available', version: '0.2.0' }));
    expect(screen.getByText('请先停止所有预览，再更新应用。')).toBeInTheDocument();
  });

  it('"更新并重启" runs an install, which reads "正在准备更新" and cannot be dismissed', async () => {
    const { user, onDismiss } = renderDialog();
    await shell.only('update_check').resolve(updateStatus({ phase: 'available', version: '0.2.0' }));
    await user.click(screen.getByRole('button', { name: '更新并重启' }));

    expect(shell.callsOf('update_install')).toHaveLength(1);
    expect(statusLine()).toHaveTextContent('正在准备更新');
    expect(primaryButton()).toHaveTextContent('准备中…');
    expect(primaryButton()).toBeDisabled();

    await user.keyboard('{Escape}');
    for (const close of screen.getAllByRole('button', { name: '关闭' })) {
      expect(close).toBeDisabled();
    }
    expect(onDismiss).not.toHaveBeenCalled();
  });

  it('"重试" after a failure runs a new check', async () => {
    const { user } = renderDialog();
    await shell.only('update_check').resolve(updateStatus({ phase: 'error', message: '下载失败。' }));
    await user.click(screen.getByRole('button', { name: '重试' }));
    expect(shell.callsOf('update_check')).toHaveLength(2);
    expect(statusLine()).toHaveTextContent('正在检查更新');
  });
});

describe('versions and notes', () => {
  it('shows the record\'s versions and its notes as a region', async () => {
    renderDialog({ currentVersion: '0.1.1' });
    await shell.only('update_check').resolve(
      updateStatus({ phase: 'available', currentVersion: '0.1.2', version: '0.2.0', notes: '修复问题\n改进速度' }),
    );
    const versions = document.querySelector('.update-versions')!;
    expect(within(versions as HTMLElement).getByText('当前版本').nextElementSibling).toHaveTextContent('0.1.2');
    expect(within(versions as HTMLElement).getByText('可用版本').nextElementSibling).toHaveTextContent('0.2.0');
    const notes = screen.getByRole('region', { name: '更新说明' });
    expect(notes.textContent).toBe('修复问题\n改进速度');
    expect(notes).toHaveAttribute('tabindex', '0');
  });

  it.each([
    ['the prop while there is no record', '0.1.1', '0.1.1'],
    ['"读取中" without a record or a prop', null, '读取中'],
  ])('the current version is %s', (_label, prop, shown) => {
    renderDialog({ currentVersion: prop });
    expect(screen.getByText('当前版本').nextElementSibling).toHaveTextContent(shown);
  });

  it('a record without a version or with white-space notes shows neither row nor region', async () => {
    renderDialog();
    await shell.only('update_check').resolve(updateStatus({ phase: 'upToDate', version: null, notes: ' \n\t ' }));
    expect(screen.queryByText('可用版本')).not.toBeInTheDocument();
    expect(screen.queryByRole('region', { name: '更新说明' })).not.toBeInTheDocument();
  });
});

describe('download progress', () => {
  it.each([
    { downloaded: 1_572_864, total: 3_145_728, text: '已下载 1.5 MB / 3.0 MB · 50%', bar: true },
    { downloaded: 29, total: 100, text: '已下载 29 B / 100 B · 28%', bar: true },
    { downloaded: 150, total: 100, text: '已下载 150 B / 100 B · 100%', bar: true },
    { downloaded: 2048, total: null, text: '已下载 2.0 KB', bar: false },
    { downloaded: 2048, total: 0, text: '已下载 2.0 KB', bar: false },
  ])('$downloaded of $total reads "$text"', async ({ downloaded, total, text, bar }) => {
    renderDialog();
    await shell.only('update_check').resolve(updateStatus({ phase: 'downloading', downloaded, total }));
    expect(document.querySelector('.update-progress .field-help')).toHaveTextContent(text);
    const progress = screen.queryByRole('progressbar', { name: '更新下载进度' });
    if (bar) {
      expect(progress).toHaveAttribute('value', String(downloaded));
      expect(progress).toHaveAttribute('max', String(total));
    } else {
      expect(progress).not.toBeInTheDocument();
    }
  });
});

describe('status polling', () => {
  it('polls every 750 ms only while an operation or a running phase lasts', async () => {
    renderDialog();
    await tick();
    expect(shell.callsOf('update_state')).toHaveLength(1);
    await shell.only('update_state').resolve(updateStatus({ phase: 'checking' }));

    await shell.only('update_check').resolve(updateStatus({ phase: 'upToDate' }));
    await tick(3000);
    expect(shell.callsOf('update_state')).toHaveLength(1);
  });

  it('drops a status reply begun before the operation ended', async () => {
    renderDialog();
    await tick();
    const stale = shell.only('update_state');
    await shell.only('update_check').resolve(updateStatus({ phase: 'available', version: '0.2.0' }));
    await stale.resolve(updateStatus({ phase: 'checking' }));

    expect(statusLine()).toHaveTextContent('发现可用更新');
  });

  it('follows a check that still runs natively until its phase changes', async () => {
    renderDialog();
    await shell.only('update_check').resolve(updateStatus({ phase: 'checking' }));
    await tick();
    await shell.only('update_state').resolve(updateStatus({ phase: 'checking' }));
    await tick();
    await shell.only('update_state').resolve(updateStatus({ phase: 'upToDate' }));
    expect(statusLine()).toHaveTextContent('当前已是最新版本');

    await tick(3000);
    expect(shell.callsOf('update_state')).toHaveLength(2);
  });

  it('shows the download progress of an install, and a failed poll stays until the next operation', async () => {
    const { user } = renderDialog();
    await shell.only('update_check').resolve(updateStatus({ phase: 'available', version: '0.2.0' }));
    await user.click(screen.getByRole('button', { name: '更新并重启' }));

    await tick();
    await shell.only('update_state').reject('update_state failed');
    expect(errorLine()).toHaveTextContent('无法完成桌面操作，请重试或重新打开应用。');

    await tick();
    await shell.only('update_state').resolve(updateStatus({ phase: 'downloading', downloaded: 512, total: 1024 }));
    expect(statusLine()).toHaveTextContent('正在下载更新');
    expect(screen.getByText('已下载 512 B / 1.0 KB · 50%')).toBeInTheDocument();
    expect(errorLine()).toHaveTextContent('无法完成桌面操作，请重试或重新打开应用。');

    await shell.only('update_install').resolve(updateStatus({ phase: 'error', message: '签名无效。' }));
    expect(errorLine()).toHaveTextContent('无法完成桌面操作，请重试或重新打开应用。');

    // The next operation clears the dialog's own failure; the record's remains until replaced.
    await user.click(screen.getByRole('button', { name: '重试' }));
    expect(errorLine()).toHaveTextContent('签名无效。');
  });

  it('after closing it sends nothing more and applies nothing', async () => {
    const { unmount } = renderDialog();
    await tick();
    unmount();
    await shell.only('update_state').resolve(updateStatus({ phase: 'checking' }));
    await shell.only('update_check').resolve(updateStatus({ phase: 'checking' }));
    await tick(3000);
    expect(shell.callsOf('update_state')).toHaveLength(1);
  });
});
