#!/usr/bin/env node
// The HTTPS front of a harness WordPress, as a host's reverse proxy would be:
//
//   node tls_front.mjs KEY CERT BACKEND_PORT PORT_FILE
//
// Listens on a free loopback port (written to PORT_FILE once it listens) with the test
// certificate and passes every request, Host header and body as they came, to `php -S` on
// 127.0.0.1:BACKEND_PORT, adding X-Forwarded-Proto: https so that WordPress knows the request
// came over TLS.
import { readFileSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { createServer } from 'node:https';

const [keyFile, certFile, backendPort, portFile] = process.argv.slice(2);
const server = createServer({ key: readFileSync(keyFile), cert: readFileSync(certFile) }, (incoming, outgoing) => {
  const headers = { ...incoming.headers, 'x-forwarded-proto': 'https', 'x-forwarded-for': incoming.socket.remoteAddress };
  const forwarded = request(
    { host: '127.0.0.1', port: Number(backendPort), method: incoming.method, path: incoming.url, headers, agent: false },
    (answer) => {
      outgoing.writeHead(answer.statusCode ?? 502, answer.headers);
      answer.pipe(outgoing);
    },
  );
  forwarded.on('error', (error) => {
    if (!outgoing.headersSent) outgoing.writeHead(502, { 'Content-Type': 'text/plain' });
    outgoing.end(`the WordPress behind this front did not answer: ${error.message}`);
  });
  incoming.pipe(forwarded);
});
server.listen(0, '127.0.0.1', () => writeFileSync(portFile, String(server.address().port)));
for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => process.exit(0));
