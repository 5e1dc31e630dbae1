#!/usr/bin/env bash
# Kill -9 loop: console runs over a folder of documents are killed with
# SIGKILL at a random moment, again and again, until a run ends by itself;
# then every document must be either still in the folder or at the service
# (none lost), and the ones the service got twice are counted. A document
# is sent twice when a kill falls between the service storing it and the
# run recording the acknowledgement (before the journal: the delete).
#
#   bench/upload-killloop.sh
#   ROUNDS=5 DOCS=1000 SIZE_KB=20 KILL_MIN_MS=100 KILL_MAX_MS=800
#   CONSOLE=/other/build/app/QDXAPIClientConsole   measures another build's console
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target QDXAPIClientConsole qdx-testservice qdx-settings >/dev/null
console=${CONSOLE:-$build/app/QDXAPIClientConsole}
rounds=${ROUNDS:-5}
docs=${DOCS:-1000}
size_kb=${SIZE_KB:-20}
kill_min=${KILL_MIN_MS:-100}
kill_max=${KILL_MAX_MS:-800}
work=$(mktemp -d /tmp/qdx-killloop-XXXXXX)
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
"$root/scripts/make-test-certs.sh" "$work/certs"
"$build/bin/qdx-testservice" --cert "$work/certs/server.pem" --key "$work/certs/server.key" \
  --store "$work/store" --accept-default-key --port 0 --port-file "$work/port" >/dev/null 2>&1 &
service_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
mkdir -p "$work/app"
cp "$console" "$work/app/QDXAPIClientConsole"
# Ruhezeit 0: the documents are written a moment before the first run.
"$build/bin/qdx-settings" --app-dir "$work/app" --bkey firma-4711 --host "127.0.0.1:$(cat "$work/port")" \
  --ca-file "$work/certs/ca.pem" --ruhezeit 0

kills=0 total=0 lost=0 twice=0 runs=0
start=$(date +%s)
for round in $(seq 1 "$rounds"); do
  folder=$work/docs-$round
  mkdir -p "$folder"
  head -c $((size_kb * 1024)) /dev/urandom > "$work/body"
  for i in $(seq -w 1 "$docs"); do { printf '%%PDF r%s-%s\n' "$round" "$i"; cat "$work/body"; } > "$folder/r$round-$i.pdf"; done
  total=$((total + docs))
  while :; do
    ms=$((kill_min + RANDOM % (kill_max - kill_min + 1)))
    runs=$((runs + 1))
    if timeout -s KILL "$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))" \
        "$work/app/QDXAPIClientConsole" -p "$folder" > /dev/null 2>&1; then
      break
    fi
    kills=$((kills + 1))
  done
  # Every document of the round: still in the folder, or received (how often).
  python3 - "$work/store/received.jsonl" "$folder" "r$round-" "$docs" > "$work/count" <<'PY'
import json, os, sys
index, folder, prefix, docs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
seen = {}
for line in open(index):
    name = json.loads(line)["bodyPrefix"].split('"OriginalFilename": "')[1].split('"')[0]
    if name.startswith(prefix):
        seen[name] = seen.get(name, 0) + 1
left = set(os.listdir(folder))
lost = sum(1 for i in range(1, docs + 1)
           for name in [f"{prefix}{i:0{len(str(docs))}d}.pdf"] if name not in seen and name not in left)
print(lost, sum(n - 1 for n in seen.values()))
PY
  read -r round_lost round_twice < "$work/count"
  lost=$((lost + round_lost))
  twice=$((twice + round_twice))
  printf 'round %d: %d documents, %d kills so far, lost %d, sent twice %d\n' "$round" "$docs" "$kills" "$round_lost" "$round_twice"
done
seconds=$(( $(date +%s) - start ))
printf '%s: %d kills over %d documents (%d runs, %d s): lost %d, sent twice %d (%.1f%% of kills)\n' \
  "$console" "$kills" "$total" "$runs" "$seconds" "$lost" "$twice" "$(python3 -c "print(100 * $twice / max($kills, 1))")"
[ "$lost" -eq 0 ]
