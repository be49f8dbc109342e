import { renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useReplyGuard, type ReplyGuard, type ReplyTicket } from './useReplyGuard';

describe('useReplyGuard', () => {
  interface Row {
    name: string;
    // What happens between the reading's begin and its settling.
    between: (guard: ReplyGuard) => void;
    latest: boolean;
    current: boolean;
  }

  const rows: Row[] = [
    { name: 'nothing', between: () => {}, latest: true, current: true },
    { name: 'a later reading began', between: (g) => void g.begin(), latest: false, current: false },
    // The change is still running: the reading saw the data before it.
    { name: 'a change began', between: (g) => g.changed(), latest: true, current: false },
    // The generation moved twice, yet the reading is stale all the same.
    {
      name: 'a change began and ended',
      between: (g) => {
        g.changed();
        g.changed();
      },
      latest: true,
      current: false,
    },
  ];

  it.each(rows)('a reading after "$name" is latest=$latest, current=$current', ({ between, latest, current }) => {
    const { result } = renderHook(() => useReplyGuard());
    const ticket = result.current.begin();
    between(result.current);
    expect(ticket.latest()).toBe(latest);
    expect(ticket.current()).toBe(current);
  });

  it('a reading begun after a change ended applies', () => {
    const { result } = renderHook(() => useReplyGuard());
    result.current.changed();
    result.current.changed();
    expect(result.current.begin().current()).toBe(true);
  });

  it('keeps one guard across renders and makes every reading stale at unmount', () => {
    const { result, rerender, unmount } = renderHook(() => useReplyGuard());
    const guard = result.current;
    expect(guard.mounted()).toBe(true);
    const ticket: ReplyTicket = guard.begin();
    rerender();
    expect(result.current).toBe(guard);
    expect(ticket.current()).toBe(true);

    unmount();
    expect(guard.mounted()).toBe(false);
    expect(ticket.latest()).toBe(false);
    expect(ticket.current()).toBe(false);
  });
});
