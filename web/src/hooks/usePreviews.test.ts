import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeShell, commandError, preview, snapshot } from '../test/fakeShell';
import { usePreviews } from './usePreviews';

vi.mock('../bridge', () => ({ invoke: vi.fn() }));
import { invoke } from '../bridge';

let shell: FakeShell;

const alpha = preview({ id: 'preview-1', name: 'alpha', urls: ['http://127.0.0.1:41001/'] });
const gamma = preview({ id: 'preview-3', name: 'gamma' });

beforeEach(() => {
  vi.useFakeTimers();
  shell = new FakeShell(vi.mocked(invoke));
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'visible' });
});

afterEach(() => {
  vi.useRealTimers();
});

function renderPreviews() {
  const showToast = vi.fn<(message: string) => void>();
  const markCopied = vi.fn<(url: string) => void>();
  const view = renderHook(() => usePreviews({ showToast, markCopied }));
  return { showToast, markCopied, ...view };
}

async function mounted() {
  const rendered = renderPreviews();
  await shell.only('preview_state').resolve(snapshot([alpha]));
  return rendered;
}

describe('usePreviews', () => {
  it('a start before the first list keeps the snapshot null, blocks polls, and its stale poll still ends loading', async () => {
    const { result, showToast } = renderPreviews();
    const firstPoll = shell.only('preview_state');
    let started!: Promise<void>;
    act(() => {
      started = result.current.createPreview('/home/user/gamma', 'lan');
    });
    expect(shell.only('preview_start').args).toEqual({ path: '/home/user/gamma', scope: 'lan' });

    await act(() => result.current.refresh());
    expect(shell.callsOf('preview_state')).toHaveLength(1);

    await shell.only('preview_start').resolve({ preview: gamma });
    await started;
    expect(showToast).toHaveBeenCalledExactlyOnceWith('已启动 gamma');
    expect(result.current.latestSnapshot).toBeNull();

    await firstPoll.resolve(snapshot([alpha]));
    expect(result.current.latestSnapshot).toBeNull();
    expect(result.current.previews).toEqual([]);
    expect(result.current.loading).toBe(false);
  });

  it('a failed start reaches the caller as an ApiError and leaves the list and banner alone', async () => {
    const { result, showToast } = await mounted();
    let started!: Promise<void>;
    act(() => {
      started = result.current.createPreview('/srv/site', 'local');
    });
    const outcome = started.catch((error: unknown) => error);
    await shell.only('preview_start').reject(commandError('SCOPE_CONFLICT', '该目录已用另一种访问范围预览。'));

    expect(await outcome).toMatchObject({ name: 'ApiError', code: 'SCOPE_CONFLICT' });
    expect(result.current.previews).toEqual([alpha]);
    expect(result.current.actionError).toBeNull();
    expect(showToast).not.toHaveBeenCalled();

    // With the start over, polls go out again.
    act(() => {
      void result.current.refresh();
    });
    expect(shell.pending('preview_state')).toHaveLength(1);
  });

  it('marks a preview stopping while its stop is in flight and ignores a second stop of it', async () => {
    const { result } = await mounted();
    act(() => {
      void result.current.stopPreview(alpha);
      void result.current.stopPreview(alpha);
    });
    expect(shell.callsOf('preview_stop')).toHaveLength(1);
    expect([...result.current.stoppingIds]).toEqual(['preview-1']);

    await shell.only('preview_stop').reject(commandError('PREVIEW_NOT_FOUND', '预览已经停止，请刷新列表。'));
    expect(result.current.stoppingIds.size).toBe(0);
    expect(result.current.actionError).toBe('预览已经停止，请刷新列表。');
    expect(result.current.previews).toEqual([alpha]);
  });

  it.each([
    { name: 'a copy', settle: 'resolve' as const, copied: true, toast: '地址已复制', marked: true },
    { name: 'a failed copy', settle: 'reject' as const, copied: false, toast: '无法复制地址，请选中地址手动复制。', marked: false },
  ])('$name answers $copied and shows "$toast"', async ({ settle, copied, toast, marked }) => {
    const { result, showToast, markCopied } = await mounted();
    let outcome!: Promise<boolean>;
    act(() => {
      outcome = result.current.copyAddress(alpha, 'http://127.0.0.1:41001/');
    });
    const call = shell.only('preview_copy');
    await (settle === 'resolve'
      ? call.resolve({ ok: true })
      : call.reject(commandError('CLIPBOARD_UNAVAILABLE', '无法复制地址，请选中地址手动复制。')));

    expect(await outcome).toBe(copied);
    expect(showToast).toHaveBeenCalledExactlyOnceWith(toast);
    expect(markCopied).toHaveBeenCalledTimes(marked ? 1 : 0);
    expect(result.current.actionError).toBeNull();
  });

  it('after unmount applies no stop and polls no more', async () => {
    const { result, showToast, unmount } = await mounted();
    act(() => {
      void result.current.stopPreview(alpha);
    });
    const stop = shell.only('preview_stop');
    unmount();

    await stop.resolve({ ok: true });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(20_000);
    });
    expect(showToast).not.toHaveBeenCalled();
    expect(result.current.previews).toEqual([alpha]);
    expect(shell.callsOf('preview_state')).toHaveLength(1);
  });
});
