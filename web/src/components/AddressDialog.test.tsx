import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { PreviewInfo } from '../api';
import { preview } from '../test/fakeShell';
import { AddressDialog } from './AddressDialog';

const LAN = 'http://192.168.1.20:41002/';
const LOOP = 'http://127.0.0.1:41002/';

const LOCAL_HELP = '仅本机可访问；手机访问请使用局域网预览。';
const LOOPBACK_HELP = '这是本机地址，手机访问请选择局域网地址。';
const NO_LAN_HELP = '未找到局域网地址，请检查网络连接。';
const COPY_FAILED_HELP = '无法自动复制，请选中访问地址手动复制。';

function renderDialog(shown: PreviewInfo, copyResult = true) {
  const user = userEvent.setup();
  const onCopy = vi.fn(async () => copyResult);
  const onDismiss = vi.fn();
  const view = render(<AddressDialog preview={shown} onDismiss={onDismiss} onCopy={onCopy} />);
  const rerender = (next: PreviewInfo) => view.rerender(<AddressDialog preview={next} onDismiss={onDismiss} onCopy={onCopy} />);
  return { user, onCopy, onDismiss, rerender };
}

function qrCode() {
  return document.querySelector('.qr-code svg');
}

function helpText() {
  return document.querySelector('.share-help')?.textContent ?? null;
}

describe('AddressDialog', () => {
  it('a LAN preview opens on its LAN address without help; choosing loopback shows the loopback help', async () => {
    const { user } = renderDialog(preview({ id: 'p', name: 'site', scope: 'lan', urls: [LOOP, LAN] }));
    const select = screen.getByRole('combobox', { name: '选择地址' });
    expect(select).toHaveValue(LAN);
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual([LOOP, LAN]);
    expect(qrCode()).toBeInTheDocument();
    expect(helpText()).toBeNull();

    await user.selectOptions(select, LOOP);
    expect(helpText()).toBe(LOOPBACK_HELP);
  });

  it.each([
    { why: 'a local preview', shown: preview({ id: 'p', name: 's', urls: [LOOP] }), help: LOCAL_HELP },
    { why: 'a local preview with a LAN address', shown: preview({ id: 'p', name: 's', urls: [LAN, LOOP] }), help: LOCAL_HELP },
    { why: 'a LAN preview with loopback only', shown: preview({ id: 'p', name: 's', scope: 'lan', urls: [LOOP] }), help: NO_LAN_HELP },
  ])('$why shows "$help"', ({ shown, help }) => {
    renderDialog(shown);
    expect(helpText()).toBe(help);
  });

  it('with one address it shows the address line and no choice', () => {
    renderDialog(preview({ id: 'p', name: 'site', urls: [LOOP] }));
    expect(screen.queryByRole('combobox')).not.toBeInTheDocument();
    expect(screen.getByText(LOOP, { selector: '.share-url' })).toBeInTheDocument();
    expect(screen.getByText('site', { selector: '.share-name' })).toBeInTheDocument();
  });

  it('without addresses it draws no code and cannot copy', () => {
    renderDialog(preview({ id: 'p', name: 'site', urls: [] }));
    expect(qrCode()).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: '复制地址' })).toBeDisabled();
  });

  it('copies the selected address and keeps "已复制" until another address is chosen', async () => {
    const { user, onCopy } = renderDialog(preview({ id: 'p', name: 's', scope: 'lan', urls: [LOOP, LAN] }));
    await user.click(screen.getByRole('button', { name: '复制地址' }));
    expect(onCopy).toHaveBeenCalledExactlyOnceWith(LAN);
    expect(await screen.findByRole('button', { name: '已复制' })).toBeInTheDocument();

    await user.selectOptions(screen.getByRole('combobox', { name: '选择地址' }), LOOP);
    expect(screen.getByRole('button', { name: '复制地址' })).toBeInTheDocument();
  });

  it('a failed copy shows the manual-copy help and, with several addresses, a selectable address line', async () => {
    const { user } = renderDialog(preview({ id: 'p', name: 's', urls: [LOOP, LAN] }), false);
    await user.click(screen.getByRole('button', { name: '复制地址' }));

    expect(await screen.findByText(COPY_FAILED_HELP)).toBeInTheDocument();
    expect(screen.getByText(LOOP, { selector: '.copy-fallback' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '复制地址' })).toBeInTheDocument();

    await user.selectOptions(screen.getByRole('combobox', { name: '选择地址' }), LAN);
    expect(helpText()).toBe(LOCAL_HELP);
    expect(document.querySelector('.copy-fallback')).not.toBeInTheDocument();
  });

  it('a failed copy with a single address adds no second address line', async () => {
    const { user } = renderDialog(preview({ id: 'p', name: 's', urls: [LOOP] }), false);
    await user.click(screen.getByRole('button', { name: '复制地址' }));
    expect(await screen.findByText(COPY_FAILED_HELP)).toBeInTheDocument();
    expect(document.querySelector('.copy-fallback')).not.toBeInTheDocument();
  });

  it('when the selected address disappears between polls the selection jumps back to the primary address', async () => {
    const other = 'http://10.0.0.7:41002/';
    const first = preview({ id: 'p', name: 's', scope: 'lan', urls: [LOOP, LAN, other] });
    const { user, rerender } = renderDialog(first);
    await user.selectOptions(screen.getByRole('combobox', { name: '选择地址' }), other);
    await user.click(screen.getByRole('button', { name: '复制地址' }));
    expect(await screen.findByRole('button', { name: '已复制' })).toBeInTheDocument();

    rerender({ ...first, urls: [LOOP, LAN] });
    expect(screen.getByRole('combobox', { name: '选择地址' })).toHaveValue(LAN);
    // The copied mark belonged to the address that is gone.
    expect(screen.getByRole('button', { name: '复制地址' })).toBeInTheDocument();

    // A selection that is still listed survives a fresh preview object.
    await user.selectOptions(screen.getByRole('combobox', { name: '选择地址' }), LOOP);
    rerender({ ...first, urls: [LOOP, LAN] });
    expect(screen.getByRole('combobox', { name: '选择地址' })).toHaveValue(LOOP);
  });

  it('"关闭" dismisses it', async () => {
    const { user, onDismiss } = renderDialog(preview({ id: 'p', name: 's' }));
    await user.click(screen.getAllByRole('button', { name: '关闭' })[1]!);
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });
});
