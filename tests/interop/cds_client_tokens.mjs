// A CDS client's side of JWT trust, made with an independent JOSE library: key pairs, the public
// JWK Set, a trusted-clients file for quorveld, and signed tokens, good and bad.
//
//   node cds_client_tokens.mjs DIR PUBLIC_URL [JKU_BASE]
//
// Writes DIR/jwks.json (the public keys of the record "https://ehr.example.test"), DIR/keys/
// jwks.json and DIR/rotated/jwks.json (those of "https://jku-ehr.example.test", published at
// JKU_BASE/keys/jwks.json, the folder JKU_BASE/rotated/ being allow-listed as a prefix) and
// DIR/clients.json, then prints one JSON object: {"calls": [...], "jku": [...], "discovery":
// {"valid", "feedback"}} (tokens for discovery, and for feedback on the order-sign service). Each row is {"name", "token", "status"}: the status quorveld must answer a call to
// /cds-services/quorvel-order-sign carrying the token, in the order given (a replayed token
// follows its first use). Tokens are fresh for about five minutes.
import { writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import { SignJWT, generateKeyPair, exportJWK, exportSPKI, base64url } from 'jose';

const [dir, publicUrl, jkuBase] = process.argv.slice(2);
if (!dir || !publicUrl) {
  console.error('usage: node cds_client_tokens.mjs DIR PUBLIC_URL [JKU_BASE]');
  process.exit(64);
}
const ISSUER = 'https://ehr.example.test';
const JKU_ISSUER = 'https://jku-ehr.example.test';
const endpoint = `${publicUrl}/cds-services/quorvel-order-sign`;
const discovery = `${publicUrl}/cds-services`;
const now = Math.floor(Date.now() / 1000);

async function keyPair(alg, kid, options = {}) {
  const { publicKey, privateKey } = await generateKeyPair(alg, { extractable: true, ...options });
  const jwk = { ...(await exportJWK(publicKey)), kid, alg, use: 'sig' };
  return { alg, kid, publicKey, privateKey, jwk };
}

const es384 = await keyPair('ES384', 'ehr-es384');
const rs384 = await keyPair('RS384', 'ehr-rs384', { modulusLength: 2048 });
const stranger = await keyPair('ES384', 'ehr-es384');  // same kid, another key
const es256 = await keyPair('ES256', 'ehr-es256');
const jkuKey = await keyPair('ES384', 'jku-es384');
const jkuNext = await keyPair('RS384', 'jku-rs384-next', { modulusLength: 2048 });

mkdirSync(dir, { recursive: true });
writeFileSync(join(dir, 'jwks.json'), JSON.stringify({ keys: [es384.jwk, rs384.jwk, es256.jwk] }));
for (const folder of ['keys', 'rotated', 'elsewhere']) {
  mkdirSync(join(dir, folder), { recursive: true });
  writeFileSync(join(dir, folder, 'jwks.json'), JSON.stringify({ keys: [jkuKey.jwk] }));
}
// The record's set once it has added a key.
writeFileSync(join(dir, 'keys', 'next.json'), JSON.stringify({ keys: [jkuKey.jwk, jkuNext.jwk] }));
const clients = [{ iss: ISSUER, jwksFile: 'jwks.json' }];
if (jkuBase) {
  clients.push({
    iss: JKU_ISSUER,
    jkuAllowed: [`${jkuBase}/keys/jwks.json`, `${jkuBase}/rotated/*`],
  });
}
writeFileSync(join(dir, 'clients.json'), JSON.stringify({ clients }, null, 2));

function claims(overrides = {}) {
  const base = { iss: ISSUER, sub: 'ehr-client', aud: endpoint, iat: now, exp: now + 300,
                 jti: randomUUID(), tenant: 'ward-7' };
  const merged = { ...base, ...overrides };
  for (const [name, value] of Object.entries(merged)) if (value === undefined) delete merged[name];
  return merged;
}

async function sign(key, payload = claims(), header = {}) {
  return new SignJWT(payload)
    .setProtectedHeader({ alg: key.alg, kid: key.kid, typ: 'JWT', ...header })
    .sign(key.privateKey);
}

// A token whose header and signature are written by hand, for algorithms no library signs with
// a public key.
function handMade(header, payload, signature = '') {
  const part = (value) => base64url.encode(JSON.stringify(value));
  return `${part(header)}.${part(payload)}.${signature}`;
}

async function hmac(alg, secret, kid, payload) {
  return new SignJWT(payload).setProtectedHeader({ alg, kid, typ: 'JWT' })
    .sign(new TextEncoder().encode(secret));
}

const validEs = await sign(es384);
const tampered = (() => {
  const [header, , signature] = validEs.split('.');
  const payload = claims({ sub: 'someone-else' });
  return `${header}.${base64url.encode(JSON.stringify(payload))}.${signature}`;
})();
const publicPem = await exportSPKI(rs384.publicKey);

const calls = [
  { name: 'valid ES384', token: validEs, status: 200 },
  { name: 'the same ES384 token again (replayed jti)', token: validEs, status: 401 },
  { name: 'valid RS384', token: await sign(rs384), status: 200 },
  { name: 'aud naming the service (discovery URL)', token: await sign(es384, claims({ aud: discovery })), status: 200 },
  { name: 'aud as a list holding the endpoint', token: await sign(rs384, claims({ aud: ['https://other.example', endpoint] })), status: 200 },
  { name: 'expired', token: await sign(es384, claims({ iat: now - 900, exp: now - 600 })), status: 401 },
  { name: 'wrong aud', token: await sign(es384, claims({ aud: 'https://cds.elsewhere.example/cds-services/quorvel-order-sign' })), status: 401 },
  { name: 'aud of another service path', token: await sign(es384, claims({ aud: `${publicUrl}/cds-services/quorvel-order-select` })), status: 401 },
  { name: 'alg none', token: handMade({ alg: 'none', typ: 'JWT' }, claims()), status: 401 },
  { name: 'alg none with a kid', token: handMade({ alg: 'none', kid: es384.kid }, claims()), status: 401 },
  { name: 'HS256 keyed with the public key PEM', token: await hmac('HS256', publicPem, rs384.kid, claims()), status: 401 },
  { name: 'HS384 keyed with the public JWK', token: await hmac('HS384', JSON.stringify(es384.jwk), es384.kid, claims()), status: 401 },
  { name: 'ES256 (not accepted)', token: await sign(es256), status: 401 },
  { name: 'unknown kid', token: await sign({ ...es384, kid: 'no-such-key' }), status: 401 },
  { name: 'missing kid', token: await new SignJWT(claims()).setProtectedHeader({ alg: 'ES384' }).sign(es384.privateKey), status: 401 },
  { name: 'ES384 header on the RSA key\'s kid', token: await sign({ ...es384, kid: rs384.kid }), status: 401 },
  { name: 'signed by another key under a listed kid', token: await sign(stranger), status: 401 },
  { name: 'its own key embedded in the header (jwk)', token: await sign(stranger, claims(), { jwk: stranger.jwk }), status: 401 },
  { name: 'tampered payload', token: tampered, status: 401 },
  { name: 'unlisted issuer', token: await sign(es384, claims({ iss: 'https://ehr.attacker.example' })), status: 401 },
  { name: 'missing jti', token: await sign(es384, claims({ jti: undefined })), status: 401 },
  { name: 'missing exp', token: await sign(es384, claims({ exp: undefined })), status: 401 },
  { name: 'missing iat', token: await sign(es384, claims({ iat: undefined })), status: 401 },
  { name: 'iat in the future', token: await sign(es384, claims({ iat: now + 600, exp: now + 900 })), status: 401 },
  { name: 'nbf in the future', token: await sign(es384, claims({ nbf: now + 600 })), status: 401 },
  { name: 'nbf in the past', token: await sign(es384, claims({ nbf: now - 10 })), status: 200 },
  { name: 'jku for an issuer with none allowed', token: await sign(es384, claims(), { jku: `${jkuBase ?? 'https://127.0.0.1:9'}/keys/jwks.json` }), status: 401 },
];

// Each row says how many requests the publisher receives for it; with `rotate`, the test first
// replaces keys/jwks.json with keys/next.json, the set with the record's added key.
const jku = [];
if (jkuBase) {
  const jkuClaims = (overrides = {}) => claims({ iss: JKU_ISSUER, ...overrides });
  const row = async (name, key, header, status, fetches, rotate = false) =>
    jku.push({ name, token: await sign(key, jkuClaims(), header), status, fetches, rotate });
  await row('jku off the allow-list', jkuKey, { jku: `${jkuBase}/elsewhere/jwks.json` }, 401, 0);
  await row('jku climbing out of the allowed prefix', jkuKey, { jku: `${jkuBase}/rotated/../elsewhere/jwks.json` }, 401, 0);
  await row('jku on another host', jkuKey, { jku: 'https://keys.attacker.example/keys/jwks.json' }, 401, 0);
  await row('no jku for an issuer whose keys are only at jku URLs', jkuKey, {}, 401, 0);
  await row('jku allowed exactly', jkuKey, { jku: `${jkuBase}/keys/jwks.json` }, 200, 1);
  await row('jku allowed exactly, the set now cached', jkuKey, { jku: `${jkuBase}/keys/jwks.json` }, 200, 0);
  await row('jku under the allowed prefix', jkuKey, { jku: `${jkuBase}/rotated/jwks.json` }, 200, 1);
  await row('a key the record added since (unknown kid: fetched again)', jkuNext, { jku: `${jkuBase}/keys/jwks.json` }, 200, 1, true);
  await row('an unknown kid soon after (not fetched again)', { ...jkuKey, kid: 'jku-unknown' }, { jku: `${jkuBase}/keys/jwks.json` }, 401, 0);
  await row('another new URL under the prefix soon after (not fetched)', jkuKey, { jku: `${jkuBase}/rotated/v2/jwks.json` }, 401, 0);
}

// Tokens for the other resources: discovery, and feedback on the order-sign service.
const discoveryRows = {
  valid: await sign(es384, claims({ aud: discovery })),
  feedback: await sign(rs384, claims({ aud: `${endpoint}/feedback` })),
};

process.stdout.write(JSON.stringify({ calls, jku, discovery: discoveryRows }) + '\n');
