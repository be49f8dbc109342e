import type { PreviewInfo } from '../api';
import { primaryUrl } from '../addresses';
import { PreviewRow } from './PreviewRow';

interface PreviewTableProps {
  previews: readonly PreviewInfo[];
  stoppingIds: ReadonlySet<string>;
  copiedUrl: string | null;
  onOpen: (preview: PreviewInfo) => void;
  onCopy: (preview: PreviewInfo) => void;
  onShare: (preview: PreviewInfo) => void;
  onStop: (preview: PreviewInfo) => void;
}

export function PreviewTable({ previews, stoppingIds, copiedUrl, onOpen, onCopy, onShare, onStop }: PreviewTableProps) {
  return (
    <div className="preview-list">
      <table>
        <caption className="sr-only">正在运行的预览</caption>
        <thead>
          <tr>
            <th scope="col">文件夹</th>
            <th scope="col">访问范围</th>
            <th scope="col">访问地址</th>
            <th scope="col">
              <span className="sr-only">操作</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {previews.map((preview) => (
            <PreviewRow
              key={preview.id}
              preview={preview}
              stopping={stoppingIds.has(preview.id)}
              copied={copiedUrl !== null && copiedUrl === primaryUrl(preview)}
              onOpen={() => onOpen(preview)}
              onCopy={() => onCopy(preview)}
              onShare={() => onShare(preview)}
              onStop={() => onStop(preview)}
            />
          ))}
        </tbody>
      </table>
    </div>
  );
}
