// The daemon against its OpenAPI document: starts a real quorveld (access token, data directory,
// workbench, CDS Hooks service with a feedback store and one browser origin allowed), sends
// requests to every operation the document lists and checks each answer against the document:
//   - the request's path is matched to the document's path templates (concrete paths first) and
//     its path parameters validate against their schemas;
//   - the request's content type is one the operation's requestBody lists;
//   - the status is one the operation lists (or it has a default);
//   - the answer's content type is one that response lists, and a JSON body validates against
//     that media type's schema (OpenAPI 3.0 `nullable` read as a null type); XML bodies are
//     checked for their content type and a root element; required headers are present;
//   - an answer given without credentials is for an operation whose security allows none.
// Every (path, method) of the document must be exercised by at least one success, except the
// few named in SKIPPED with their reason; a document operation nothing sent fails the test, so
// the document and this test move together.
//
//   QUORVELD       the daemon to run
//   QUORVEL_DATA   the build's folder of demonstration knowledge files (demo.qvs, ...)
//   OPENAPI        the document (default docs/openapi.yaml of this checkout)
//   CDS_REQUEST    an order-sign call (default data/demo/cds-hooks/order-sign.json)
//
// Exits 0 when every check holds, 1 otherwise, and 77 (a skip for CTest) when this folder's npm
// packages are not installed.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const source = join(here, '..', '..');
if (!existsSync(join(here, 'node_modules', 'ajv-formats'))) {
  console.log('SKIP: the npm packages of tests/contract are not installed (scripts/setup installs them)');
  process.exit(77);
}
const { default: SwaggerParser } = await import('@apidevtools/swagger-parser');
const { default: Ajv } = await import('ajv');
const { default: addFormats } = await import('ajv-formats');

const QUORVELD = process.env.QUORVELD;
const DATA = process.env.QUORVEL_DATA;
const OPENAPI = process.env.OPENAPI ?? join(source, 'docs', 'openapi.yaml');
const CDS_REQUEST = process.env.CDS_REQUEST ?? join(source, 'data', 'demo', 'cds-hooks', 'order-sign.json');
const TOKEN = 'contract-t0k';
// The origin of a browser-based record the daemon allows (--cds-cors-origin), and one it does not.
const ORIGIN = 'https://ehr.contract.example';
const OTHER_ORIGIN = 'https://elsewhere.contract.example';
const METHODS = ['get', 'put', 'post', 'delete', 'options', 'head', 'patch', 'trace'];

// Operations no request here exercises, each with its reason. Keep it short: an operation listed
// here is one whose answers nothing checks.
const SKIPPED = new Map([
  // e.g. ['post /shutdown', 'stops the daemon the other checks run against'],
]);

if (!QUORVELD || !DATA) {
  console.error('QUORVELD and QUORVEL_DATA must be set');
  process.exit(1);
}

// ---- The document -------------------------------------------------------------------------------

let api; // dereferenced: every $ref replaced by what it names
try {
  api = await SwaggerParser.validate(OPENAPI);
} catch (error) {
  console.error(`${OPENAPI} is not valid OpenAPI (see contract_openapi_valid):\n${error.message}`);
  process.exit(1);
}
const ajv = new Ajv({ strict: false, allErrors: true });
addFormats(ajv);

// OpenAPI 3.0 schemas as JSON Schema: `nullable: true` adds null to the schema's type.
function jsonSchema(schema) {
  if (Array.isArray(schema)) return schema.map(jsonSchema);
  if (schema === null || typeof schema !== 'object') return schema;
  const out = {};
  for (const [key, value] of Object.entries(schema)) {
    if (key === 'nullable' || key === 'example' || key === 'xml' || key === 'externalDocs') continue;
    out[key] = jsonSchema(value);
  }
  if (schema.nullable === true) {
    if (typeof schema.type === 'string') {
      out.type = [schema.type, 'null'];
      if (Array.isArray(out.enum)) out.enum = [...out.enum, null];
    } else {
      return { anyOf: [out, { type: 'null' }] };
    }
  }
  return out;
}

const validators = new Map();
function validatorFor(schema) {
  if (!validators.has(schema)) validators.set(schema, ajv.compile(jsonSchema(schema)));
  return validators.get(schema);
}

