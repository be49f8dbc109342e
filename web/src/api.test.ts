import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError, PreviewApi, UpdateApi, errorText, toApiError } from './api';
import { FakeShell } from './test/fakeShell';

vi.mock('./bridge', () => ({ invoke: vi.fn() }));
import { invoke } from './bridge';

const UNAVAILABLE = '无法完成桌面操作，请重试或重新打开应用。';

describe('toApiError', () => {
  it('returns an ApiError unchanged', () => {
    const error = new ApiError('PICKER_BUSY', '已有一个选择窗口。');
    expect(toApiError(error)).toBe(error);
  });

  it('keeps the code and message of a command error', () => {
    const error = toApiError({ code: 'INVALID_FOLDER', message: '请输入本机目录的完整路径。' });
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ name: 'ApiError', code: 'INVALID_FOLDER', message: '请输入本机目录的完整路径。' });
  });

  it.each([
    ['a plain text', 'Command preview_start not allowed by ACL'],
    ['a message that is not a text', { code: 'START_FAILED', message: 42 }],
    ['a code that is not a text', { code: 7, message: '失败' }],
    ['an object without a code', { message: '失败' }],
    ['null', null],
    ['undefined', undefined],
    ['a plain Error', new Error('boom')],
  ])('turns %s into DESKTOP_UNAVAILABLE', (_label, value) => {
    expect(toApiError(value)).toMatchObject({ code: 'DESKTOP_UNAVAILABLE', message: UNAVAILABLE });
  });
});

describe('errorText', () => {
  it('gives the message of an ApiError and a fixed sentence for anything else', () => {
    expect(errorText(new ApiError('SCOPE_CONFLICT', '该目录已用另一种访问范围预览。'))).toBe('该目录已用另一种访问范围预览。');
    expect(errorText(new Error('boom'))).toBe('操作未完成，请重试。');
    expect(errorText('text')).toBe('操作未完成，请重试。');
  });
});

describe('PreviewApi and UpdateApi', () => {
  let shell: FakeShell;

  beforeEach(() => {
    shell = new FakeShell(vi.mocked(invoke));
  });

  it.each([
    ['pickFolder', () => PreviewApi.pickFolder(), 'preview_pick_folder', {}],
    ['create', () => PreviewApi.create('/srv/site', 'lan'), 'preview_start', { path: '/srv/site', scope: 'lan' }],
    ['stop', () => PreviewApi.stop('preview-2'), 'preview_stop', { id: 'preview-2' }],
    ['open', () => PreviewApi.open('preview-2', 'http://127.0.0.1:9/'), 'preview_open', { id: 'preview-2', url: 'http://127.0.0.1:9/' }],
    ['copy', () => PreviewApi.copy('preview-2', 'http://127.0.0.1:9/'), 'preview_copy', { id: 'preview-2', url: 'http://127.0.0.1:9/' }],
    ['state', () => PreviewApi.state(new AbortController().signal), 'preview_state', {}],
    ['UpdateApi.state', () => UpdateApi.state(), 'update_state', {}],
    ['UpdateApi.check', () => UpdateApi.check(), 'update_check', {}],
    ['UpdateApi.install', () => UpdateApi.install(), 'update_install', {}],
  ])('%s invokes %s with its arguments', async (_name, run, cmd, args) => {
    shell.answer(cmd, () => ({ ok: true }));
    await run();
    expect(vi.mocked(invoke)).toHaveBeenCalledExactlyOnceWith(cmd, args);
  });

  it('turns every rejection into an ApiError', async () => {
    shell.answer('preview_stop', () => {
      throw { code: 'PREVIEW_NOT_FOUND', message: '预览已经停止，请刷新列表。' };
    });
    shell.answer('preview_open', () => {
      throw 'invalid args `url` for command `preview_open`';
    });
    shell.answer('update_install', () => {
      throw { code: 'FORBIDDEN', message: '此页面不能管理本机预览。' };
    });

    await expect(PreviewApi.stop('preview-1')).rejects.toMatchObject({ name: 'ApiError', code: 'PREVIEW_NOT_FOUND' });
    await expect(PreviewApi.open('preview-1', 'x')).rejects.toMatchObject({ name: 'ApiError', code: 'DESKTOP_UNAVAILABLE' });
    await expect(UpdateApi.install()).rejects.toMatchObject({ name: 'ApiError', code: 'FORBIDDEN' });
  });

  describe('state with an abort signal', () => {
    it('rejects without invoking when the signal is already aborted', async () => {
      const controller = new AbortController();
      controller.abort();
      await expect(PreviewApi.state(controller.signal)).rejects.toMatchObject({ name: 'AbortError', message: '请求已取消' });
      expect(vi.mocked(invoke)).not.toHaveBeenCalled();
    });

    it('rejects with an abort error, not an ApiError, when aborted while the reply was on its way', async () => {
      const controller = new AbortController();
      const result = PreviewApi.state(controller.signal).catch((error: unknown) => error);
      controller.abort();
      await shell.only('preview_state').resolve({ previews: [], version: '0.1.2', folderPickerAvailable: true });

      const error = await result;
      expect(error).toBeInstanceOf(DOMException);
      expect(error).toMatchObject({ name: 'AbortError', message: '请求已取消' });
    });
  });
});
