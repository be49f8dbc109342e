// The one road from the page to the native side: the shell's "ipc" script
// message handler, whose postMessage answers with a promise of one envelope,
// {"ok": reply} or {"err": value}.

interface IpcMessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: {
      messageHandlers?: {
        ipc?: IpcMessageHandler;
      };
    };
  }
}

export type CommandArgs = Record<string, unknown>;

function hasKey<K extends string>(value: unknown, key: K): value is Record<K, unknown> {
  return typeof value === 'object' && value !== null && Object.prototype.hasOwnProperty.call(value, key);
}

// Resolves with the command's reply or rejects with its rejection value
// unchanged: a {code, message} object from a command, or a plain text from the
// shell itself. Rejections made here are plain texts too, so the data layer
// treats them like the shell's own.
export async function invoke(cmd: string, args: CommandArgs): Promise<unknown> {
  const handler = window.webkit?.messageHandlers?.ipc;
  if (handler === undefined || typeof handler.postMessage !== 'function') {
    throw `the desktop bridge is not available for ${cmd}`;
  }
  const envelope = await handler.postMessage({ cmd, args });
  if (hasKey(envelope, 'ok')) {
    return envelope.ok;
  }
  if (hasKey(envelope, 'err')) {
    throw envelope.err;
  }
  throw `the desktop bridge gave no reply for ${cmd}`;
}