// The document's operations, concrete paths before templated ones so that a literal segment wins.
const templates = Object.keys(api.paths)
  .map((path) => {
    const names = [];
    const pattern = path.replace(/[.*+?^$()|[\]\\]/g, '\\$&').replace(/\\?\{([^}]+)\\?\}/g, (_, name) => {
      names.push(name);
      return '([^/]+)';
    });
    return { path, names, regex: new RegExp(`^${pattern}$`) };
  })
  .sort((a, b) => a.names.length - b.names.length);

const operations = [];
for (const [path, item] of Object.entries(api.paths)) {
  for (const method of METHODS) {
    if (item[method]) operations.push(`${method} ${path}`);
  }
}

// ---- The daemon ---------------------------------------------------------------------------------

const scratch = mkdtempSync(join(tmpdir(), 'quorvel-contract-'));
function startDaemon() {
  return new Promise((resolve, reject) => {
    const child = spawn(QUORVELD, [
      '--listen', '127.0.0.1:0', '--token', TOKEN, '--data-dir', DATA, '--workbench',
      '--cds-data', join(DATA, 'demo.qvs'), '--cds-feedback', join(scratch, 'feedback.sqlite'),
      '--cds-cors-origin', ORIGIN, '--threads', '2',
    ], { stdio: ['ignore', 'ignore', 'pipe'] });
    const log = [];
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`quorveld exited with ${code}:\n${log.join('\n')}`)));
    createInterface({ input: child.stderr }).on('line', (line) => {
      log.push(line);
      try {
        const event = JSON.parse(line);
        if (event.event === 'listening') resolve({ child, base: `http://${event.detail}` });
      } catch {
        // not a log line
      }
    });
  });
}

// ---- Checks -------------------------------------------------------------------------------------

const failures = [];
const covered = new Set();
let exchanges = 0;

function mediaType(header) {
  return (header ?? '').split(';')[0].trim().toLowerCase();
}

function operationFor(method, url) {
  const path = new URL(url).pathname;
  for (const t of templates) {
    const match = t.regex.exec(path);
    const item = api.paths[t.path];
    // HEAD is answered wherever GET is, with GET's status and headers.
    const operation = item[method] ?? (method === 'head' ? item.get : undefined);
    if (!match || !operation) continue;
    const values = Object.fromEntries(t.names.map((name, i) => [name, decodeURIComponent(match[i + 1])]));
    return { path: t.path, item, operation, values };
  }
  return null;
}

