import { Check, Copy, ExternalLink, QrCode } from 'lucide-react';
import type { PreviewInfo } from '../api';
import { primaryUrl } from '../addresses';
import { Spinner } from './Spinner';

interface PreviewRowProps {
  preview: PreviewInfo;
  stopping: boolean;
  copied: boolean;
  onOpen: () => void;
  onCopy: () => void;
  onShare: () => void;
  onStop: () => void;
}

export function PreviewRow({ preview, stopping, copied, onOpen, onCopy, onShare, onStop }: PreviewRowProps) {
  const { name, path, urls, scope } = preview;
  const url = primaryUrl(preview);
  const noAddress = url === '';
  const CopyIcon = copied ? Check : Copy;

  return (
    <tr aria-busy={stopping}>
      <td className="folder-cell">
        <div className="folder-name">{name}</div>
        <p className="folder-path" title={path}>
          {path}
        </p>
      </td>
      <td className="scope-cell" data-label="访问范围">
        <span className="scope-value">{scope === 'lan' ? '局域网' : '仅本机'}</span>
      </td>
      <td className="url-cell" data-label="访问地址">
        <button type="button" className="address-link text-button" disabled={noAddress} onClick={onOpen}>
          {url}
        </button>
        {urls.length > 1 && (
          <button type="button" className="text-button extra-addresses" onClick={onShare}>
            {`另 ${urls.length - 1} 个地址`}
          </button>
        )}
      </td>
      <td className="actions-cell">
        <div className="row-actions">
          <button type="button" className="icon-button" aria-label={`打开 ${name}`} title="打开预览" disabled={noAddress} onClick={onOpen}>
            <ExternalLink size={17} aria-hidden="true" />
          </button>
          <button
            type="button"
            className="icon-button"
            aria-label={`复制 ${name} 的地址`}
            title={copied ? '已复制' : '复制地址'}
            disabled={noAddress}
            onClick={onCopy}
          >
            <CopyIcon size={17} aria-hidden="true" />
          </button>
          <button type="button" className="icon-button" aria-label={`查看 ${name} 的二维码`} title="二维码" onClick={onShare}>
            <QrCode size={17} aria-hidden="true" />
          </button>
          <button
            type="button"
            className="button secondary stop-button"
            aria-label={`停止 ${name}`}
            disabled={stopping}
            onClick={onStop}
          >
            {stopping ? (
              <>
                <Spinner />
                停止中
              </>
            ) : (
              '停止'
            )}
          </button>
        </div>
      </td>
    </tr>
  );
}
