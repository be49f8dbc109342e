import { useEffect, useState } from 'react';

// One request as the guard saw it begin.
export interface ReplyTicket {
  // Still mounted and no request of the same kind has begun since.
  latest(): boolean;
  // latest(), and no change of the data began or ended since the request began.
  current(): boolean;
}

// Keeps late replies from overwriting newer data. A reading (a poll) takes a
// ticket as it begins; of overlapping readings only the one begun last may
// apply what it brings, and a reading that saw the data before a change began
// or ended must not overwrite what the change left. Nothing applies after
// unmount. Everything here is a plain value that re-renders nothing.
export class ReplyGuard {
  private isMounted = false;
  private sequence = 0;
  private generation = 0;

  mounted(): boolean {
    return this.isMounted;
  }

  begin(): ReplyTicket {
    this.sequence += 1;
    const seq = this.sequence;
    const gen = this.generation;
    const latest = () => this.isMounted && this.sequence === seq;
    return { latest, current: () => latest() && this.generation === gen };
  }

  // Called when a change (a start, a stop, an update operation) begins and
  // again when it ends, so a reading begun on either side of either moment is
  // dropped, even when the change has already ended by the time it settles.
  changed(): void {
    this.generation += 1;
  }

  attach(): void {
    this.isMounted = true;
  }

  // Every reading still in flight becomes stale.
  detach(): void {
    this.isMounted = false;
    this.sequence += 1;
  }
}

// The guard of one component, mounted with it.
export function useReplyGuard(): ReplyGuard {
  const [guard] = useState(() => new ReplyGuard());
  useEffect(() => {
    guard.attach();
    return () => guard.detach();
  }, [guard]);
  return guard;
}