// Sends one request and checks it and its answer against the document. `expect` is the status
// the scenario itself needs (the document is the judge of everything else).
// `headers` are sent besides (an Origin, say).
async function exchange(base, { method, path, body, type, accept = 'application/json', auth = true, headers: extra = {}, expect }) {
  exchanges += 1;
  const url = base + path;
  const label = `${method.toUpperCase()} ${path}${auth ? '' : ' (no token)'}`;
  const fail = (message) => failures.push(`${label}: ${message}`);
  const headers = { Accept: accept, ...extra };
  if (auth) headers.Authorization = `Bearer ${TOKEN}`;
  if (type) headers['Content-Type'] = type;

  const found = operationFor(method, url);
  if (!found) {
    fail('no operation of the document matches');
    return null;
  }
  const { operation, item } = found;
  const parameters = [...(item.parameters ?? []), ...(operation.parameters ?? [])];
  // A path naming what does not exist is sent on purpose only to see it refused.
  for (const p of parameters.filter((p) => p.in === 'path' && expect !== 404)) {
    const validate = validatorFor(p.schema);
    if (!validate(found.values[p.name])) {
      fail(`path parameter ${p.name}=${found.values[p.name]}: ${ajv.errorsText(validate.errors)}`);
    }
  }
  // A body of a type the operation does not take is sent on purpose only to see it refused.
  if (body !== undefined && expect !== 415) {
    const documented = Object.keys(operation.requestBody?.content ?? {});
    if (!documented.includes(mediaType(type))) fail(`request content type ${type} is not one of [${documented}]`);
  }

  const response = await fetch(url, { method: method.toUpperCase(), headers, body, signal: AbortSignal.timeout(30000) });
  const bytes = Buffer.from(await response.arrayBuffer());
  const status = response.status;
  if (expect !== undefined && status !== expect) fail(`status ${status}, the scenario needs ${expect}: ${bytes.toString('utf8', 0, 300)}`);
  const documented = operation.responses[String(status)] ?? operation.responses.default;
  if (!documented) {
    fail(`status ${status} is not one the document lists (${Object.keys(operation.responses)})`);
    return { status, bytes, response };
  }
  if (status < 400) covered.add(`${method} ${found.path}`);
  if (!auth && status < 400) {
    const anonymous = (operation.security ?? api.security ?? []).some((r) => Object.keys(r).length === 0);
    if (!anonymous) fail('answered without a token, but the operation\'s security needs one');
  }
  for (const [name, header] of Object.entries(documented.headers ?? {})) {
    if (header.required && !response.headers.has(name)) fail(`status ${status}: required header ${name} is missing`);
  }

  const content = documented.content ?? {};
  const received = mediaType(response.headers.get('content-type'));
  if (bytes.length === 0 && method === 'head') return { status, bytes, response };
  if (Object.keys(content).length === 0) {
    if (bytes.length > 0) fail(`status ${status}: a body the document does not describe (${received})`);
    return { status, bytes, response };
  }
  const media = content[received];
  if (!media) {
    fail(`status ${status}: content type ${received} is not one of [${Object.keys(content)}]`);
    return { status, bytes, response };
  }
  const text = bytes.toString('utf8');
  if (received === 'application/json' || received.endsWith('+json')) {
    let value;
    try {
      value = JSON.parse(text);
    } catch (error) {
      fail(`status ${status}: not JSON (${error.message}): ${text.slice(0, 200)}`);
      return { status, bytes, response };
    }
    if (media.schema) {
      const validate = validatorFor(media.schema);
      if (!validate(value)) fail(`status ${status}: ${ajv.errorsText(validate.errors)}: ${text.slice(0, 300)}`);
    }
    return { status, bytes, response, json: value };
  }
  if (received.endsWith('/xml') || received.endsWith('+xml')) {
    if (!/^\s*(<\?xml[^>]*\?>\s*)?<[A-Za-z_][\w.-]*[\s/>]/.test(text)) fail(`status ${status}: no XML root element: ${text.slice(0, 200)}`);
  } else if (media.schema?.type === 'string' && media.schema.format !== 'binary') {
    const validate = validatorFor(media.schema);
    if (!validate(text)) fail(`status ${status}: ${ajv.errorsText(validate.errors)}`);
  }
  return { status, bytes, response, text };
}

// ---- The scenario -------------------------------------------------------------------------------

const xml = 'application/xml';
const initialize = (file) => `<Initialize><DataFile path="${file}"/></Initialize>`;
const detail = '<Request><Detail><Product reference="{05000000-0000-0000-0000-000000000001}"/></Detail></Request>';
const image = '<Request><Content><Image><ByName>warfarin-5mg-tablet</ByName></Image></Content></Request>';
const missingGuid = '%7B00000000-0000-0000-0000-000000000000%7D';
const cdsCall = readFileSync(CDS_REQUEST, 'utf8');
const entry = (comment) => ({
  card: 'contract-card', outcome: 'overridden', outcomeTimestamp: '2026-12-13T10:00:00Z',
  overrideReason: {
    reason: { system: 'urn:quorvel:override-reason', code: 'patient-monitored', display: 'The patient will be monitored' },
    userComment: comment,
  },
});
const feedback = (entries) => JSON.stringify({ feedback: entries });
// The other two hooks from the same call: order-select with the first order selected, and
// patient-view with the orders as the record's active medications.
const orderSelectCall = (() => {
  const call = JSON.parse(cdsCall);
  call.hook = 'order-select';
  const first = call.context.draftOrders.entry[0].resource;
  call.context.selections = [`${first.resourceType}/${first.id}`];
  return JSON.stringify(call);
})();
const patientViewCall = (() => {
  const call = JSON.parse(cdsCall);
  call.hook = 'patient-view';
  call.prefetch.medications = call.context.draftOrders;
  for (const entry of call.prefetch.medications.entry) entry.resource.status = 'active';
  delete call.context.draftOrders;
  return JSON.stringify(call);
})();
// Draft orders the record could not give: a 412.
const unusableOrdersCall = (() => {
  const call = JSON.parse(cdsCall);
  call.context.draftOrders = { resourceType: 'OperationOutcome', issue: [{ severity: 'error', code: 'exception' }] };
  return JSON.stringify(call);
})();

