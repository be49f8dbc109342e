import { useEffect, useId, useState, type ChangeEvent } from 'react';
import { ChevronDown } from 'lucide-react';
import { QRCodeSVG } from 'qrcode.react';
import type { PreviewInfo } from '../api';
import { isLoopbackUrl, primaryUrl } from '../addresses';
import { ModalDialog } from './ModalDialog';

interface AddressDialogProps {
  preview: PreviewInfo;
  onDismiss: () => void;
  onCopy: (url: string) => Promise<boolean>;
}

function helpLine(preview: PreviewInfo, selectedUrl: string, copyFailed: boolean): string | null {
  if (copyFailed) {
    return '无法自动复制，请选中访问地址手动复制。';
  }
  if (preview.scope === 'local') {
    return '仅本机可访问；手机访问请使用局域网预览。';
  }
  if (preview.urls.some((url) => !isLoopbackUrl(url))) {
    return isLoopbackUrl(selectedUrl) ? '这是本机地址，手机访问请选择局域网地址。' : null;
  }
  return '未找到局域网地址，请检查网络连接。';
}

export function AddressDialog({ preview, onDismiss, onCopy }: AddressDialogProps) {
  const [selectedUrl, setSelectedUrl] = useState(() => primaryUrl(preview));
  const [addressCopied, setAddressCopied] = useState(false);
  const [copyFailed, setCopyFailed] = useState(false);
  const selectId = useId();
  const several = preview.urls.length > 1;

  // The addresses of a preview may change between polls; a selection that is
  // gone jumps back to the primary address, and what was said about copying
  // the old one no longer holds.
  useEffect(() => {
    if (!preview.urls.includes(selectedUrl)) {
      const fallback = primaryUrl(preview);
      if (fallback !== selectedUrl) {
        setSelectedUrl(fallback);
        setAddressCopied(false);
        setCopyFailed(false);
      }
    }
  }, [preview, selectedUrl]);

  const chooseUrl = (event: ChangeEvent<HTMLSelectElement>) => {
    setSelectedUrl(event.target.value);
    setAddressCopied(false);
    setCopyFailed(false);
  };

  const copySelected = async () => {
    const copied = await onCopy(selectedUrl);
    setAddressCopied(copied);
    setCopyFailed(!copied);
  };

  const help = helpLine(preview, selectedUrl, copyFailed);

  return (
    <ModalDialog title="访问地址" onDismiss={onDismiss} className="share-dialog">
      <div className="share-body">
        <div className="share-name">{preview.name}</div>
        {selectedUrl !== '' && (
          <div className="qr-code">
            <QRCodeSVG value={selectedUrl} size={208} level="M" marginSize={0} />
          </div>
        )}
        {several ? (
          <div className="field address-field">
            <label htmlFor={selectId}>选择地址</label>
            <div className="select-wrapper">
              <select id={selectId} value={selectedUrl} onChange={chooseUrl}>
                {preview.urls.map((url, index) => (
                  <option key={`${index}:${url}`} value={url}>
                    {url}
                  </option>
                ))}
              </select>
              <ChevronDown size={16} aria-hidden="true" />
            </div>
          </div>
        ) : (
          <p className="share-url">{selectedUrl}</p>
        )}
        {copyFailed && several && <p className="share-url copy-fallback">{selectedUrl}</p>}
        {help !== null && <p className="field-help share-help">{help}</p>}
      </div>
      <div className="dialog-actions">
        <button type="button" className="button secondary" onClick={onDismiss}>
          关闭
        </button>
        <button type="button" className="button primary" disabled={selectedUrl === ''} onClick={copySelected}>
          {addressCopied ? '已复制' : '复制地址'}
        </button>
      </div>
    </ModalDialog>
  );
}
