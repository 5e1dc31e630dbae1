#!/usr/bin/env bash
# Makes the certificates for the test service in OUTDIR:
#   ca.pem/ca.key                 a fresh test CA (the one the client is told to trust)
#   server.pem/server.key         for 127.0.0.1 and localhost, signed by that CA
#   wronghost.pem/wronghost.key   signed by that CA, but for another host name
#   rogue-server.pem/.key         for 127.0.0.1, signed by a CA nobody trusts
#   expired.pem/expired.key       for 127.0.0.1, signed by the test CA, valid only in January 2020
set -euo pipefail
out=${1:?usage: make-test-certs.sh OUTDIR}
mkdir -p "$out"
cd "$out"
[ -s server.pem ] && [ -s rogue-server.pem ] && [ -s wronghost.pem ] && [ -s expired.pem ] && exit 0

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
# A certificate whose time is over: "openssl x509" only signs from now on,
# "openssl ca" takes explicit dates.
make_expired() { # name ca san
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$1" \
    -keyout "$1.key" -out "$1.csr" 2>/dev/null
  rm -rf "$1.db" && mkdir "$1.db" && : > "$1.db/index.txt" && echo 01 > "$1.db/serial"
  cat > "$1.cnf" <<CNF
[ca]
default_ca = signer
[signer]
database = $1.db/index.txt
serial = $1.db/serial
new_certs_dir = $1.db
default_md = sha256
policy = any
x509_extensions = leaf
[any]
commonName = supplied
[leaf]
subjectAltName = $3
basicConstraints = CA:FALSE
extendedKeyUsage = serverAuth
CNF
  openssl ca -batch -config "$1.cnf" -cert "$2.pem" -keyfile "$2.key" -in "$1.csr" -out "$1.pem" -notext \
    -startdate 20200101000000Z -enddate 20200201000000Z 2>/dev/null
  rm -rf "$1.csr" "$1.cnf" "$1.db"
}
make_ca ca "QDX Test CA"
make_ca rogue-ca "Unknown CA"
make_leaf server ca "IP:127.0.0.1,DNS:localhost"
make_leaf wronghost ca "DNS:wrong.example"
make_leaf rogue-server rogue-ca "IP:127.0.0.1,DNS:localhost"
make_expired expired ca "IP:127.0.0.1,DNS:localhost"
