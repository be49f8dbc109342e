import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PreviewInfo } from '../api';
import { FakeShell, commandError, preview, snapshot } from '../test/fakeShell';
import { App } from './App';

vi.mock('../bridge', () => ({ invoke: vi.fn() }));
import { invoke } from '../bridge';

let shell: FakeShell;
let visibility: DocumentVisibilityState;

const alpha = preview({ id: 'preview-1', name: 'alpha', urls: ['http://127.0.0.1:41001/'] });
const beta = preview({
  id: 'preview-2',
  name: 'beta',
  scope: 'lan',
  urls: ['http://127.0.0.1:41002/', 'http://192.168.1.20:41002/', 'http://10.0.0.7:41002/'],
});

beforeEach(() => {
  vi.useFakeTimers();
  shell = new FakeShell(vi.mocked(invoke));
  visibility = 'visible';
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
});

afterEach(() => {
  vi.useRealTimers();
});

function setup() {
  const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
  const view = render(<App />);
  return { user, ...view };
}

async function mountWith(previews: PreviewInfo[]) {
  const result = setup();
  await shell.only('preview_state').resolve(snapshot(previews));
  return result;
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function rowOf(name: string) {
  const cell = screen.getByText(name, { selector: '.folder-name' });
  return cell.closest('tr') as HTMLTableRowElement;
}

function rowNames() {
  return Array.from(document.querySelectorAll('tbody .folder-name')).map((el) => el.textContent);
}

describe('first load', () => {
  it('shows the loading state until the first poll answers, then the rows in list order', async () => {
    setup();
    expect(screen.getByText('正在读取预览')).toHaveAttribute('role', 'status');
    expect(screen.getByRole('button', { name: '添加预览' })).toBeDisabled();

    await shell.only('preview_state').resolve(snapshot([beta, alpha]));

    expect(screen.queryByText('正在读取预览')).not.toBeInTheDocument();
    expect(rowNames()).toEqual(['beta', 'alpha']);
    expect(screen.getByRole('button', { name: '添加预览' })).toBeEnabled();
  });

  it('keeps loading while a later poll is still out, and ends it with the poll begun last', async () => {
    setup();
    await advance(4000);
    const [first, second] = shell.pending('preview_state');

    await first!.resolve(snapshot([alpha]));
    expect(screen.getByText('正在读取预览')).toBeInTheDocument();

    await second!.resolve(snapshot([beta]));
    expect(screen.queryByText('正在读取预览')).not.toBeInTheDocument();
    expect(rowNames()).toEqual(['beta']);
  });

  it('shows the empty state when no preview runs', async () => {
    await mountWith([]);
    expect(screen.getByRole('heading', { level: 2, name: '暂无预览' })).toBeInTheDocument();
    expect(screen.queryByRole('table')).not.toBeInTheDocument();
  });

  it('a failing first poll ends loading with the banner, no empty state, and adding disabled', async () => {
    setup();
    await shell.only('preview_state').reject(commandError('FORBIDDEN', '此页面不能管理本机预览。'));

    expect(screen.queryByText('正在读取预览')).not.toBeInTheDocument();
    const banner = screen.getByRole('alert');
    expect(banner).toHaveTextContent('此页面不能管理本机预览。');
    expect(within(banner).getByRole('button', { name: '重试' })).toBeEnabled();
    expect(screen.queryByText('暂无预览')).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: '添加预览' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '检查更新' })).toBeEnabled();
  });

  it('a rejection that is not a command error shows the desktop-unavailable text', async () => {
    setup();
    await shell.only('preview_state').reject('Command preview_state not allowed by ACL');
    expect(screen.getByRole('alert')).toHaveTextContent('无法完成桌面操作，请重试或重新打开应用。');
  });
});

