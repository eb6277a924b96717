// A CDS client on Node's own TLS stack calling quorveld over HTTPS: it trusts only the test
// authority, reads the discovery document, signs an order with a worked example and expects
// cards, then sends 16 such calls at once; without that authority a call must fail certificate
// verification.
// Usage: node cds_over_tls.mjs BASE_URL CA_FILE TOKEN REQUEST_FILE
// Prints "cards N" and exits 0, or prints what went wrong and exits 1.
import { readFileSync } from "node:fs";
import https from "node:https";

const [base, caFile, token, requestFile] = process.argv.slice(2);
if (!requestFile) {
  console.error("usage: node cds_over_tls.mjs BASE_URL CA_FILE TOKEN REQUEST_FILE");
  process.exit(64);
}
const ca = readFileSync(caFile);

function call(method, path, body, tls) {
  return new Promise((resolve, reject) => {
    const request = https.request(
      new URL(path, base),
      {
        method,
        headers: {
          Authorization: `Bearer ${token}`,
          Accept: "application/json",
          ...(body ? { "Content-Type": "application/json" } : {}),
        },
        timeout: 20000,
        ...tls,
      },
      (response) => {
        const protocol = response.socket.getProtocol();
        const chunks = [];
        response.on("data", (chunk) => chunks.push(chunk));
        response.on("end", () =>
          resolve({
            status: response.statusCode,
            type: response.headers["content-type"],
            body: Buffer.concat(chunks).toString("utf8"),
            protocol,
          }),
        );
      },
    );
    request.on("timeout", () => request.destroy(new Error("timed out")));
    request.on("error", reject);
    request.end(body);
  });
}

function check(condition, message) {
  if (!condition) {
    console.error(message);
    process.exit(1);
  }
}

const discovery = await call("GET", "/cds-services", null, { ca });
check(discovery.status === 200, `discovery: status ${discovery.status}: ${discovery.body}`);
check(/^TLSv1\.[23]$/.test(discovery.protocol), `discovery: negotiated ${discovery.protocol}`);
const services = JSON.parse(discovery.body).services ?? [];
check(
  services.some((s) => s.id === "quorvel-order-sign" && s.hook === "order-sign"),
  `discovery names no order-sign service: ${discovery.body}`,
);

const answer = await call(
  "POST",
  "/cds-services/quorvel-order-sign",
  readFileSync(requestFile, "utf8"),
  { ca },
);
check(answer.status === 200, `order-sign: status ${answer.status}: ${answer.body}`);
check(answer.type === "application/json", `order-sign: content type ${answer.type}`);
const cards = JSON.parse(answer.body).cards;
check(Array.isArray(cards) && cards.length > 0, `order-sign: no cards: ${answer.body}`);
for (const card of cards) {
  check(
    typeof card.summary === "string" && card.indicator && card.source?.label,
    `order-sign: a card without summary, indicator or source: ${JSON.stringify(card)}`,
  );
}

// Calls at once, each on its own connection and handshake, while engine calls hold their
// connections suspended: every one is answered in full.
const together = await Promise.all(
  Array.from({ length: 16 }, () =>
    call("POST", "/cds-services/quorvel-order-sign", readFileSync(requestFile, "utf8"), {
      ca,
      agent: false,
    }),
  ),
);
for (const reply of together) {
  check(
    reply.status === 200 && JSON.parse(reply.body).cards.length === cards.length,
    `order-sign at once: status ${reply.status}: ${reply.body.slice(0, 200)}`,
  );
}

// Node's default trust does not hold the test authority: the daemon's certificate is what
// made the calls above trusted.
const untrusted = await call("GET", "/cds-services", null, {}).then(
  (reply) => `answered ${reply.status}`,
  (error) => error.code ?? error.message,
);
check(
  /CERT|SIGNATURE|ISSUER/.test(untrusted),
  `a call without the test authority was not refused for its certificate: ${untrusted}`,
);

console.log(`cards ${cards.length}`);
