#!/usr/bin/env bash
# Makes the certificates for the test service in OUTDIR:
#   ca.pem/ca.key                 a fresh test CA (the one the client is told to trust)
#   server.pem/server.key         for 127.0.0.1 and localhost, signed by that CA
#   wronghost.pem/wronghost.key   signed by that CA, but for another host name
#   rogue-server.pem/.key         for 127.0.0.1, signed by a CA nobody trusts
set -euo pipefail
out=${1:?usage: make-test-certs.sh OUTDIR}
mkdir -p "$out"
cd "$out"
[ -s server.pem ] && [ -s rogue-server.pem ] && [ -s wronghost.pem ] && exit 0

make_ca() { # name subject
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 \
    -subj "/CN=$2" -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$1.key" -out "$1.pem" 2>/dev/null
}
make_leaf() { # name ca san
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$1" \
    -keyout "$1.key" -out "$1.csr" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 30 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}
make_ca ca "QDX Test CA"
make_ca rogue-ca "Unknown CA"
make_leaf server ca "IP:127.0.0.1,DNS:localhost"
make_leaf wronghost ca "DNS:wrong.example"
make_leaf rogue-server rogue-ca "IP:127.0.0.1,DNS:localhost"
