import { useEffect, useId, useRef, useState, type ChangeEvent, type FormEvent } from 'react';
import { PreviewApi, errorText, type Scope } from '../api';
import { ModalDialog } from './ModalDialog';
import { Spinner } from './Spinner';

interface AddPreviewDialogProps {
  pickerAvailable: boolean;
  onCreate: (path: string, scope: Scope) => Promise<unknown>;
  onDismiss: () => void;
}

const EMPTY_PATH_MESSAGE = '请选择文件夹或输入绝对路径。';

interface ScopeOption {
  value: Scope;
  label: string;
}

const SCOPE_OPTIONS: readonly ScopeOption[] = [
  { value: 'local', label: '仅本机' },
  { value: 'lan', label: '同一局域网' },
];

export function AddPreviewDialog({ pickerAvailable, onCreate, onDismiss }: AddPreviewDialogProps) {
  const [folderPath, setFolderPath] = useState('');
  const [scopeChoice, setScopeChoice] = useState<Scope>('local');
  const [picking, setPicking] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [formError, setFormError] = useState<string | null>(null);
  // Guards against a second pick or submission before the disabled controls render.
  const busyRef = useRef(false);
  const inputRef = useRef<HTMLInputElement>(null);
  // Every control is disabled while a pick or a start runs, which takes the
  // keyboard focus away; once they are enabled again it goes back to the
  // folder field when the dialog stays open.
  const refocusRef = useRef(false);
  const inputId = useId();
  const helpId = useId();
  const scopeGroup = useId();
  const busy = picking || submitting;

  useEffect(() => {
    if (!busy && refocusRef.current) {
      refocusRef.current = false;
      inputRef.current?.focus({ preventScroll: true });
    }
  }, [busy]);

  const handlePathChange = (event: ChangeEvent<HTMLInputElement>) => {
    setFolderPath(event.target.value);
    setFormError(null);
  };

  const pickFolder = async () => {
    if (busyRef.current) {
      return;
    }
    busyRef.current = true;
    setPicking(true);
    setFormError(null);
    try {
      const { path } = await PreviewApi.pickFolder();
      // A cancelled picker answers null and leaves the typed text alone.
      if (path !== null) {
        setFolderPath(path);
        setFormError(null);
      }
    } catch (error) {
      setFormError(errorText(error));
    } finally {
      busyRef.current = false;
      refocusRef.current = true;
      setPicking(false);
    }
  };

  const handleSubmit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (busyRef.current) {
      return;
    }
    const path = folderPath.trim();
    if (path === '') {
      setFormError(EMPTY_PATH_MESSAGE);
      return;
    }
    busyRef.current = true;
    setSubmitting(true);
    setFormError(null);
    try {
      await onCreate(path, scopeChoice);
      onDismiss();
    } catch (error) {
      setFormError(errorText(error));
      refocusRef.current = true;
    } finally {
      busyRef.current = false;
      setSubmitting(false);
    }
  };

  return (
    <ModalDialog title="添加预览" onDismiss={onDismiss} busy={busy}>
      <form onSubmit={handleSubmit} noValidate>
        <div className="form-body">
          <div className="field">
            <label htmlFor={inputId}>文件夹</label>
            <div className="folder-input">
              <input
                ref={inputRef}
                id={inputId}
                type="text"
                value={folderPath}
                onChange={handlePathChange}
                data-autofocus
                autoComplete="off"
                spellCheck={false}
                placeholder="选择文件夹或粘贴路径"
                disabled={busy}
                aria-describedby={pickerAvailable ? undefined : helpId}
              />
              {pickerAvailable && (
                <button type="button" className="button secondary folder-picker" disabled={busy} onClick={pickFolder}>
                  {picking ? (
                    <>
                      <Spinner />
                      选择中…
                    </>
                  ) : (
                    '选择文件夹'
                  )}
                </button>
              )}
            </div>
            {!pickerAvailable && (
              <p id={helpId} className="field-help">
                无法打开系统选择器，请输入这台电脑上的目录。
              </p>
            )}
          </div>
          <fieldset className="field scope-field">
            <legend>访问范围</legend>
            <div className="scope-options">
              {SCOPE_OPTIONS.map((option) => (
                <label key={option.value} className={option.value === scopeChoice ? 'scope-option selected' : 'scope-option'}>
                  <input
                    type="radio"
                    name={scopeGroup}
                    value={option.value}
                    checked={option.value === scopeChoice}
                    onChange={() => setScopeChoice(option.value)}
                    disabled={busy}
                  />
                  {option.label}
                </label>
              ))}
            </div>
            <p className="field-help scope-help">{scopeChoice === 'lan' ? '同网设备可读取此目录，不能修改文件。' : ''}</p>
          </fieldset>
          <div className="form-error-slot">
            {formError !== null && (
              <p className="inline-error" role="alert">
                {formError}
              </p>
            )}
          </div>
        </div>
        <div className="dialog-actions">
          <button type="button" className="button secondary" disabled={busy} onClick={onDismiss}>
            取消
          </button>
          <button type="submit" className="button primary" disabled={busy || folderPath.trim() === ''}>
            {submitting ? (
              <>
                <Spinner />
                正在启动…
              </>
            ) : (
              '启动预览'
            )}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}
