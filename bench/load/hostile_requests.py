#!/usr/bin/env python3
"""Well-formed requests that ask for as much work as a client can, sent to quorveld.

Each row is a request (or a burst of them) that once took seconds to minutes of CPU, gigabytes of
memory or of disk: the attack, the size that hurt, and what the daemon does now. For every row the
script prints the status, the time to the answer, the answer's size and the daemon's peak resident
memory during the row (its high-water mark is reset before each row), and fails when any row takes
longer than the request timeout plus a second or when the daemon's peak passes 512 MiB.

    bench/load/hostile_requests.py [BUILD_DIR]      (default: build)

It starts its own quorveld on a free loopback port with the default settings (request timeout 30 s,
CDS Hooks and the workbench on, feedback kept in a temporary SQLite file), makes a synthetic store
of 20,000 products for the rows that need a large catalogue, and removes everything at the end.
Standard library only; bounded in count and time; talks to 127.0.0.1 only.
"""

import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import uuid

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
QUORVELD = os.path.join(BUILD, "src/host/quorveld")
STORE_TOOL = os.path.join(BUILD, "tools/store/quorvel-store")
DEMO = os.path.join(BUILD, "data/demo.qvs")
DEMO_SOURCE = os.path.join(BUILD, "data/demo-src/demo.json")
TIMEOUT = 30  # the daemon's default request timeout, in seconds
MEMORY_LIMIT = 512 << 20


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Daemon:
    def __init__(self, args, data_dir):
        self.port = free_port()
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [QUORVELD, "--listen", f"127.0.0.1:{self.port}", "--quiet", "--data-dir", data_dir]
            + args, stderr=self.log)
        for _ in range(200):
            try:
                self.call("GET", "/healthz")
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("quorveld did not start")

    def call(self, method, path, body=b"", headers=None, timeout=TIMEOUT + 30):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        connection.request(method, path, body=body, headers=headers or {})
        answer = connection.getresponse()
        data = answer.read()
        connection.close()
        return answer.status, data

    def reset_peak(self):
        with open(f"/proc/{self.process.pid}/clear_refs", "w") as f:
            f.write("5")

    def peak(self):
        with open(f"/proc/{self.process.pid}/status") as f:
            return int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1)) * 1024

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=TIMEOUT + 10)


def server_on(daemon, data):
    status, body = daemon.call("POST", "/creators")
    creator = json.loads(body)["creator"]
    init = f'<Initialize><DataFile path="{data}"/></Initialize>'.encode()
    status, body = daemon.call("POST", f"/creators/{creator}/servers", init)
    guid = json.loads(body)["guid"]
    return f"/creators/{creator}/servers/{guid}"