async function scenario(base) {
  const send = (request) => exchange(base, request);

  await send({ method: 'get', path: '/healthz', expect: 200 });
  await send({ method: 'get', path: '/healthz', auth: false, expect: 200 });
  await send({ method: 'head', path: '/healthz', expect: 200 });
  await send({ method: 'get', path: '/readyz', auth: false, expect: 200 });
  await send({ method: 'get', path: '/metrics', auth: false, expect: 401 });

  // The workbench's public files, and its listing, which needs the token.
  await send({ method: 'get', path: '/', accept: 'text/html', auth: false, expect: 200 });
  await send({ method: 'get', path: '/workbench/app.js', accept: '*/*', auth: false, expect: 200 });
  await send({ method: 'get', path: '/workbench/app.css', accept: '*/*', auth: false, expect: 200 });
  const files = await send({ method: 'get', path: '/workbench/files', expect: 200 });
  if (!files?.json?.files?.some((f) => f.name === 'demo.qvs')) failures.push('/workbench/files does not list demo.qvs');
  await send({ method: 'get', path: '/workbench/files', auth: false, expect: 401 });

  // Creators and servers, in JSON and XML envelopes.
  const made = await send({ method: 'post', path: '/creators', expect: 201 });
  await send({ method: 'post', path: '/creators', accept: xml, expect: 201 });
  const creator = `/creators/${encodeURIComponent(made?.json?.creator ?? '')}`;
  const server = await send({ method: 'post', path: `${creator}/servers`, body: initialize(join(DATA, 'demo.qvs')), type: xml, expect: 200 });
  await send({ method: 'post', path: `${creator}/servers`, body: initialize(join(scratch, 'elsewhere.qvs')), type: xml, expect: 403 });
  await send({ method: 'post', path: `${creator}/servers`, body: initialize(join(DATA, 'no-such-file.qvs')), type: xml, expect: 422 });
  await send({ method: 'post', path: `${creator}/servers`, body: '{}', type: 'application/json', expect: 415 });
  const guid = `${creator}/servers/${encodeURIComponent(server?.json?.guid ?? '')}`;
  await send({ method: 'get', path: guid, expect: 200 });
  await send({ method: 'get', path: guid, accept: xml, expect: 200 });
  await send({ method: 'get', path: `${creator}/servers/${missingGuid}`, expect: 404 });
  await send({ method: 'post', path: `${guid}/xml`, body: detail, type: xml, expect: 200 });
  await send({ method: 'post', path: `${guid}/xml`, body: detail, type: xml, accept: xml, expect: 200 });
  await send({ method: 'post', path: `${guid}/xml`, body: detail, type: xml, auth: false, expect: 401 });
  const envelope = await send({ method: 'post', path: `${guid}/binary`, body: image, type: xml, expect: 200 });
  if (envelope?.json && envelope.json.size !== Buffer.from(envelope.json.result ?? '', 'base64').length) {
    failures.push('the image envelope\'s size is not the size of its base64 result');
  }
  const raw = await send({ method: 'post', path: `${guid}/binary`, body: image, type: xml, accept: 'application/octet-stream', expect: 200 });
  if (raw && !raw.response.headers.has('quorvel-result-info')) failures.push('a raw image came without Quorvel-Result-Info');
  await send({ method: 'delete', path: guid, expect: 200 });
  await send({ method: 'delete', path: creator, expect: 204 });
  await send({ method: 'delete', path: creator, expect: 404 });
  await send({ method: 'delete', path: creator, accept: xml, expect: 404 });

  await send({ method: 'get', path: '/metrics', expect: 200 });

  // CDS Hooks.
  const discovery = await send({ method: 'get', path: '/cds-services', expect: 200 });
  if (!discovery?.json?.services?.some((s) => s.id === 'quorvel-order-sign')) failures.push('discovery names no quorvel-order-sign');
  await send({ method: 'get', path: '/cds-services', auth: false, expect: 401 });
  const cards = await send({ method: 'post', path: '/cds-services/quorvel-order-sign', body: cdsCall, type: 'application/json', expect: 200 });
  if (!Array.isArray(cards?.json?.cards) || cards.json.cards.length === 0) failures.push('the order-sign call gave no cards');
  await send({ method: 'post', path: '/cds-services/quorvel-order-sign', body: '{"hook":', type: 'application/json', expect: 400 });
  await send({ method: 'post', path: '/cds-services/quorvel-order-sign', body: cdsCall, type: 'application/json', auth: false, expect: 401 });
  await send({ method: 'post', path: '/cds-services/no-such-service', body: cdsCall, type: 'application/json', expect: 404 });
  await send({ method: 'post', path: '/cds-services/quorvel-order-sign', body: unusableOrdersCall, type: 'application/json', expect: 412 });
  const selected = await send({ method: 'post', path: '/cds-services/quorvel-order-select', body: orderSelectCall, type: 'application/json', expect: 200 });
  if (!Array.isArray(selected?.json?.cards) || selected.json.cards.length === 0) failures.push('the order-select call gave no cards');
  const viewed = await send({ method: 'post', path: '/cds-services/quorvel-patient-view', body: patientViewCall, type: 'application/json', expect: 200 });
  if (!Array.isArray(viewed?.json?.cards) || viewed.json.cards.length === 0) failures.push('the patient-view call gave no cards');
  for (const service of ['quorvel-order-select', 'quorvel-order-sign', 'quorvel-patient-view']) {
    if (!discovery?.json?.services?.some((s) => s.id === service)) failures.push(`discovery names no ${service}`);
  }
  const feedbackPath = '/cds-services/quorvel-order-sign/feedback';
  await send({ method: 'post', path: feedbackPath, body: feedback([entry('monitored')]), type: 'application/json', expect: 200 });
  await send({ method: 'post', path: feedbackPath, body: feedback(Array.from({ length: 101 }, () => entry('x'))), type: 'application/json', expect: 413 });
  await send({ method: 'post', path: feedbackPath, body: feedback([entry('x'.repeat(1001))]), type: 'application/json', expect: 422 });

  // Browser-based records: the preflight needs no token; the allowed origin is echoed, any other
  // origin (or none) is refused without an Access-Control header. A call of the allowed origin
  // carries the header too.
  const preflight = (origin) => ({
    ...(origin ? { Origin: origin } : {}),
    'Access-Control-Request-Method': 'POST',
    'Access-Control-Request-Headers': 'authorization, content-type',
  });
  for (const path of ['/cds-services', '/cds-services/quorvel-order-sign', '/cds-services/quorvel-patient-view', feedbackPath]) {
    const allowed = await send({ method: 'options', path, auth: false, headers: preflight(ORIGIN), expect: 204 });
    if (allowed && allowed.response.headers.get('access-control-allow-origin') !== ORIGIN) {
      failures.push(`OPTIONS ${path}: Access-Control-Allow-Origin is not the allowed origin`);
    }
    for (const origin of [OTHER_ORIGIN, undefined]) {
      const refused = await send({ method: 'options', path, auth: false, headers: preflight(origin), expect: 403 });
      if (refused?.response.headers.has('access-control-allow-origin')) {
        failures.push(`OPTIONS ${path} from ${origin ?? 'no origin'}: refused, yet with Access-Control-Allow-Origin`);
      }
    }
  }
  const fromPage = await send({ method: 'post', path: '/cds-services/quorvel-order-sign', body: cdsCall, type: 'application/json', headers: { Origin: ORIGIN }, expect: 200 });
  if (fromPage && fromPage.response.headers.get('access-control-allow-origin') !== ORIGIN) {
    failures.push('a call from the allowed origin came without Access-Control-Allow-Origin');
  }
}

// ---- Run ----------------------------------------------------------------------------------------

let daemon;
try {
  daemon = await startDaemon();
  await scenario(daemon.base);
} catch (error) {
  failures.push(`the run stopped: ${error.stack ?? error}`);
} finally {
  if (daemon) {
    daemon.child.removeAllListeners('exit');
    daemon.child.kill('SIGTERM');
  }
  rmSync(scratch, { recursive: true, force: true });
}

for (const key of SKIPPED.keys()) {
  if (!operations.includes(key)) failures.push(`SKIPPED names ${key}, which the document does not list`);
}
const missed = operations.filter((key) => !covered.has(key) && !SKIPPED.has(key));
for (const key of missed) failures.push(`${key}: the document lists it, but no request here exercised it successfully`);

console.log(`${exchanges} exchanges; ${operations.length - missed.length - SKIPPED.size} of ${operations.length} documented operations exercised, ${SKIPPED.size} skipped`);
for (const [key, reason] of SKIPPED) console.log(`  skipped ${key}: ${reason}`);
if (failures.length > 0) {
  console.error(`${failures.length} contract failure(s):\n  ${failures.join('\n  ')}`);
  process.exit(1);
}
console.log('every answer matches docs/openapi.yaml');
