#!/usr/bin/env bash
# Makes the certificates the local stand-in of the service runs with:
#   DIR/ca.crt, ca.key                 test CA
#   DIR/server.crt, server.key         localhost / 127.0.0.1 / ::1, signed by the test CA
#   DIR/bundle.crt                     the system's trusted bundle plus the test CA
#   DIR/unknown-ca.crt, unknown-ca.key a second CA that nothing trusts
#   DIR/unknown-server.crt, .key       localhost, signed by that second CA
# Keys are EC P-256: quick to make, and every TLS stack here takes them.
# usage: make_ca.sh DIR
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 DIR" >&2; exit 2; }
dir=$1
system_bundle=/etc/ssl/certs/ca-certificates.crt
[[ -f $system_bundle ]] || { echo "make_ca.sh: $system_bundle missing (package ca-certificates)" >&2; exit 1; }
mkdir -p "$dir"
umask 077

# Each run names its CAs afresh, so no client can mix up two runs' certificates.
run_id="$(date -u +%Y%m%dT%H%M%SZ)-$$"
days=30

make_ca() { # name cn
  openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 \
    -keyout "$dir/$1.key" -out "$dir/$1.crt" -days "$days" -subj "/O=autoposter tests/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE,pathlen:0" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -addext "subjectKeyIdentifier=hash" 2>/dev/null
}

make_server() { # name ca
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 \
    -keyout "$dir/$1.key" -out "$dir/$1.csr" -subj "/O=autoposter tests/CN=localhost" 2>/dev/null
  cat >"$dir/$1.ext" <<EXT
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1, IP:::1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EXT
  openssl x509 -req -sha256 -in "$dir/$1.csr" -CA "$dir/$2.crt" -CAkey "$dir/$2.key" \
    -set_serial "0x$(openssl rand -hex 16)" -days "$days" -extfile "$dir/$1.ext" \
    -out "$dir/$1.crt" 2>/dev/null
  rm -f "$dir/$1.csr" "$dir/$1.ext"
  openssl verify -CAfile "$dir/$2.crt" "$dir/$1.crt" >/dev/null
}

make_ca ca "test CA $run_id"
make_server server ca
make_ca unknown-ca "untrusted CA $run_id"
make_server unknown-server unknown-ca

cat "$system_bundle" "$dir/ca.crt" >"$dir/bundle.crt"
# The bundle is bind-mounted over the system's file, which every user reads.
chmod 644 "$dir/bundle.crt" "$dir"/*.crt