def products(source, count):
    with open(source) as f:
        found = sorted(set(re.findall(r'"ProdRef": "(\{[^"]+\})"', f.read())))
    return (found * (count // max(1, len(found)) + 1))[:count]


def guid(n):
    return "{%08X-0000-0000-0000-%012X}" % (0x0C000000, n)


def interaction(items, inner=""):
    return ("<Request><Interaction><Prescribing>" + "".join(items) + "</Prescribing>" + inner
            + "</Interaction></Request>").encode()


MAX_BODY = 1 << 20  # the daemon's default body limit


def largest(build, n):
    """The body of the largest size up to n that stays within the body limit, and that size."""
    while True:
        body = build(n)
        if len(body) < MAX_BODY:
            return body, n
        n = n * 9 // 10


def rows(demo_products):
    def items(n):
        return (f'<Product reference="{p}"/>' for p in demo_products[:n])

    def with_codes(n_items, n_codes):
        codes = "".join(f'<HealthIssueCode code="K25" codeType="ICD10" name="n{i}"/>'
                        for i in range(n_codes))
        return interaction(items(n_items), f"<HealthIssueCodes>{codes}</HealthIssueCodes>")

    def with_routes(n_items, n_routes):
        routes = "".join(f'<RouteOfAdministration reference="{guid(i)}"/>'
                         for i in range(n_routes))
        return interaction(f'<Product reference="{p}">{routes}</Product>'
                           for p in demo_products[:n_items])

    def company_filters(copies):
        company = '<Company reference="{0B000000-0000-0000-0000-000000000001}"/>'
        return ("<Request><List><Product><ByName>%</ByName></Product><Select><Filter>"
                + company * copies + "</Filter></Select></List></Request>").encode()

    def drug_codes(n):
        return ("<Request><Content>" + '<DrugCode reference="B01AA03"/>' * n
                + "</Content></Request>").encode()

    cycling = products(DEMO_SOURCE, 40)
    yield ("1 one element with 100,000 attributes", "xml",
           ("<Request " + " ".join(f'a{i}=""' for i in range(100000))
            + "><SysAdmin><Tables/></SysAdmin></Request>").encode())
    body, n = largest(lambda n: ("<Request " + " ".join(f'xmlns:p{i}="u"' for i in range(n))
                                 + "><SysAdmin><Tables/></SysAdmin></Request>").encode(), 100000)
    yield (f"1 {n:,} xmlns declarations", "xml", body)
    yield ("2 Interaction, 3,000 items over 40 products", "xml",
           interaction(f'<Product reference="{p}"/>' for p in cycling * 75))
    yield ("3 1,400 items x 1,400 HealthIssueCode names", "xml", with_codes(1400, 1400))
    yield ("4 2 items x 2,000 routes", "xml", with_routes(2, 2000))
    yield ("5 List, Filter/Company x 80 (20k store)", "big", company_filters(80))
    yield ("6 List ByName '%' x 1 MiB then 'x' (20k store)", "big",
           ("<Request><List><Product><ByName>" + "%" * ((1 << 20) - 100)
            + "x</ByName></Product></List></Request>").encode())
    # The dearest requests the default limits still admit.
    yield ("2 at the limit: 300 items over 40 products", "xml",
           interaction(f'<Product reference="{p}"/>' for p in (cycling * 8)[:300]))
    yield ("3 at the limit: 300 items x 500 HealthIssueCode names", "xml", with_codes(300, 500))
    yield ("4 at the limit: 300 items x 32 routes", "xml", with_routes(300, 32))
    yield ("5 at the limit: Filter/Company x 64 (20k store)", "big", company_filters(64))
    yield ("8 at the limit: one DrugCode x 1,000", "xml", drug_codes(1000))
    body, n = largest(drug_codes, 40000)
    yield (f"8 Content, one DrugCode x {n:,}", "xml", body)


def cds_call(hook, drafts, conditions=(), allergies=(), selections=None):
    def bundle(entries):
        return {"resourceType": "Bundle", "type": "searchset",
                "entry": [{"resource": r} for r in entries]}
    context = {"userId": "Practitioner/x", "patientId": "p", "draftOrders": {
        "resourceType": "Bundle", "type": "collection", "entry": [{"resource": d} for d in drafts]}}
    if selections is not None:
        context["selections"] = selections
    call = {"hook": hook, "hookInstance": str(uuid.uuid4()), "context": context, "prefetch": {
        "patient": {"resourceType": "Patient", "id": "p", "gender": "female",
                    "birthDate": "1980-01-01"},
        "conditions": bundle(conditions), "allergies": bundle(allergies), "medications": None,
        "statements": None, "weight": None, "height": None, "pregnancy": None,
        "gestationalAge": None, "breastfeeding": None}}
    return json.dumps(call).encode()


def draft(i, code="B01AA03"):
    return {"resourceType": "MedicationRequest", "id": f"d{i}", "status": "draft",
            "intent": "order", "subject": {"reference": "Patient/p"},
            "medicationCodeableConcept": {"coding": [
                {"system": "http://www.whocc.no/atc", "code": code}]}}


def cds_rows():
    def conditions_call(n):
        conditions = [{"resourceType": "Condition", "id": f"c{i}", "clinicalStatus": {"coding": [
            {"system": "http://terminology.hl7.org/CodeSystem/condition-clinical",
             "code": "active"}]},
            "code": {"coding": [{"system": "http://hl7.org/fhir/sid/icd-10", "code": "K25",
                                 "display": f"Ulcer {i}"}]}} for i in range(n)]
        return cds_call("order-sign", [draft(i) for i in range(n)], conditions)

    body, n = largest(conditions_call, 1000)
    yield (f"3 CDS: {n:,} drafts x {n:,} Conditions", "cds-demo", body)
    allergies = [{"resourceType": "AllergyIntolerance", "id": f"a{i}", "clinicalStatus": {
        "coding": [{"system":
                    "http://terminology.hl7.org/CodeSystem/allergyintolerance-clinical",
                    "code": "active"}]},
        "code": {"coding": [{"system": "http://www.whocc.no/atc", "code": "J"}]}}
        for i in range(2000)]
    yield ("7 CDS: 2,000 allergies coded 'J' (20k store)", "cds-big",
           cds_call("order-sign", [draft(0, "J01CA04")], allergies=allergies))
    body, n = largest(lambda n: cds_call("order-select", [draft(i) for i in range(n)],
                                         selections=[f"MedicationRequest/d{i}"
                                                     for i in range(n)]), 20000)
    yield (f"10 order-select, {n:,} selections x {n:,} drafts", "cds-demo", body)


def main():
    work = tempfile.mkdtemp(prefix="quorvel-hostile-")
    results = []
    try:
        big = os.path.join(work, "big.qvs")
        subprocess.run([STORE_TOOL, "synth", "--like", DEMO_SOURCE, "--products", "20000",
                        "-o", big], check=True, stdout=subprocess.DEVNULL)
        shutil.copy(DEMO, os.path.join(work, "demo.qvs"))
        demo = os.path.join(work, "demo.qvs")
        feedback = os.path.join(work, "feedback.sqlite")
        links = os.path.join(work, "links")
        os.mkdir(links)
        daemons = {
            # The feedback store's cap is lowered from its default of 1 GiB so that a 20 s flood
            # reaches it.
            "demo": Daemon(["--workbench", "--cds-data", demo, "--cds-feedback", feedback,
                            "--cds-feedback-max-bytes", str(64 << 20)], work),
            "big": Daemon(["--cds-data", big], work),
        }
        demo_products = products(DEMO_SOURCE, 1400)
        servers = {"xml": (daemons["demo"], server_on(daemons["demo"], demo)),
                   "big": (daemons["big"], server_on(daemons["big"], big))}

        def run(name, daemon, method, path, body, headers=None):
            daemon.reset_peak()
            start = time.monotonic()
            try:
                status, answer = daemon.call(method, path, body, headers)
            except (OSError, http.client.HTTPException) as e:
                status, answer = f"failed ({type(e).__name__})", b""
            seconds = time.monotonic() - start
            results.append((name, status, seconds, len(answer), daemon.peak()))

        for name, where, body in rows(demo_products):
            daemon, server = servers[where]
            run(name, daemon, "POST", server + "/xml", body)
        for name, where, body in cds_rows():
            daemon = daemons["demo" if where == "cds-demo" else "big"]
            hook = "quorvel-order-select" if b'"order-select"' in body[:40] else "quorvel-order-sign"
            run(name, daemon, "POST", f"/cds-services/{hook}", body,
                {"Content-Type": "application/json"})

        # 9: four clients sending 1 MiB feedback calls for 20 s.
        daemon = daemons["demo"]
        def feedback_body():
            entries = [{"card": str(uuid.uuid4()), "outcome": "overridden",
                        "outcomeTimestamp": "2026-12-13T10:00:00Z",
                        "overrideReason": {"reason": {"code": "x", "display": "y" * 1000}}}
                       for _ in range(100)]
            return json.dumps({"feedback": entries}).encode()

        statuses = {}
        stop_at = time.monotonic() + 20
        daemon.reset_peak()

        def client():
            while time.monotonic() < stop_at:
                try:
                    status, _ = daemon.call("POST", "/cds-services/quorvel-order-sign/feedback",
                                            feedback_body(), {"Content-Type": "application/json"})
                except OSError:
                    status = "failed"
                statuses[status] = statuses.get(status, 0) + 1

        threads = [threading.Thread(target=client) for _ in range(4)]
        start = time.monotonic()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        size = sum(os.path.getsize(p) for p in (feedback, feedback + "-wal")
                   if os.path.exists(p))
        results.append((f"9 feedback, 4 clients x 100 entries for 20 s {statuses}",
                        "-", time.monotonic() - start, size, daemon.peak()))

        # 12: the workbench's file listing with 40,000 links leading out of the data folder.
        for i in range(40000):
            os.symlink("/etc/hostname", os.path.join(links, f"l{i}.qvs"))
        run("12 workbench listing, 40,000 links out", daemon, "GET", "/workbench/files", b"")

        for d in daemons.values():
            d.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"{'row':58} {'status':>8} {'seconds':>8} {'answer':>12} {'peak RSS':>10}")
    failed = False
    for name, status, seconds, size, peak in results:
        print(f"{name:58} {str(status):>8} {seconds:8.2f} {size:12,d} {peak / 2**20:8.0f} MiB")
        if seconds > TIMEOUT + 1 or peak > MEMORY_LIMIT or not (isinstance(status, int)
                                                                or status == "-"):
            failed = True
    print("FAILED: a row passed the time or memory bound" if failed else "every row within bounds")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
