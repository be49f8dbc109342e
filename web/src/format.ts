const KIB = 1024;
const MIB = 1024 * 1024;

export function formatBytes(bytes: number): string {
  if (bytes < KIB) {
    return `${bytes} B`;
  }
  if (bytes < MIB) {
    return `${(bytes / KIB).toFixed(1)} KB`;
  }
  return `${(bytes / MIB).toFixed(1)} MB`;
}

// Divides first, then scales, so 29 of 100 bytes reads 28: the progress never
// claims more than has arrived. Capped at 100 when more arrived than announced.
export function downloadPercent(downloaded: number, total: number): number {
  return Math.min(100, Math.floor((downloaded / total) * 100));
}
