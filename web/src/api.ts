// The page's data layer: every call to the native side goes through
// PreviewApi (the previews) or UpdateApi (the application's update), and
// every failure of a call reaches its caller as an ApiError.
import { invoke, type CommandArgs } from './bridge';

export type Scope = 'local' | 'lan';

export interface PreviewInfo {
  id: string;
  name: string;
  path: string;
  port: number;
  urls: string[];
  scope: Scope;
  startedAt: string;
}

export interface PreviewSnapshot {
  previews: PreviewInfo[];
  version: string;
  folderPickerAvailable: boolean;
}

export interface PickFolderResponse {
  path: string | null;
}

export interface StartPreviewResponse {
  preview: PreviewInfo;
}

export interface OkResponse {
  ok: boolean;
}

export type UpdatePhase = 'idle' | 'checking' | 'available' | 'upToDate' | 'downloading' | 'installing' | 'error';

export interface UpdateStatus {
  phase: UpdatePhase;
  currentVersion: string;
  version: string | null;
  notes: string | null;
  downloaded: number;
  total: number | null;
  message: string | null;
}

export const DESKTOP_UNAVAILABLE_MESSAGE = '无法完成桌面操作，请重试或重新打开应用。';
const UNFINISHED_MESSAGE = '操作未完成，请重试。';
const ABORTED_MESSAGE = '请求已取消';

export class ApiError extends Error {
  override readonly name = 'ApiError';
  readonly code: string;

  constructor(code: string, message: string) {
    super(message);
    this.code = code;
  }
}

// Every CommandError arrives as a {code, message} object of two texts; any
// other rejection (the shell's own plain-text refusals, for one) means the
// desktop side could not carry out the call.
export function toApiError(error: unknown): ApiError {
  if (error instanceof ApiError) {
    return error;
  }
  if (typeof error === 'object' && error !== null) {
    const { code, message } = error as { code?: unknown; message?: unknown };
    if (typeof code === 'string' && typeof message === 'string') {
      return new ApiError(code, message);
    }
  }
  return new ApiError('DESKTOP_UNAVAILABLE', DESKTOP_UNAVAILABLE_MESSAGE);
}

export function errorText(error: unknown): string {
  return error instanceof ApiError ? error.message : UNFINISHED_MESSAGE;
}

function abortError(): DOMException {
  return new DOMException(ABORTED_MESSAGE, 'AbortError');
}

async function call<T>(cmd: string, args: CommandArgs = {}): Promise<T> {
  try {
    return (await invoke(cmd, args)) as T;
  } catch (error) {
    throw toApiError(error);
  }
}

export const PreviewApi = {
  // Aborting only drops the reply; the command still runs on the native side.
  async state(signal: AbortSignal): Promise<PreviewSnapshot> {
    if (signal.aborted) {
      throw abortError();
    }
    const snapshot = await call<PreviewSnapshot>('preview_state');
    if (signal.aborted) {
      throw abortError();
    }
    return snapshot;
  },

  pickFolder(): Promise<PickFolderResponse> {
    return call<PickFolderResponse>('preview_pick_folder');
  },

  create(path: string, scope: Scope): Promise<StartPreviewResponse> {
    return call<StartPreviewResponse>('preview_start', { path, scope });
  },

  stop(id: string): Promise<OkResponse> {
    return call<OkResponse>('preview_stop', { id });
  },

  async open(id: string, url: string): Promise<void> {
    await call<OkResponse>('preview_open', { id, url });
  },

  async copy(id: string, url: string): Promise<void> {
    await call<OkResponse>('preview_copy', { id, url });
  },
};

export const UpdateApi = {
  state(): Promise<UpdateStatus> {
    return call<UpdateStatus>('update_state');
  },

  check(): Promise<UpdateStatus> {
    return call<UpdateStatus>('update_check');
  },

  install(): Promise<UpdateStatus> {
    return call<UpdateStatus>('update_install');
  },
};
