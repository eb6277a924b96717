// Every answer of a real quorveld to the demonstration hook calls (data/demo/cds-hooks/*.json,
// and an order-select call made from each order-sign one) is a CDS Hooks 2.0 response by the
// schema tests/cds/cds-hooks-response.schema.json, links and suggestions included. The schema is
// first shown to catch what it is there to catch: a missing uuid, a wrong enum, a member the
// model does not have.
//
// Run by CTest (cds_response_schema) with QUORVELD, QUORVEL_DEMO_STORE and QUORVEL_SOURCE_DIR
// set; ajv comes from tests/interop/node_modules.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import Ajv from 'ajv';

const source = process.env.QUORVEL_SOURCE_DIR;
const schema = JSON.parse(
  readFileSync(path.join(source, 'tests/cds/cds-hooks-response.schema.json'), 'utf8'));
const validate = new Ajv({
  allErrors: true, strict: true, strictTypes: false, strictRequired: false,
}).compile(schema);

const linkBase = 'https://quorvel.example.org/workbench';
let daemon;
let address;

function explain(errors) {
  return JSON.stringify(errors, null, 1);
}

// Starts quorveld on a free port and waits for its "listening" event.
before(async () => {
  daemon = spawn(process.env.QUORVELD, [
    '--listen', '127.0.0.1:0', '--token', 'schema-t0k', '--quiet',
    '--cds-data', process.env.QUORVEL_DEMO_STORE, '--cds-link-base', linkBase,
  ], { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  address = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`quorveld did not start: ${log}`)), 20000);
    daemon.stderr.on('data', (chunk) => {
      log += chunk;
      const m = /"event":"listening","detail":"([^"]+)"/.exec(log);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    daemon.on('exit', (code) => reject(new Error(`quorveld exited with ${code}: ${log}`)));
  });
});

after(() => daemon?.kill('SIGTERM'));

async function call(method, resource, body) {
  const response = await fetch(`http://${address}${resource}`, {
    method,
    headers: { Authorization: 'Bearer schema-t0k', 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: response.status, json: await response.json() };
}

const validCard = {
  uuid: '4e0a3a1e-3283-4575-ab82-028d55fe2719',
  summary: 'Major interaction: A + B',
  indicator: 'warning',
  source: { label: 'Quorvel', topic: { system: 'urn:quorvel:finding-kind', code: 'drug-drug' } },
  suggestions: [{
    label: 'Remove A from the order', uuid: 'e56e1945-20b3-4393-8503-a1a20fd73152',
    isRecommended: false,
    actions: [{ type: 'delete', description: 'Delete', resourceId: 'MedicationRequest/d1' }],
  }],
  selectionBehavior: 'at-most-one',
  overrideReasons: [{ system: 'urn:quorvel:override-reason', code: 'not-relevant' }],
  links: [{ label: 'A + B', url: `${linkBase}/?view=rx`, type: 'absolute' }],
};

test('the schema catches what breaks the response model', () => {
  assert.ok(validate({ cards: [validCard] }), explain(validate.errors));
  const broken = {
    'a card without its uuid': (c) => { delete c.uuid; },
    'a uuid of another form': (c) => { c.uuid = '{4E0A3A1E-3283-4575-AB82-028D55FE2719}'; },
    'a summary of 140 characters': (c) => { c.summary = 'x'.repeat(140); },
    'an unknown indicator': (c) => { c.indicator = 'severe'; },
    'a source without a label': (c) => { delete c.source.label; },
    'a member the card does not have': (c) => { c.severity = 'Major'; },
    'suggestions without a selection behaviour': (c) => { delete c.selectionBehavior; },
    'an unknown selection behaviour': (c) => { c.selectionBehavior = 'one'; },
    'a suggestion without its uuid': (c) => { delete c.suggestions[0].uuid; },
    'an unknown action type': (c) => { c.suggestions[0].actions[0].type = 'remove'; },
    'a delete naming nothing': (c) => { delete c.suggestions[0].actions[0].resourceId; },
    'a resourceId that is no relative reference': (c) => {
      c.suggestions[0].actions[0].resourceId = ['MedicationRequest/d1'];
    },
    'an action without a description': (c) => { delete c.suggestions[0].actions[0].description; },
    'an unknown link type': (c) => { c.links[0].type = 'relative'; },
    'an absolute link that is not absolute': (c) => { c.links[0].url = '/?view=rx'; },
    'a link without a label': (c) => { delete c.links[0].label; },
    'an override reason without a code': (c) => { delete c.overrideReasons[0].code; },
  };
  for (const [label, change] of Object.entries(broken)) {
    const card = structuredClone(validCard);
    change(card);
    assert.equal(validate({ cards: [card] }), false, label);
  }
  assert.equal(validate({ cards: [], extra: 1 }), false, 'a member the response does not have');
  assert.ok(validate({ cards: [], systemActions: [] }));
});

test('every answer to the demonstration calls follows the schema', async () => {
  const discovery = await call('GET', '/cds-services');
  assert.equal(discovery.status, 200);
  const serviceOf = new Map(discovery.json.services.map((s) => [s.hook, s.id]));
  const folder = path.join(source, 'data/demo/cds-hooks');
  const calls = [];
  for (const name of readdirSync(folder).filter((n) => n.endsWith('.json')).sort()) {
    const body = JSON.parse(readFileSync(path.join(folder, name), 'utf8'));
    calls.push([name, body]);
    if (body.hook === 'order-sign') {
      // The same orders while the first is being selected: the others count as ordered already.
      const select = structuredClone(body);
      select.hook = 'order-select';
      const first = select.context.draftOrders.entry[0].resource;
      select.context.selections = [`${first.resourceType}/${first.id}`];
      calls.push([`${name} as order-select`, select]);
    }
  }
  assert.ok(calls.length >= 2, 'the demonstration calls are there');
  let links = 0;
  let suggestions = 0;
  for (const [label, body] of calls) {
    const service = serviceOf.get(body.hook);
    assert.ok(service, `${label}: a service of hook ${body.hook}`);
    const answer = await call('POST', `/cds-services/${service}`, body);
    assert.equal(answer.status, 200, `${label}: ${JSON.stringify(answer.json)}`);
    assert.ok(validate(answer.json), `${label}: ${explain(validate.errors)}`);
    for (const card of answer.json.cards) {
      links += card.links ? 1 : 0;
      suggestions += card.suggestions ? 1 : 0;
      for (const link of card.links ?? []) assert.ok(link.url.startsWith(`${linkBase}/?`), link.url);
    }
  }
  assert.ok(links > 0, 'some card links to the workbench');
  assert.ok(suggestions > 0, 'some card makes suggestions');
});
