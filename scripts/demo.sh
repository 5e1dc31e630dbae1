#!/usr/bin/env bash
# The main job end to end: starts the bundled HTTPS test service on loopback
# with a fresh CA, sets up an application folder whose settings point at it,
# runs "QDXAPIClientConsole -p <folder>" on a sample folder and shows what
# the service received.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" >/dev/null
build=${BUILD_DIR:-$root/build}
demo=$build/demo
shared=$root/../shared/einvoice

rm -rf "$demo"
mkdir -p "$demo/app" "$demo/Belege" "$demo/received"
"$root/scripts/make-test-certs.sh" "$demo/certs"
cp "$build/app/QDXAPIClientConsole" "$demo/app/"

# The sample folder: invoices when the shared examples are at hand, a small
# PDF of our own with an umlaut in its name, and a file that is not sent.
if [ -d "$shared" ]; then
  find "$shared/hybrids" -name '*.pdf' | sort | head -n 2 | while read -r f; do cp "$f" "$demo/Belege/"; done
  cp "$shared/examples/en16931/cii/CII_example1.xml" "$demo/Belege/" 2>/dev/null || true
  cp "$shared/examples/en16931/ubl/ubl-tc434-example1.xml" "$demo/Belege/" 2>/dev/null || true
fi
printf '%%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%%%EOF\n' \
  > "$demo/Belege/Beleg März 2024.pdf"
echo "bleibt liegen" > "$demo/Belege/notiz.txt"
chmod u+w "$demo/Belege"/*
cp -r "$demo/Belege" "$demo/Belege.original"

"$build/bin/qdx-testservice" --cert "$demo/certs/server.pem" --key "$demo/certs/server.key" \
  --store "$demo/received" --accept-default-key --identifier firma-4711 \
  --port 0 --port-file "$demo/port" >/dev/null 2>"$demo/service.log" &
service=$!
trap 'kill $service 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$demo/port" ] && break; sleep 0.05; done
port=$(cat "$demo/port")

# The sample files were copied a moment ago: without "Ruhezeit 0" the run
# would leave them for the next one, as documents perhaps still being written.
"$build/bin/qdx-settings" --app-dir "$demo/app" --bkey firma-4711 --bezeichnung "Demo" \
  --folder "$demo/Belege" --host "127.0.0.1:$port" --ca-file "$demo/certs/ca.pem" --ruhezeit 0

echo "== Test service on https://127.0.0.1:$port (CA $demo/certs/ca.pem)"
echo "== $demo/app/QDXAPIClientConsole -p \"$demo/Belege\""
"$demo/app/QDXAPIClientConsole" -p "$demo/Belege"
echo
echo "== Left in the folder:"
ls -A "$demo/Belege"
echo "== Received by the service (byte-identical to the originals?):"
for stored in "$demo/received"/*; do
  [ "$(basename "$stored")" = received.jsonl ] && continue
  match="DIFFERS from every original"
  for orig in "$demo/Belege.original"/*; do
    if cmp -s "$orig" "$stored"; then match="identical to \"$(basename "$orig")\""; break; fi
  done
  printf '  %-40s %8s bytes  %s\n' "$(basename "$stored")" "$(stat -c %s "$stored")" "$match"
done
echo "== Log $demo/app/logs/uploader.LOG:"
cat "$demo/app/logs/uploader.LOG"
