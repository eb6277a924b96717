#!/bin/sh
# Makes a throw-away certificate authority and a server certificate it signed, for serving
# quorveld over TLS on this machine in tests and benchmarks:
#
#   make_test_certificate.sh DIR [KIND]
#
# writes DIR/ca.pem (the authority's certificate, for the client's trust: curl --cacert, Node's
# `ca`), DIR/server.pem and DIR/server.key (for quorveld --tls-cert and --tls-key; the server's
# name is localhost and 127.0.0.1 and ::1), and DIR/other.key (a key that belongs to no
# certificate). KIND is ec (ECDSA P-256, the default) or rsa (RSA 2048). Valid for 2 days; never
# use these files beyond a test.
set -eu
dir=$1 kind=${2:-ec}
mkdir -p "$dir"
case $kind in
  ec) newkey() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; } ;;
  rsa) newkey() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null; } ;;
  *) echo "make_test_certificate.sh: KIND is ec or rsa" >&2; exit 64 ;;
esac
newkey "$dir/ca.key"
newkey "$dir/server.key"
newkey "$dir/other.key"
openssl req -x509 -new -key "$dir/ca.key" -days 2 -subj "/CN=quorvel test authority" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out "$dir/ca.pem" 2>/dev/null
openssl req -new -key "$dir/server.key" -subj "/CN=localhost" -out "$dir/server.csr" 2>/dev/null
printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
  "extendedKeyUsage=serverAuth" "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1" \
  >"$dir/server.ext"
openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
  -days 2 -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null
rm -f "$dir/server.csr" "$dir/server.ext" "$dir/ca.srl" "$dir/ca.key"
chmod 600 "$dir/server.key" "$dir/other.key"
