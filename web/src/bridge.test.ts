import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke } from './bridge';

function installHandler(postMessage: (message: unknown) => Promise<unknown>) {
  window.webkit = { messageHandlers: { ipc: { postMessage } } };
}

afterEach(() => {
  delete window.webkit;
});

describe('invoke', () => {
  it('posts the command and its arguments and resolves with the reply of an ok envelope', async () => {
    const postMessage = vi.fn(async () => ({ ok: { previews: [] } }));
    installHandler(postMessage);

    await expect(invoke('preview_stop', { id: 'preview-3' })).resolves.toEqual({ previews: [] });
    expect(postMessage).toHaveBeenCalledWith({ cmd: 'preview_stop', args: { id: 'preview-3' } });
  });

  it('resolves with a falsy reply rather than mistaking it for a missing one', async () => {
    installHandler(async () => ({ ok: null }));
    await expect(invoke('preview_pick_folder', {})).resolves.toBeNull();
  });

  it.each([
    ['a command error object', { code: 'PREVIEW_NOT_FOUND', message: '预览已经停止，请刷新列表。' }],
    ['a plain text from the shell', 'Command preview_start not allowed by ACL'],
  ])('rejects with %s from an err envelope unchanged', async (_label, value) => {
    installHandler(async () => ({ err: value }));
    await expect(invoke('preview_start', { path: '/x', scope: 'local' })).rejects.toBe(value);
  });

  it('rejects with a plain text when the page runs outside the shell', async () => {
    const rejection = await invoke('preview_state', {}).catch((value: unknown) => value);
    expect(typeof rejection).toBe('string');
  });

  it('rejects with a plain text when the envelope holds neither key', async () => {
    installHandler(async () => ({}));
    const rejection = await invoke('preview_state', {}).catch((value: unknown) => value);
    expect(typeof rejection).toBe('string');
  });
});
