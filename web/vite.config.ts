/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';

// The shell embeds exactly four files and admits one script by its hash, so a
// build that emits anything else (a split chunk, an inlined asset, an inline
// script or style in the document) must fail here rather than at run time.
function pageOutputCheck(): Plugin {
  return {
    name: 'lumenkiln-page-output-check',
    apply: 'build',
    enforce: 'post',
    generateBundle(_options, bundle) {
      const names = Object.keys(bundle).sort();
      const scripts = names.filter((n) => /^assets\/index-[\w-]{8}\.js$/.test(n));
      const styles = names.filter((n) => /^assets\/index-[\w-]{8}\.css$/.test(n));
      const expected = new Set(['index.html', ...scripts, ...styles]);
      const unexpected = names.filter((n) => !expected.has(n));
      if (scripts.length !== 1 || styles.length !== 1 || unexpected.length > 0) {
        this.error(`the page build must emit index.html, one script and one style sheet; got ${names.join(', ')}`);
      }
      const page = bundle['index.html'];
      const html = page && page.type === 'asset' ? String(page.source) : '';
      const inlineScript = /<script(?![^>]*\bsrc=)[^>]*>/i.test(html);
      const inlineStyle = /<style[\s>]|\sstyle=/i.test(html);
      if (inlineScript || inlineStyle) {
        this.error('index.html must carry no inline script or style');
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), pageOutputCheck()],
  base: '/',
  // The development server of `make dev`, on this computer only. The program
  // loads its pages through its own page scheme, so the hot-reload client is
  // told where the server is; the development policy admits exactly that.
  server: {
    host: '127.0.0.1',
    port: 4792,
    strictPort: true,
    hmr: {
      protocol: 'ws',
      host: '127.0.0.1',
      clientPort: 4792,
    },
  },
  preview: {
    host: '127.0.0.1',
    port: 4793,
  },
  build: {
    target: 'es2022',
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    rollupOptions: {
      input: 'index.html',
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
    restoreMocks: true,
  },
});
