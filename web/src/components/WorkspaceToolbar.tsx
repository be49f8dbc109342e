interface WorkspaceToolbarProps {
  canAdd: boolean;
  onAdd: () => void;
  onCheckUpdate: () => void;
}

export function WorkspaceToolbar({ canAdd, onAdd, onCheckUpdate }: WorkspaceToolbarProps) {
  return (
    <div className="workspace-toolbar">
      <h1 className="sr-only">Lumenkiln</h1>
      <div className="toolbar-actions">
        <button type="button" className="button primary" disabled={!canAdd} onClick={onAdd}>
          添加预览
        </button>
        <button type="button" className="button secondary small update-trigger" onClick={onCheckUpdate}>
          检查更新
        </button>
      </div>
    </div>
  );
}