describe('polling', () => {
  it('polls every 4,000 ms while visible, nothing while hidden, and once on becoming visible', async () => {
    await mountWith([alpha]);
    await advance(4000);
    expect(shell.callsOf('preview_state')).toHaveLength(2);
    await shell.only('preview_state').resolve(snapshot([alpha]));

    visibility = 'hidden';
    act(() => {
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await advance(12_000);
    expect(shell.callsOf('preview_state')).toHaveLength(2);

    visibility = 'visible';
    act(() => {
      document.dispatchEvent(new Event('visibilitychange'));
    });
    expect(shell.callsOf('preview_state')).toHaveLength(3);
  });

  it('a failed poll after good ones keeps the rows under the banner; the next good poll clears it', async () => {
    await mountWith([alpha, beta]);
    await advance(4000);
    await shell.only('preview_state').reject(commandError('SERVER_STOPPED', '应用正在退出，请稍后重新打开。'));

    expect(screen.getByRole('alert')).toHaveTextContent('应用正在退出，请稍后重新打开。');
    expect(rowNames()).toEqual(['alpha', 'beta']);

    await advance(4000);
    await shell.only('preview_state').resolve(snapshot([beta]));
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    expect(rowNames()).toEqual(['beta']);
  });

  it('of overlapping polls only the one begun last applies its reply or failure', async () => {
    await mountWith([alpha]);
    await advance(4000);
    await advance(4000);
    await advance(4000);
    const [oldest, older, newest] = shell.pending('preview_state');

    await newest!.resolve(snapshot([beta]));
    await oldest!.resolve(snapshot([alpha, beta]));
    await older!.reject(commandError('SERVER_STOPPED', '应用正在退出，请稍后重新打开。'));

    expect(rowNames()).toEqual(['beta']);
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });

  it('a poll begun before a stop and settled after it is dropped, reply and failure alike', async () => {
    const { user } = await mountWith([alpha, beta]);
    await advance(4000);
    const stale = shell.only('preview_state');

    await user.click(screen.getByRole('button', { name: '停止 alpha' }));
    expect(shell.only('preview_stop').args).toEqual({ id: 'preview-1' });
    await shell.only('preview_stop').resolve({ ok: true });
    expect(rowNames()).toEqual(['beta']);

    await stale.resolve(snapshot([alpha, beta]));
    expect(rowNames()).toEqual(['beta']);

    // The next tick polls again and its answer applies.
    await advance(4000);
    await shell.only('preview_state').resolve(snapshot([beta]));
    expect(rowNames()).toEqual(['beta']);
  });

  it('a poll failure begun before a stop is dropped as well', async () => {
    const { user } = await mountWith([alpha]);
    await advance(4000);
    const stale = shell.only('preview_state');
    await user.click(screen.getByRole('button', { name: '停止 alpha' }));
    await shell.only('preview_stop').resolve({ ok: true });

    await stale.reject(commandError('SERVER_STOPPED', '应用正在退出，请稍后重新打开。'));
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });

  it('sends no poll while a stop is in flight, not even from the retry button, which still clears the stop error', async () => {
    const { user } = await mountWith([alpha, beta]);
    await user.click(screen.getByRole('button', { name: '停止 alpha' }));
    await shell.only('preview_stop').reject(commandError('PREVIEW_NOT_FOUND', '预览已经停止，请刷新列表。'));
    expect(screen.getByRole('alert')).toHaveTextContent('预览已经停止，请刷新列表。');
    expect(rowNames()).toEqual(['alpha', 'beta']);

    await advance(4000);
    await shell.only('preview_state').reject(commandError('SERVER_STOPPED', '应用正在退出，请稍后重新打开。'));
    await user.click(screen.getByRole('button', { name: '停止 beta' }));
    const pollsBefore = shell.callsOf('preview_state').length;

    await user.click(screen.getByRole('button', { name: '重试' }));
    await advance(8000);
    expect(shell.callsOf('preview_state')).toHaveLength(pollsBefore);
    // The stop error was cleared when the stop began; the poll failure remains.
    expect(screen.getByRole('alert')).toHaveTextContent('应用正在退出，请稍后重新打开。');
  });

  it('stops polling and aborts the poll in flight at unmount', async () => {
    const { unmount } = await mountWith([alpha]);
    await advance(4000);
    const inFlight = shell.only('preview_state');
    unmount();
    await inFlight.resolve(snapshot([]));
    await advance(20_000);
    expect(shell.callsOf('preview_state')).toHaveLength(2);
  });
});

describe('stopping', () => {
  it('two presses of one stop button send one preview_stop', async () => {
    await mountWith([alpha]);
    const stop = screen.getByRole('button', { name: '停止 alpha' });
    // Both clicks land before React re-renders the disabled button.
    act(() => {
      fireEvent.click(stop);
      fireEvent.click(stop);
    });
    expect(shell.callsOf('preview_stop')).toHaveLength(1);
  });

  it('marks the stopping row busy while the other rows stay usable', async () => {
    const { user } = await mountWith([alpha, beta]);
    await user.click(screen.getByRole('button', { name: '停止 alpha' }));

    const row = rowOf('alpha');
    expect(row).toHaveAttribute('aria-busy', 'true');
    expect(within(row).getByRole('button', { name: '停止 alpha' })).toBeDisabled();
    expect(within(row).getByRole('button', { name: '停止 alpha' })).toHaveTextContent('停止中');
    expect(rowOf('beta')).toHaveAttribute('aria-busy', 'false');
    expect(screen.getByRole('button', { name: '停止 beta' })).toBeEnabled();

    await shell.only('preview_stop').resolve({ ok: true });
    expect(screen.queryByText('alpha', { selector: '.folder-name' })).not.toBeInTheDocument();
    expect(screen.getByText('已停止 alpha', { selector: '.toast' })).toBeInTheDocument();
    expect(screen.getByText('已停止 alpha', { selector: '.announcement' })).toBeInTheDocument();
  });

  it('a failed stop keeps the row, shows the banner, and the next applied poll removes the row', async () => {
    const { user } = await mountWith([alpha, beta]);
    await user.click(screen.getByRole('button', { name: '停止 alpha' }));
    await shell.only('preview_stop').reject(commandError('PREVIEW_NOT_FOUND', '预览已经停止，请刷新列表。'));

    expect(screen.getByRole('alert')).toHaveTextContent('预览已经停止，请刷新列表。');
    expect(screen.getByRole('button', { name: '停止 alpha' })).toHaveTextContent('停止');
    expect(rowNames()).toEqual(['alpha', 'beta']);

    await advance(4000);
    await shell.only('preview_state').resolve(snapshot([beta]));
    expect(rowNames()).toEqual(['beta']);
    // A stop error stays until something clears it.
    expect(screen.getByRole('alert')).toHaveTextContent('预览已经停止，请刷新列表。');
  });
});

describe('starting', () => {
  it('puts the started preview first and once, closes the dialog and shows the toast', async () => {
    const { user } = await mountWith([alpha, beta]);
    await user.click(screen.getByRole('button', { name: '添加预览' }));
    const dialog = screen.getByRole('dialog', { name: '添加预览' });
    await user.type(within(dialog).getByLabelText('文件夹'), '/home/user/beta');
    await user.click(within(dialog).getByRole('button', { name: '启动预览' }));

    const restarted = { ...beta, path: '/home/user/beta' };
    await shell.only('preview_start').resolve({ preview: restarted });

    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(rowNames()).toEqual(['beta', 'alpha']);
    expect(screen.getByText('已启动 beta', { selector: '.toast' })).toBeInTheDocument();
  });

  it('a poll begun before a start and settled after it is dropped', async () => {
    const { user } = await mountWith([alpha]);
    await user.click(screen.getByRole('button', { name: '添加预览' }));
    await advance(4000);
    const stale = shell.only('preview_state');
    await user.type(screen.getByLabelText('文件夹'), '/home/user/gamma');
    await user.click(screen.getByRole('button', { name: '启动预览' }));
    const gamma = preview({ id: 'preview-3', name: 'gamma' });
    await shell.only('preview_start').resolve({ preview: gamma });

    await stale.resolve(snapshot([alpha]));
    expect(rowNames()).toEqual(['gamma', 'alpha']);
  });
});

describe('rows', () => {
  it('shows the scope, the primary address and the count of further addresses', async () => {
    await mountWith([alpha, beta]);
    const lanRow = within(rowOf('beta'));
    expect(lanRow.getByText('局域网')).toBeInTheDocument();
    expect(lanRow.getByRole('button', { name: 'http://192.168.1.20:41002/' })).toBeEnabled();
    expect(lanRow.getByRole('button', { name: '另 2 个地址' })).toBeInTheDocument();

    const localRow = within(rowOf('alpha'));
    expect(localRow.getByText('仅本机')).toBeInTheDocument();
    expect(localRow.queryByRole('button', { name: /个地址/ })).not.toBeInTheDocument();
    expect(localRow.getByText('/home/user/alpha')).toHaveAttribute('title', '/home/user/alpha');
  });

  it('a preview without addresses disables address, open and copy, but still opens the address dialog', async () => {
    const bare = preview({ id: 'preview-9', name: 'bare', urls: [] });
    const { user } = await mountWith([bare]);
    const row = within(rowOf('bare'));

    expect(row.getByRole('button', { name: '打开 bare' })).toBeDisabled();
    expect(row.getByRole('button', { name: '复制 bare 的地址' })).toBeDisabled();
    expect(row.queryByRole('button', { name: /个地址/ })).not.toBeInTheDocument();
    const addressButton = rowOf('bare').querySelector('.address-link');
    expect(addressButton).toBeDisabled();
    expect(addressButton).toHaveTextContent('');

    await user.click(row.getByRole('button', { name: '查看 bare 的二维码' }));
    expect(screen.getByRole('dialog', { name: '访问地址' })).toBeInTheDocument();
  });

  it('opens the primary address; a failed open shows the banner and a later open clears it', async () => {
    const { user } = await mountWith([beta]);
    await user.click(screen.getByRole('button', { name: '打开 beta' }));
    expect(shell.only('preview_open').args).toEqual({ id: 'preview-2', url: 'http://192.168.1.20:41002/' });
    await shell.only('preview_open').reject(commandError('BROWSER_UNAVAILABLE', '无法打开系统浏览器，请复制地址后手动打开。'));
    expect(screen.getByRole('alert')).toHaveTextContent('无法打开系统浏览器，请复制地址后手动打开。');

    await user.click(screen.getByRole('button', { name: 'http://192.168.1.20:41002/' }));
    await shell.only('preview_open').resolve({ ok: true });
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });
});

describe('toast and copied mark', () => {
  it('a copy shows the toast and the check mark for 2,600 ms', async () => {
    const { user } = await mountWith([alpha]);
    await user.click(screen.getByRole('button', { name: '复制 alpha 的地址' }));
    expect(shell.only('preview_copy').args).toEqual({ id: 'preview-1', url: 'http://127.0.0.1:41001/' });
    await shell.only('preview_copy').resolve({ ok: true });

    const copy = screen.getByRole('button', { name: '复制 alpha 的地址' });
    expect(screen.getByText('地址已复制', { selector: '.toast' })).toBeInTheDocument();
    expect(copy).toHaveAttribute('title', '已复制');

    await advance(2599);
    expect(screen.getByText('地址已复制', { selector: '.toast' })).toBeInTheDocument();
    await advance(1);
    expect(screen.queryByText('地址已复制', { selector: '.toast' })).not.toBeInTheDocument();
    expect(copy).toHaveAttribute('title', '复制地址');
  });

  it('a second copy of the same address does not restart the timer', async () => {
    const { user } = await mountWith([alpha]);
    await user.click(screen.getByRole('button', { name: '复制 alpha 的地址' }));
    await shell.only('preview_copy').resolve({ ok: true });
    await advance(1500);
    await user.click(screen.getByRole('button', { name: '复制 alpha 的地址' }));
    await shell.only('preview_copy').resolve({ ok: true });

    await advance(1100);
    expect(screen.queryByText('地址已复制', { selector: '.toast' })).not.toBeInTheDocument();
  });

  it('a copy of another address restarts the timer and moves the check mark', async () => {
    const { user } = await mountWith([alpha, beta]);
    await user.click(screen.getByRole('button', { name: '复制 alpha 的地址' }));
    await shell.only('preview_copy').resolve({ ok: true });
    await advance(1500);
    await user.click(screen.getByRole('button', { name: '复制 beta 的地址' }));
    await shell.only('preview_copy').resolve({ ok: true });

    expect(screen.getByRole('button', { name: '复制 alpha 的地址' })).toHaveAttribute('title', '复制地址');
    expect(screen.getByRole('button', { name: '复制 beta 的地址' })).toHaveAttribute('title', '已复制');
    await advance(2000);
    expect(screen.getByText('地址已复制', { selector: '.toast' })).toBeInTheDocument();
    await advance(600);
    expect(screen.queryByText('地址已复制', { selector: '.toast' })).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: '复制 beta 的地址' })).toHaveAttribute('title', '复制地址');
  });

  it('a start within 2,600 ms of a copy replaces the toast, and both go 2,600 ms after the start', async () => {
    const { user } = await mountWith([alpha]);
    await user.click(screen.getByRole('button', { name: '复制 alpha 的地址' }));
    await shell.only('preview_copy').resolve({ ok: true });
    await advance(2000);

    await user.click(screen.getByRole('button', { name: '添加预览' }));
    await user.type(screen.getByLabelText('文件夹'), '/home/user/gamma');
    await user.click(screen.getByRole('button', { name: '启动预览' }));
    await shell.only('preview_start').resolve({ preview: preview({ id: 'preview-3', name: 'gamma' }) });

    expect(screen.getByText('已启动 gamma', { selector: '.toast' })).toBeInTheDocument();
    expect(screen.queryByText('地址已复制', { selector: '.toast' })).not.toBeInTheDocument();

    await advance(2000);
    expect(screen.getByRole('button', { name: '复制 alpha 的地址' })).toHaveAttribute('title', '已复制');
    await advance(600);
    expect(screen.queryByText('已启动 gamma', { selector: '.toast' })).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: '复制 alpha 的地址' })).toHaveAttribute('title', '复制地址');
  });

  it('a failed copy shows its text as the toast, not in the banner', async () => {
    const { user } = await mountWith([alpha]);
    await user.click(screen.getByRole('button', { name: '复制 alpha 的地址' }));
    await shell.only('preview_copy').reject(commandError('CLIPBOARD_UNAVAILABLE', '无法复制地址，请选中地址手动复制。'));

    expect(screen.getByText('无法复制地址，请选中地址手动复制。', { selector: '.toast' })).toBeInTheDocument();
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: '复制 alpha 的地址' })).toHaveAttribute('title', '复制地址');
  });
});

