// A CDS client's key-set publisher: an HTTPS server that serves the files of a folder (a JWK Set
// at each jku URL) and notes every request it receives, so a test can tell whether quorveld
// fetched a URL or did not.
//
//   node jwks_https_server.mjs CERT_PEM KEY_PEM DIR REQUEST_LOG
//
// Listens on 127.0.0.1 at a free port and announces it on standard error the way quorveld does,
// {"event":"listening","detail":"127.0.0.1:PORT"}. Each request's method and path is appended
// to REQUEST_LOG as one line before it is answered. Runs until killed.
import { createServer } from 'node:https';
import { readFileSync, appendFileSync, writeFileSync } from 'node:fs';
import { resolve, sep } from 'node:path';

const [certFile, keyFile, dir, requestLog] = process.argv.slice(2);
if (!requestLog) {
  console.error('usage: node jwks_https_server.mjs CERT_PEM KEY_PEM DIR REQUEST_LOG');
  process.exit(64);
}
const root = resolve(dir);
writeFileSync(requestLog, '');

const server = createServer({ cert: readFileSync(certFile), key: readFileSync(keyFile) },
  (request, response) => {
    appendFileSync(requestLog, `${request.method} ${request.url}\n`);
    const file = resolve(root, '.' + decodeURIComponent(new URL(request.url, 'https://x').pathname));
    let body;
    try {
      if (request.method !== 'GET' || !file.startsWith(root + sep)) throw new Error('refused');
      body = readFileSync(file);
    } catch {
      response.writeHead(404, { 'content-type': 'text/plain' }).end('not found\n');
      return;
    }
    response.writeHead(200, { 'content-type': 'application/jwk-set+json' }).end(body);
  });
server.listen(0, '127.0.0.1', () => {
  process.stderr.write(JSON.stringify({ event: 'listening',
                                        detail: `127.0.0.1:${server.address().port}` }) + '\n');
});
for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => process.exit(0));
