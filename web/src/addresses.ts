import type { PreviewInfo } from './api';

const LOOPBACK_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]']);

// A text that does not parse as a URL counts as loopback, so that a LAN row
// never prefers an address it cannot make sense of.
export function isLoopbackUrl(address: string): boolean {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return true;
  }
  return LOOPBACK_HOSTS.has(url.hostname);
}

// The one address a row shows and acts on: a LAN address for a "lan" preview,
// a loopback address otherwise, falling back to the first address.
export function primaryUrl(preview: Pick<PreviewInfo, 'scope' | 'urls'>): string {
  const wanted = preview.scope === 'lan' ? (address: string) => !isLoopbackUrl(address) : isLoopbackUrl;
  return preview.urls.find(wanted) ?? preview.urls[0] ?? '';
}
