import { useSyncExternalStore } from 'react';

// Where content that must stay above everything goes: the innermost open
// modal dialog, or nothing (the page itself). A modal dialog makes the rest
// of the page inert and puts it under its backdrop, so a message shown while
// one is open must live inside it to be seen and announced.
const hosts: HTMLElement[] = [];
const listeners = new Set<() => void>();

function notify() {
  for (const listener of listeners) {
    listener();
  }
}

// Makes `host` the top layer until the returned function is called.
export function pushTopLayerHost(host: HTMLElement): () => void {
  hosts.push(host);
  notify();
  return () => {
    const index = hosts.lastIndexOf(host);
    if (index >= 0) {
      hosts.splice(index, 1);
      notify();
    }
  };
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

function current(): HTMLElement | null {
  return hosts.length > 0 ? hosts[hosts.length - 1] : null;
}

export function useTopLayerHost(): HTMLElement | null {
  return useSyncExternalStore(subscribe, current, () => null);
}
