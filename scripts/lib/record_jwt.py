#!/usr/bin/env python3
"""Plays a health record's part in the CDS Hooks worked example: publishes the public half of an
RSA key as a JWK Set and signs the short-lived RS384 tokens a record sends with each call.

The signatures are made by the openssl command; this script only lays out the JSON and the
base64url text around them.

  record_jwt.py jwks KEY.pem KID                 the JWK Set of KEY's public key, on stdout
  record_jwt.py token KEY.pem KID ISS AUD        a token for one call (5 minutes, fresh jti)
"""
import base64
import json
import subprocess
import sys
import time
import uuid


def b64url(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def modulus(key: str) -> bytes:
    out = subprocess.run(["openssl", "rsa", "-in", key, "-noout", "-modulus"], check=True,
                         capture_output=True, text=True).stdout.strip()
    return bytes.fromhex(out.split("=", 1)[1])


def jwks(key: str, kid: str) -> dict:
    return {"keys": [{"kty": "RSA", "use": "sig", "alg": "RS384", "kid": kid,
                      "n": b64url(modulus(key)), "e": "AQAB"}]}


def token(key: str, kid: str, iss: str, aud: str) -> str:
    now = int(time.time())
    header = {"alg": "RS384", "typ": "JWT", "kid": kid}
    claims = {"iss": iss, "sub": iss, "aud": aud, "iat": now, "exp": now + 300,
              "jti": str(uuid.uuid4())}
    signing_input = (b64url(json.dumps(header).encode()) + "." +
                     b64url(json.dumps(claims).encode()))
    signature = subprocess.run(["openssl", "dgst", "-sha384", "-sign", key],
                               input=signing_input.encode(), check=True,
                               capture_output=True).stdout
    return signing_input + "." + b64url(signature)


def main(argv: list[str]) -> int:
    if len(argv) == 4 and argv[1] == "jwks":
        print(json.dumps(jwks(argv[2], argv[3])))
    elif len(argv) == 6 and argv[1] == "token":
        print(token(*argv[2:6]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
