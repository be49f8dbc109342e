// Serves the built page from dist/ on a loopback port under the same content
// security policy as the desktop shell, with the fake shell bridge injected
// as a same-origin script, so the real build can be looked at in a browser.
//   node dev/serve-dist.mjs [port]
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const dist = join(here, '..', 'dist');
const port = Number(process.argv[2] ?? 4794);
const policy =
  "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self'; " +
  "connect-src ipc: http://ipc.localhost; base-uri 'none'; object-src 'none'; frame-ancestors 'none'; form-action 'none'";
const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };

createServer(async (request, response) => {
  const { pathname } = new URL(request.url ?? '/', 'http://127.0.0.1');
  try {
    if (pathname === '/dev/fake-shell.js') {
      response.writeHead(200, { 'Content-Type': types['.js'] });
      response.end(await readFile(join(here, 'fake-shell.js')));
      return;
    }
    const relative = normalize(pathname === '/' ? '/index.html' : pathname).replace(/^(\.\.[/\\])+/, '');
    const file = join(dist, relative);
    if (!file.startsWith(dist)) throw new Error('outside dist');
    let body = await readFile(file);
    const headers = { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' };
    if (file.endsWith('.html')) {
      headers['Content-Security-Policy'] = policy;
      body = body.toString().replace('<script type="module"', '<script src="/dev/fake-shell.js"></script>\n    <script type="module"');
    }
    response.writeHead(200, headers);
    response.end(body);
  } catch {
    response.writeHead(404);
    response.end();
  }
}).listen(port, '127.0.0.1', () => {
  console.log(`serving dist on http://127.0.0.1:${port}/`);
});
