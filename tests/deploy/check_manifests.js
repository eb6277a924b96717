// Checks the Kubernetes manifests in a folder: every document must parse as YAML without
// warnings, each object must validate against the Kubernetes API schema of its kind, and the
// objects must keep the promises docs/operations.md makes about them (rolling releases without
// downtime, HTTP probes on /readyz and /healthz without credentials, a read-only knowledge volume
// given as the data directory, restricted containers, TLS or a proxy that ends it for an address beyond loopback, a Service
// that reaches the pods and keeps clients on one replica).
// Usage: node check_manifests.js DIR. Prints each fault; exits 1 when there is any.
"use strict";
const fs = require("fs");
const path = require("path");
const YAML = require("yaml");

const models = {
  "apps/v1 Deployment": () => require("kubernetes-models/apps/v1/Deployment").Deployment,
  "v1 Service": () => require("kubernetes-models/v1/Service").Service,
  "v1 Secret": () => require("kubernetes-models/v1/Secret").Secret,
  "v1 ConfigMap": () => require("kubernetes-models/v1/ConfigMap").ConfigMap,
  "policy/v1 PodDisruptionBudget": () =>
    require("kubernetes-models/policy/v1/PodDisruptionBudget").PodDisruptionBudget,
};

const faults = [];
const fault = (where, text) => faults.push(`${where}: ${text}`);

function load(dir) {
  const objects = [];
  const files = fs.readdirSync(dir).filter((f) => /\.ya?ml$/.test(f)).sort();
  if (files.length === 0) fault(dir, "no manifests");
  for (const file of files) {
    const text = fs.readFileSync(path.join(dir, file), "utf8");
    const docs = YAML.parseAllDocuments(text, { uniqueKeys: true, strict: true });
    for (const [i, doc] of docs.entries()) {
      const where = `${file}#${i + 1}`;
      for (const e of [...doc.errors, ...doc.warnings]) fault(where, e.message);
      if (doc.errors.length > 0) continue;
      const object = doc.toJS({ maxAliasCount: 100 });
      if (object === null) continue;
      objects.push({ where: `${where} ${object.kind}/${object.metadata?.name}`, object });
    }
  }
  return objects;
}

function validate({ where, object }) {
  const model = models[`${object.apiVersion} ${object.kind}`];
  if (!model) return fault(where, `no schema for ${object.apiVersion} ${object.kind}`);
  const Model = model();
  try {
    new Model(object).validate();
  } catch (e) {
    fault(where, e.message);
  }
}

const matches = (selector, labels) =>
  Object.entries(selector ?? {}).every(([k, v]) => labels?.[k] === v);

function restricted(where, c) {
  const s = c.securityContext ?? {};
  if (s.allowPrivilegeEscalation !== false) fault(where, `${c.name} may escalate privileges`);
  if (s.readOnlyRootFilesystem !== true) fault(where, `${c.name} has a writable root file system`);
  if (s.privileged === true) fault(where, `${c.name} is privileged`);
  if (!(s.capabilities?.drop ?? []).includes("ALL")) fault(where, `${c.name} keeps capabilities`);
  if ((s.capabilities?.add ?? []).length > 0) fault(where, `${c.name} adds capabilities`);
  if (!c.resources?.limits?.memory) fault(where, `${c.name} has no memory limit`);
  if (!c.resources?.requests?.memory) fault(where, `${c.name} has no memory request`);
}

