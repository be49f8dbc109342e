import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api';
import { FakeShell, commandError } from '../test/fakeShell';
import { AddPreviewDialog } from './AddPreviewDialog';

vi.mock('../bridge', () => ({ invoke: vi.fn() }));
import { invoke } from '../bridge';

let shell: FakeShell;

beforeEach(() => {
  shell = new FakeShell(vi.mocked(invoke));
});

interface Deferred {
  promise: Promise<void>;
  resolve(): void;
  reject(error: unknown): void;
}

function deferred(): Deferred {
  let resolve!: () => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function renderDialog({ pickerAvailable = true } = {}) {
  const user = userEvent.setup();
  const start = deferred();
  const onCreate = vi.fn(() => start.promise);
  const onDismiss = vi.fn();
  render(<AddPreviewDialog pickerAvailable={pickerAvailable} onCreate={onCreate} onDismiss={onDismiss} />);
  const input = screen.getByRole('textbox', { name: '文件夹' });
  const submit = screen.getByRole('button', { name: '启动预览' });
  return { user, start, onCreate, onDismiss, input, submit };
}

describe('AddPreviewDialog', () => {
  it('opens with the focus in the folder field and "local" chosen', () => {
    const { input } = renderDialog();
    expect(screen.getByRole('dialog', { name: '添加预览' })).toBeInTheDocument();
    expect(input).toHaveFocus();
    expect(input).toHaveAttribute('placeholder', '选择文件夹或粘贴路径');
    expect(screen.getByRole('radio', { name: '仅本机' })).toBeChecked();
  });

  it('sends the path without its outer white space, inner spaces kept, with the chosen scope, then closes', async () => {
    const { user, start, onCreate, onDismiss, input, submit } = renderDialog();
    await user.type(input, '   /home/user/my site\t ');
    await user.click(screen.getByRole('radio', { name: '同一局域网' }));
    expect(screen.getByText('同网设备可读取此目录，不能修改文件。')).toBeInTheDocument();
    await user.click(submit);

    expect(onCreate).toHaveBeenCalledExactlyOnceWith('/home/user/my site', 'lan');
    expect(screen.getByRole('button', { name: '正在启动…' })).toBeDisabled();
    expect(onDismiss).not.toHaveBeenCalled();

    start.resolve();
    await vi.waitFor(() => expect(onDismiss).toHaveBeenCalledTimes(1));
  });

  it('keeps the submit button disabled for white space only, and a forced submission sends nothing', async () => {
    const { user, onCreate, input, submit } = renderDialog();
    expect(submit).toBeDisabled();
    await user.type(input, '   ');
    expect(submit).toBeDisabled();

    fireEvent.submit(input.closest('form')!);
    expect(screen.getByRole('alert')).toHaveTextContent('请选择文件夹或输入绝对路径。');
    expect(onCreate).not.toHaveBeenCalled();

    // Editing the field clears the error.
    await user.type(input, '/');
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });

  it('a failed start shows its message in the error slot and keeps the path and scope', async () => {
    const { user, start, onDismiss, input, submit } = renderDialog();
    await user.type(input, '/missing');
    await user.click(screen.getByRole('radio', { name: '同一局域网' }));
    await user.click(submit);
    start.reject(new ApiError('INVALID_FOLDER', '目录不存在或无法读取，请重新选择。'));

    expect(await screen.findByRole('alert')).toHaveTextContent('目录不存在或无法读取，请重新选择。');
    expect(input).toHaveValue('/missing');
    expect(screen.getByRole('radio', { name: '同一局域网' })).toBeChecked();
    expect(screen.getByRole('button', { name: '启动预览' })).toBeEnabled();
    expect(onDismiss).not.toHaveBeenCalled();
    // The controls were disabled while it ran; the focus is back in the field.
    expect(input).toHaveFocus();
  });

  it('while a start runs it cannot be dismissed and every control is disabled', async () => {
    const { user, onDismiss, input, submit } = renderDialog();
    await user.type(input, '/srv');
    await user.click(submit);

    await user.keyboard('{Escape}');
    fireEvent.click(screen.getByRole('dialog'));
    expect(screen.getByRole('button', { name: '关闭' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '取消' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '选择文件夹' })).toBeDisabled();
    expect(input).toBeDisabled();
    expect(screen.getByRole('radio', { name: '仅本机' })).toBeDisabled();
    expect(onDismiss).not.toHaveBeenCalled();
  });

  it('a pick pressed in the same moment as a submission is refused', async () => {
    const { user, onCreate, input } = renderDialog();
    await user.type(input, '/srv');
    // Both land before React renders the disabled controls.
    act(() => {
      fireEvent.submit(input.closest('form')!);
      fireEvent.click(screen.getByRole('button', { name: '选择文件夹' }));
    });
    expect(onCreate).toHaveBeenCalledTimes(1);
    expect(shell.callsOf('preview_pick_folder')).toHaveLength(0);
  });

  it('a picked folder fills the field; a cancelled picker keeps the typed text', async () => {
    const { user, input } = renderDialog();
    await user.type(input, '/typed');
    await user.click(screen.getByRole('button', { name: '选择文件夹' }));
    expect(screen.getByRole('button', { name: '选择中…' })).toBeDisabled();
    expect(input).toBeDisabled();
    await shell.only('preview_pick_folder').resolve({ path: null });
    expect(input).toHaveValue('/typed');

    await user.click(screen.getByRole('button', { name: '选择文件夹' }));
    await shell.only('preview_pick_folder').resolve({ path: '/home/user/Pictures' });
    expect(input).toHaveValue('/home/user/Pictures');
  });

  it('a failed pick shows its message in the error slot', async () => {
    const { user } = renderDialog();
    await user.click(screen.getByRole('button', { name: '选择文件夹' }));
    await shell.only('preview_pick_folder').reject(commandError('PICKER_BUSY', '文件夹选择窗口已经打开。'));
    expect(screen.getByRole('alert')).toHaveTextContent('文件夹选择窗口已经打开。');
  });

  it.each([
    ['failed', (s: FakeShell) => s.only('preview_pick_folder').reject(commandError('PICKER_FAILED', '无法打开文件夹选择窗口。'))],
    ['cancelled', (s: FakeShell) => s.only('preview_pick_folder').resolve({ path: null })],
    ['done', (s: FakeShell) => s.only('preview_pick_folder').resolve({ path: '/srv/site' })],
  ])('after a %s pick the keyboard focus is back in the folder field', async (_label, settle) => {
    const { user, input } = renderDialog();
    await user.click(screen.getByRole('button', { name: '选择文件夹' }));
    expect(input).toBeDisabled();
    await settle(shell);
    expect(input).toBeEnabled();
    expect(input).toHaveFocus();
    // Typing goes on where the user left off.
    await user.keyboard('/x');
    expect((input as HTMLInputElement).value.endsWith('/x')).toBe(true);
  });

  it('a text selection dragged from the field out of the dialog keeps the dialog and the typed path', async () => {
    const { user, onDismiss, input } = renderDialog();
    await user.type(input, '/home/user/site');
    const dialog = screen.getByRole('dialog');
    dialog.getBoundingClientRect = () => new DOMRect(100, 100, 540, 400);
    await user.pointer([
      { keys: '[MouseLeft>]', target: input, coords: { clientX: 300, clientY: 200 } },
      { target: dialog, coords: { clientX: 20, clientY: 20 } },
      { keys: '[/MouseLeft]', target: dialog, coords: { clientX: 20, clientY: 20 } },
    ]);
    expect(onDismiss).not.toHaveBeenCalled();
    expect(input).toHaveValue('/home/user/site');
  });

  it('without a picker it offers no picker button and describes the field', () => {
    const { input } = renderDialog({ pickerAvailable: false });
    expect(screen.queryByRole('button', { name: '选择文件夹' })).not.toBeInTheDocument();
    expect(input).toHaveAccessibleDescription('无法打开系统选择器，请输入这台电脑上的目录。');
  });

  it('cancel dismisses it', async () => {
    const { user, onDismiss } = renderDialog();
    await user.click(screen.getByRole('button', { name: '取消' }));
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });
});