describe('toast above an open dialog', () => {
  // A modal dialog puts the rest of the page under its backdrop and makes it
  // inert: the toast and its live region must be inside the open dialog.
  it('a copy from the address dialog shows and announces its toast inside the dialog, and after it in the page', async () => {
    const { user } = await mountWith([beta]);
    const announcement = () => document.querySelector('.announcement') as HTMLElement;
    await user.click(screen.getByRole('button', { name: '查看 beta 的二维码' }));
    const dialog = screen.getByRole('dialog', { name: '访问地址' });
    // The live region is there before the message, so that it is announced.
    expect(document.querySelectorAll('.announcement')).toHaveLength(1);
    expect(dialog).toContainElement(announcement());
    expect(announcement()).toHaveTextContent('');

    await user.click(within(dialog).getByRole('button', { name: '复制地址' }));
    await shell.only('preview_copy').reject(commandError('CLIPBOARD_UNAVAILABLE', '无法复制地址，请选中地址手动复制。'));
    const toast = screen.getByText('无法复制地址，请选中地址手动复制。', { selector: '.toast' });
    expect(dialog).toContainElement(toast);
    expect(announcement()).toHaveAttribute('aria-live', 'polite');
    expect(announcement()).toHaveTextContent('无法复制地址，请选中地址手动复制。');

    await user.click(within(dialog).getAllByRole('button', { name: '关闭' })[0]);
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(document.querySelectorAll('.announcement')).toHaveLength(1);
    expect(document.querySelector('.app')).toContainElement(announcement());
    expect(screen.getByText('无法复制地址，请选中地址手动复制。', { selector: '.toast' })).toBeInTheDocument();
  });
});