function checkDeployment({ where, object }) {
  const spec = object.spec ?? {};
  const rolling = spec.strategy?.rollingUpdate;
  if (spec.strategy?.type !== "RollingUpdate" || rolling?.maxUnavailable !== 0 || !(rolling?.maxSurge >= 1)) {
    fault(where, "a release must roll with maxUnavailable 0 and maxSurge of at least 1");
  }
  if (!(spec.replicas >= 2)) fault(where, "fewer than two replicas");
  const pod = spec.template?.spec ?? {};
  if (!matches(spec.selector?.matchLabels, spec.template?.metadata?.labels)) {
    fault(where, "the selector does not select the pod template");
  }
  if (pod.securityContext?.runAsNonRoot !== true) fault(where, "pods may run as root");
  if (pod.automountServiceAccountToken !== false) fault(where, "pods get an API token they never use");
  const volumes = new Map((pod.volumes ?? []).map((v) => [v.name, v]));
  for (const c of [...(pod.initContainers ?? []), ...(pod.containers ?? [])]) restricted(where, c);

  const daemon = (pod.containers ?? []).find((c) => (c.command ?? [])[0] === "quorveld");
  if (!daemon) return fault(where, "no container runs quorveld");
  const args = daemon.args ?? [];
  const option = (name) => (args.indexOf(name) >= 0 ? args[args.indexOf(name) + 1] : undefined);
  const dataDir = option("--data-dir");
  const dataMount = (daemon.volumeMounts ?? []).find((m) => m.mountPath === dataDir);
  if (!dataMount) fault(where, "the --data-dir folder is not a mounted volume");
  else if (dataMount.readOnly !== true) fault(where, "the knowledge volume is writable by quorveld");
  const tokenFile = option("--token-file");
  const tokenMount = (daemon.volumeMounts ?? []).find(
    (m) => tokenFile && tokenFile.startsWith(m.mountPath + "/"));
  if (!tokenMount || !volumes.get(tokenMount.name)?.secret) {
    fault(where, "the access token does not come from a Secret volume");
  }
  if ((daemon.env ?? []).some((e) => /token/i.test(e.name) && e.value !== undefined)) {
    fault(where, "an access token is written in the manifest");
  }
  const listen = option("--listen") ?? "";
  const port = Number(listen.slice(listen.lastIndexOf(":") + 1));
  if (!(daemon.ports ?? []).some((p) => p.containerPort === port)) {
    fault(where, `quorveld listens on ${listen}, which no container port names`);
  }
  // Beyond loopback the daemon starts only with TLS of its own or with a proxy in front
  // declared to end it; its own certificate and key come from a Secret, like the token.
  const tlsFiles = [option("--tls-cert"), option("--tls-key")].filter((f) => f !== undefined);
  const loopback = /^(127\.|\[::1\]:|localhost:|unix:)/.test(listen);
  if (!loopback && tlsFiles.length < 2 && !args.includes("--behind-tls-proxy")) {
    fault(where, `quorveld listens on ${listen} without TLS (--tls-cert, --tls-key) or --behind-tls-proxy`);
  }
  for (const file of tlsFiles) {
    const mount = (daemon.volumeMounts ?? []).find((m) => file.startsWith(m.mountPath + "/"));
    if (!mount || !volumes.get(mount.name)?.secret) fault(where, `${file} does not come from a Secret volume`);
  }
  // The probes are plain GETs of the daemon's own port, which answers them without the token:
  // a header in the manifest would publish a credential, and an exec probe would need a client
  // in the image. With the daemon's own TLS they ask over HTTPS.
  for (const [kind, path] of [["readinessProbe", "/readyz"], ["livenessProbe", "/healthz"]]) {
    const get = daemon[kind]?.httpGet;
    if (!get) {
      fault(where, `quorveld's ${kind} is not an httpGet probe`);
      continue;
    }
    if (get.path !== path) fault(where, `quorveld's ${kind} asks ${get.path}, not ${path}`);
    if ((get.httpHeaders ?? []).length > 0) fault(where, `quorveld's ${kind} sends header fields`);
    if (!(daemon.ports ?? []).some((p) => p.containerPort === port && [p.name, port].includes(get.port))) {
      fault(where, `quorveld's ${kind} asks port ${get.port}, not the one it listens on`);
    }
    if ((get.scheme ?? "HTTP") !== (tlsFiles.length === 2 ? "HTTPS" : "HTTP")) {
      fault(where, `quorveld's ${kind} asks over ${get.scheme ?? "HTTP"} a daemon that speaks ${tlsFiles.length === 2 ? "HTTPS" : "HTTP"}`);
    }
  }
  return daemon;
}

function checkService({ where, object }, deployments) {
  const selected = deployments.filter((d) => matches(object.spec?.selector, d.object.spec?.template?.metadata?.labels));
  if (object.spec?.selector === undefined || selected.length === 0) return fault(where, "selects no pods");
  if (object.spec?.sessionAffinity !== "ClientIP") {
    fault(where, "servers live in one replica: clients must stay on it (sessionAffinity ClientIP)");
  }
  for (const d of selected) {
    const ports = (d.object.spec.template.spec.containers ?? []).flatMap((c) => c.ports ?? []);
    for (const p of object.spec.ports ?? []) {
      const target = p.targetPort ?? p.port;
      if (!ports.some((cp) => cp.name === target || cp.containerPort === target)) {
        fault(where, `target port ${target} is not a port of ${d.where}`);
      }
    }
  }
}

const dir = process.argv[2];
if (!dir) {
  console.error("usage: node check_manifests.js DIR");
  process.exit(64);
}
const objects = load(dir);
objects.forEach(validate);
const deployments = objects.filter((o) => o.object.kind === "Deployment");
if (deployments.length === 0) fault(dir, "no Deployment");
deployments.forEach(checkDeployment);
objects.filter((o) => o.object.kind === "Service").forEach((s) => checkService(s, deployments));
for (const o of objects.filter((o) => o.object.kind === "PodDisruptionBudget")) {
  if (!deployments.some((d) => matches(o.object.spec?.selector?.matchLabels, d.object.spec?.template?.metadata?.labels))) {
    fault(o.where, "selects no pods");
  }
}

for (const f of faults) console.error(f);
console.log(`${objects.length} objects checked, ${faults.length} faults`);
process.exit(faults.length === 0 ? 0 : 1);
