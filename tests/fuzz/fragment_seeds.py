#!/usr/bin/env python3
"""Writes the XML fragments that store sources hold into a seed folder for fuzz_xml_differential.

Handlers parse the stored fragments of a knowledge file (interaction classes, detail items,
molecule lists, list entries) with the same reader as requests, so the texts the data actually
holds are the first ones both readers must agree on. Every string value of the JSON sources that
starts with "<" (after white space) is written as it stands, and again inside one element, since
some fields hold a sequence of elements or an open start tag the handler closes. File names are
digests of the contents, so fragments repeated across rows and sources merge.

Usage: fragment_seeds.py OUTPUT_FOLDER SOURCE.json...
"""

import hashlib
import json
import os
import sys


def fragments(value):
    """Every XML-looking string inside a decoded JSON value, depth first."""
    stack = [value]
    while stack:
        item = stack.pop()
        if isinstance(item, str):
            if item.lstrip().startswith("<"):
                yield item
        elif isinstance(item, dict):
            stack.extend(item.values())
        elif isinstance(item, list):
            stack.extend(item)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 64
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    written = set()
    for source in argv[2:]:
        with open(source, encoding="utf-8") as f:
            for text in fragments(json.load(f)):
                raw = text.encode("utf-8")
                for data in (raw, b"<Fragment>" + raw + b"</Fragment>"):
                    name = hashlib.sha1(data).hexdigest()
                    if name in written:
                        continue
                    written.add(name)
                    with open(os.path.join(out, name), "wb") as seed:
                        seed.write(data)
    print(f"fragment_seeds.py: {len(written)} seeds", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