describe('dialogs mounted by the workspace', () => {
  it('the address dialog closes by itself when a poll no longer lists its preview', async () => {
    const { user } = await mountWith([alpha, beta]);
    await user.click(screen.getByRole('button', { name: '查看 beta 的二维码' }));
    expect(screen.getByRole('dialog', { name: '访问地址' })).toBeInTheDocument();

    await advance(4000);
    await shell.only('preview_state').resolve(snapshot([alpha]));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it('the add dialog offers the picker only when the snapshot says it is available', async () => {
    const { user } = setup();
    await shell.only('preview_state').resolve(snapshot([], { folderPickerAvailable: false }));
    await user.click(screen.getByRole('button', { name: '添加预览' }));
    expect(screen.queryByRole('button', { name: '选择文件夹' })).not.toBeInTheDocument();
  });

  it('the update dialog shows the version of the last snapshot until its own record arrives', async () => {
    const { user } = setup();
    await shell.only('preview_state').resolve(snapshot([alpha], { version: '0.1.2' }));
    await user.click(screen.getByRole('button', { name: '检查更新' }));
    const dialog = screen.getByRole('dialog', { name: '应用更新' });
    expect(within(dialog).getByText('0.1.2')).toBeInTheDocument();
    expect(shell.callsOf('update_check')).toHaveLength(1);
  });
});
