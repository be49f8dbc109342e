import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useToast } from './useToast';

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

function advance(ms: number) {
  act(() => {
    vi.advanceTimersByTime(ms);
  });
}

describe('useToast', () => {
  it('clears the toast and the copied address together 2,600 ms after the last change', () => {
    const { result } = renderHook(() => useToast());
    act(() => {
      result.current.markCopied('http://127.0.0.1:41001/');
      result.current.showToast('地址已复制');
    });
    expect(result.current).toMatchObject({ toast: '地址已复制', copiedUrl: 'http://127.0.0.1:41001/' });

    advance(2000);
    act(() => result.current.showToast('已启动 gamma'));
    advance(2599);
    expect(result.current).toMatchObject({ toast: '已启动 gamma', copiedUrl: 'http://127.0.0.1:41001/' });
    advance(1);
    expect(result.current).toMatchObject({ toast: null, copiedUrl: null });
  });

  it.each([
    ['the same message', (t: ReturnType<typeof useToast>) => t.showToast('地址已复制')],
    ['the same address', (t: ReturnType<typeof useToast>) => t.markCopied('http://127.0.0.1:41001/')],
  ])('%s again does not restart the timer', (_label, again) => {
    const { result } = renderHook(() => useToast());
    act(() => {
      result.current.markCopied('http://127.0.0.1:41001/');
      result.current.showToast('地址已复制');
    });
    advance(1500);
    act(() => again(result.current));
    advance(1100);
    expect(result.current).toMatchObject({ toast: null, copiedUrl: null });
  });

  it('another address restarts the timer', () => {
    const { result } = renderHook(() => useToast());
    act(() => result.current.markCopied('http://127.0.0.1:41001/'));
    advance(1500);
    act(() => result.current.markCopied('http://127.0.0.1:41002/'));
    advance(2599);
    expect(result.current.copiedUrl).toBe('http://127.0.0.1:41002/');
    advance(1);
    expect(result.current.copiedUrl).toBeNull();
  });

  it('keeps its setters across renders', () => {
    const { result, rerender } = renderHook(() => useToast());
    const { showToast, markCopied } = result.current;
    act(() => showToast('已停止 alpha'));
    rerender();
    expect(result.current.showToast).toBe(showToast);
    expect(result.current.markCopied).toBe(markCopied);
  });
});
