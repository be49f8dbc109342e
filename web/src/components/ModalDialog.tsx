import {
  useId,
  useLayoutEffect,
  useRef,
  type KeyboardEvent,
  type MouseEvent,
  type PointerEvent,
  type ReactNode,
  type SyntheticEvent,
} from 'react';
import { X } from 'lucide-react';
import { pushTopLayerHost } from '../topLayer';

interface ModalDialogProps {
  title: string;
  onDismiss: () => void;
  busy?: boolean;
  children: ReactNode;
  className?: string;
}

// The native modal frame of every dialog. It opens when mounted and closes
// when unmounted; it never closes itself but asks its owner through onDismiss,
// and refuses to while busy.
export function ModalDialog({ title, onDismiss, busy = false, children, className = '' }: ModalDialogProps) {
  const dialogRef = useRef<HTMLDialogElement>(null);
  const layerRef = useRef<HTMLDivElement>(null);
  // Whether the pointer went down on the backdrop, outside the dialog box.
  const pressedOutsideRef = useRef(false);
  const returnFocusRef = useRef<HTMLElement | null>(null);
  const unmountingRef = useRef(false);
  const headingId = useId();

  useLayoutEffect(() => {
    const dialog = dialogRef.current;
    if (dialog === null) {
      return undefined;
    }
    unmountingRef.current = false;
    const focused = document.activeElement;
    if (returnFocusRef.current === null && focused instanceof HTMLElement && !dialog.contains(focused)) {
      returnFocusRef.current = focused;
    }
    if (!dialog.open) {
      dialog.showModal();
    }
    dialog.querySelector<HTMLElement>('[data-autofocus]')?.focus({ preventScroll: true });
    const popLayer = layerRef.current === null ? undefined : pushTopLayerHost(layerRef.current);
    return () => {
      unmountingRef.current = true;
      popLayer?.();
      dialog.close();
      const previous = returnFocusRef.current;
      if (previous !== null && previous.isConnected) {
        previous.focus({ preventScroll: true });
      }
    };
  }, []);

  const requestDismiss = () => {
    if (!busy) {
      onDismiss();
    }
  };

  // The dialog element must stay open until its owner unmounts it.
  const handleCancel = (event: SyntheticEvent<HTMLDialogElement>) => {
    event.preventDefault();
    requestDismiss();
  };

  // Escape is handled at the key press: an engine may refuse to let the page
  // cancel a repeated close request and shut the dialog behind the page's back.
  // A key that ends an input method's composition is left to the input method.
  const handleKeyDown = (event: KeyboardEvent<HTMLDialogElement>) => {
    if (event.key === 'Escape' && !event.nativeEvent.isComposing) {
      event.preventDefault();
      requestDismiss();
    }
  };

  // Should the engine close the element anyway, it is reopened: only the
  // owner closes a dialog, by unmounting it.
  const handleClose = () => {
    const dialog = dialogRef.current;
    if (!unmountingRef.current && dialog !== null && dialog.isConnected && !dialog.open) {
      dialog.showModal();
    }
  };

  const outsideBox = (x: number, y: number) => {
    const box = dialogRef.current?.getBoundingClientRect();
    return box !== undefined && (x < box.left || x > box.right || y < box.top || y > box.bottom);
  };

  const handlePointerDown = (event: PointerEvent<HTMLDialogElement>) => {
    pressedOutsideRef.current = event.target === event.currentTarget && outsideBox(event.clientX, event.clientY);
  };

  // The inner element fills the dialog box, so only the backdrop targets the
  // dialog element itself; but so does a click whose press and release fall
  // on different elements (a text selection dragged out of a field). Only a
  // press and a release both outside the box dismiss.
  const handleClick = (event: MouseEvent<HTMLDialogElement>) => {
    const pressedOutside = pressedOutsideRef.current;
    pressedOutsideRef.current = false;
    if (event.target === event.currentTarget && pressedOutside && outsideBox(event.clientX, event.clientY)) {
      requestDismiss();
    }
  };

  const classes = className === '' ? 'dialog' : `dialog ${className}`;

  return (
    <dialog
      ref={dialogRef}
      className={classes}
      aria-labelledby={headingId}
      onCancel={handleCancel}
      onClose={handleClose}
      onKeyDown={handleKeyDown}
      onPointerDown={handlePointerDown}
      onClick={handleClick}
    >
      <div className="dialog-inner">
        <div className="dialog-header">
          <h2 id={headingId}>{title}</h2>
          <button type="button" className="icon-button close-button" aria-label="关闭" disabled={busy} onClick={onDismiss}>
            <X size={18} aria-hidden="true" />
          </button>
        </div>
        {children}
      </div>
      <div ref={layerRef} className="dialog-layer" />
    </dialog>
  );
}
