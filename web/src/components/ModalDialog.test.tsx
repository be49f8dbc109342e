import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { ModalDialog } from './ModalDialog';

type User = ReturnType<typeof userEvent.setup>;

function Harness({ busy = false, onDismiss }: { busy?: boolean; onDismiss?: () => void }) {
  const [open, setOpen] = useState(false);
  const dismiss = () => {
    onDismiss?.();
    setOpen(false);
  };
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        打开
      </button>
      {open && (
        <ModalDialog title="示例" onDismiss={dismiss} busy={busy} className="share-dialog">
          <p>正文</p>
          <input aria-label="名称" data-autofocus />
        </ModalDialog>
      )}
    </>
  );
}

// The dialog box in jsdom, which lays nothing out.
const BOX = new DOMRect(100, 100, 400, 300);
const outside = { clientX: 50, clientY: 50 };
const inside = { clientX: 300, clientY: 250 };

// A press and a release of the main button at the two points, both on the
// dialog element itself (the backdrop, or the box when no child is hit).
async function backdropPointer(user: User, press: typeof outside, release: typeof outside) {
  const dialog = screen.getByRole('dialog');
  await user.pointer([
    { keys: '[MouseLeft>]', target: dialog, coords: press },
    { keys: '[/MouseLeft]', target: dialog, coords: release },
  ]);
}

async function openHarness(props: { busy?: boolean } = {}) {
  const user = userEvent.setup();
  const onDismiss = vi.fn();
  render(<Harness {...props} onDismiss={onDismiss} />);
  await user.click(screen.getByRole('button', { name: '打开' }));
  const dialog = screen.getByRole('dialog', { name: '示例' });
  dialog.getBoundingClientRect = () => BOX;
  return { user, onDismiss, dialog };
}

describe('ModalDialog', () => {
  it('opens as a modal labelled by its heading, with focus on the autofocus element', async () => {
    const { dialog } = await openHarness();
    expect(dialog).toHaveAttribute('open');
    expect(dialog).toHaveClass('dialog', 'share-dialog');
    expect(screen.getByRole('textbox', { name: '名称' })).toHaveFocus();
  });

  it.each([
    ['Escape', async ({ user }: { user: User }) => user.keyboard('{Escape}')],
    ['the close button', async ({ user }: { user: User }) => user.click(screen.getByRole('button', { name: '关闭' }))],
    ['a click on the backdrop', async ({ user }: { user: User }) => backdropPointer(user, outside, outside)],
  ])('%s dismisses it and the focus returns to the opener', async (_label, dismissBy) => {
    const { user, onDismiss } = await openHarness();
    await dismissBy({ user });
    expect(onDismiss).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: '打开' })).toHaveFocus();
  });

  it.each([
    ['pressed outside, released inside', outside, inside],
    ['pressed inside, released outside', inside, outside],
    ['pressed and released inside the box', inside, inside],
  ])('a click %s does not dismiss it', async (_label, press, release) => {
    const { user, onDismiss } = await openHarness();
    await backdropPointer(user, press, release);
    expect(onDismiss).not.toHaveBeenCalled();
  });

  it('a press on the content released on the backdrop does not dismiss it', async () => {
    const { user, onDismiss, dialog } = await openHarness();
    await user.pointer([
      { keys: '[MouseLeft>]', target: screen.getByRole('textbox', { name: '名称' }), coords: inside },
      { target: dialog, coords: outside },
      { keys: '[/MouseLeft]', target: dialog, coords: outside },
    ]);
    expect(onDismiss).not.toHaveBeenCalled();
    // A click without a press first, as a script makes it, is no dismissal either.
    fireEvent.click(dialog, outside);
    expect(onDismiss).not.toHaveBeenCalled();
  });

  it('a click on the content does not dismiss it', async () => {
    const { user, onDismiss } = await openHarness();
    await user.click(screen.getByText('正文'));
    expect(onDismiss).not.toHaveBeenCalled();
  });

  it('while busy neither Escape, nor the backdrop, nor the close button dismisses it, and it stays open', async () => {
    const { user, onDismiss, dialog } = await openHarness({ busy: true });
    await user.keyboard('{Escape}');
    fireEvent.click(dialog);
    expect(screen.getByRole('button', { name: '关闭' })).toBeDisabled();
    // A close request that reaches the dialog by another road is refused too.
    fireEvent(dialog, new Event('cancel', { cancelable: true }));

    expect(onDismiss).not.toHaveBeenCalled();
    expect(dialog).toHaveAttribute('open');
  });

  it('reopens when the engine closes it regardless of a refused cancel', async () => {
    const { onDismiss, dialog } = await openHarness({ busy: true });
    // An engine may mark a repeated close request as not cancelable.
    fireEvent(dialog, new Event('cancel', { cancelable: false }));
    (dialog as HTMLDialogElement).close();

    expect(onDismiss).not.toHaveBeenCalled();
    expect(dialog).toHaveAttribute('open');
  });
});
