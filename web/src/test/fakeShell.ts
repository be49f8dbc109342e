import { act } from '@testing-library/react';
import type { Mock } from 'vitest';
import type { CommandArgs } from '../bridge';
import type { PreviewInfo, PreviewSnapshot, UpdateStatus } from '../api';

type Invoke = (cmd: string, args: CommandArgs) => Promise<unknown>;
type Answer = (args: CommandArgs) => unknown;

export interface ShellCall {
  cmd: string;
  args: CommandArgs;
  settled: boolean;
  resolve(reply: unknown): Promise<void>;
  reject(value: unknown): Promise<void>;
}

// Lets pending promise chains (invoke → data layer → component) run to the end.
export async function flush(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 20; i += 1) {
      await Promise.resolve();
    }
  });
}

// A stand-in for the shell's invoke. A command with an answer set by `answer`
// is answered at once (an answer that throws rejects); every other call stays
// pending until the test settles it, so that replies can be ordered at will.
export class FakeShell {
  readonly calls: ShellCall[] = [];
  private readonly answers = new Map<string, Answer>();

  constructor(mock: Mock<Invoke>) {
    mock.mockImplementation((cmd, args) => this.invoke(cmd, args));
  }

  answer(cmd: string, answer: Answer): void {
    this.answers.set(cmd, answer);
  }

  callsOf(cmd: string): ShellCall[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  pending(cmd: string): ShellCall[] {
    return this.callsOf(cmd).filter((c) => !c.settled);
  }

  // The only pending call of a command; fails the test when there is not exactly one.
  only(cmd: string): ShellCall {
    const pending = this.pending(cmd);
    if (pending.length !== 1) {
      throw new Error(`expected one pending ${cmd}, found ${pending.length}`);
    }
    return pending[0]!;
  }

  private invoke(cmd: string, args: CommandArgs): Promise<unknown> {
    return new Promise((resolvePromise, rejectPromise) => {
      const call: ShellCall = {
        cmd,
        args,
        settled: false,
        resolve: async (reply) => {
          call.settled = true;
          resolvePromise(reply);
          await flush();
        },
        reject: async (value) => {
          call.settled = true;
          rejectPromise(value);
          await flush();
        },
      };
      this.calls.push(call);
      const answer = this.answers.get(cmd);
      if (answer !== undefined) {
        call.settled = true;
        try {
          resolvePromise(answer(args));
        } catch (error) {
          rejectPromise(error);
        }
      }
    });
  }
}

export function preview(overrides: Partial<PreviewInfo> & Pick<PreviewInfo, 'id' | 'name'>): PreviewInfo {
  return {
    path: `/home/user/${overrides.name}`,
    port: 41000,
    urls: ['http://127.0.0.1:41000/'],
    scope: 'local',
    startedAt: '2025-01-01T00:00:00Z',
    ...overrides,
  };
}

export function snapshot(previews: PreviewInfo[], overrides: Partial<PreviewSnapshot> = {}): PreviewSnapshot {
  return { previews, version: '0.1.2', folderPickerAvailable: true, ...overrides };
}

export function updateStatus(overrides: Partial<UpdateStatus> = {}): UpdateStatus {
  return {
    phase: 'idle',
    currentVersion: '0.1.2',
    version: null,
    notes: null,
    downloaded: 0,
    total: null,
    message: null,
    ...overrides,
  };
}

export function commandError(code: string, message: string) {
  return { code, message };
}
