#!/usr/bin/env python3
"""Writes every request text the repository holds into a seed folder for fuzz_request_path.

Sources: the request files (*.xml) under data/ and tests/, the requests quoted in README.md, and
the string literals of the C++ tests that hold a "<Request" (adjacent literals joined, so a
request split over lines is whole; one built around variables gives its pieces, which are still
good seeds). Each text is written as it stands, which the fuzzer answers with RequestXML on the
demo store, and again behind the selector bytes that send it to the other engines and calls (see
tests/fuzz/request_path_check.h). File names are digests of the contents, so duplicates merge.

Usage: request_seeds.py REPOSITORY OUTPUT_FOLDER
"""

import hashlib
import os
import re
import sys

# Selector bytes: the demo store with its customizing file, with a privilege table, the example
# store (all RequestXML), and RequestBINARY on the demo store for image requests.
XML_SELECTORS = (b"\x02", b"\x04", b"\x06")
IMAGE_SELECTOR = b"\x01"

LITERAL = re.compile(r'R"\((.*?)\)"|"((?:[^"\\\n]|\\.)*)"', re.S)
ESCAPES = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\", "'": "'", "0": "\0"}


def unescape(body):
    """A C++ ordinary literal's text, for the escapes tests use."""
    out = bytearray()
    i = 0
    raw = body.encode("utf-8")
    while i < len(raw):
        c = raw[i:i + 1]
        if c != b"\\" or i + 1 == len(raw):
            out += c
            i += 1
            continue
        e = chr(raw[i + 1])
        if e == "x":
            digits = re.match(rb"[0-9a-fA-F]{1,2}", raw[i + 2:])
            if digits:
                out.append(int(digits.group(0), 16))
                i += 2 + len(digits.group(0))
                continue
        out += ESCAPES.get(e, e).encode("utf-8")
        i += 2
    return bytes(out)


def literal_runs(source):
    """Adjacent string literals of a C++ source, joined."""
    runs, current, last_end = [], None, None
    for m in LITERAL.finditer(source):
        text = m.group(1).encode("utf-8") if m.group(1) is not None else unescape(m.group(2))
        if current is not None and source[last_end:m.start()].strip() == "":
            current += text
        else:
            if current is not None:
                runs.append(current)
            current = text
        last_end = m.end()
    if current is not None:
        runs.append(current)
    return runs


def requests_in_readme(text):
    return [m.encode("utf-8") for m in re.findall(r"<Request>.*?</Request>", text, re.S)]


def main():
    repository, output = sys.argv[1], sys.argv[2]
    os.makedirs(output, exist_ok=True)
    seeds = []
    for top in ("data", "tests"):
        for folder, _, files in os.walk(os.path.join(repository, top)):
            for name in sorted(files):
                path = os.path.join(folder, name)
                if name.endswith(".xml"):
                    with open(path, "rb") as f:
                        seeds.append(f.read())
                elif top == "tests" and name.endswith((".cpp", ".h")):
                    with open(path, encoding="utf-8", errors="replace") as f:
                        seeds += [r for r in literal_runs(f.read()) if b"<Request" in r]
    readme = os.path.join(repository, "README.md")
    if os.path.exists(readme):
        with open(readme, encoding="utf-8") as f:
            seeds += requests_in_readme(f.read())

    written = 0
    for seed in seeds:
        if not seed:
            continue
        variants = [seed] + [s + seed for s in XML_SELECTORS]
        if b"<Image" in seed:
            variants.append(IMAGE_SELECTOR + seed)
        for v in variants:
            path = os.path.join(output, hashlib.sha1(v).hexdigest())
            if not os.path.exists(path):
                with open(path, "wb") as f:
                    f.write(v)
                written += 1
    print(f"request seeds: {written} inputs from {len(seeds)} request texts", file=sys.stderr)


if __name__ == "__main__":
    main()
