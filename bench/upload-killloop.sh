#!/usr/bin/env bash
# Kill -9 loop: console runs over a folder of documents are killed with
# SIGKILL at a random moment, again and again, until a run ends by itself;
# then every document must be either still in the folder or at the service
# (none lost), and the ones the service got twice are counted. A document
# is sent twice when a kill falls between the service storing it and the
# run recording the acknowledgement: in the journal, or (an older console
# without one) by the delete. Those whose first answer was already in the
# log when the kill came are counted apart: the journal is written before
# the answer is logged, so with it there are none.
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
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && { wait "$service_pid" 2>/dev/null || true; }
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

kills=0 total=0 lost=0 twice=0 after=0 runs=0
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
  # Every document of the round: still in the folder, or received (how
  # often); and of those sent twice, how many had their first answer in the
  # log already (the kill fell after the answer, before the delete).
  python3 - "$work/store/received.jsonl" "$folder" "r$round-" "$docs" "$work/app/logs/uploader.LOG" > "$work/count" <<'PY'
import json, os, sys
index, folder, prefix, docs, log = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
seen = {}
for line in open(index):
    name = json.loads(line)["bodyPrefix"].split('"OriginalFilename": "')[1].split('"')[0]
    if name.startswith(prefix):
        seen[name] = seen.get(name, 0) + 1
left = set(os.listdir(folder))
width = len(str(docs))
lost = sum(1 for i in range(1, docs + 1) if f"{prefix}{i:0{width}d}.pdf" not in seen and f"{prefix}{i:0{width}d}.pdf" not in left)
answers, current = {}, None
for line in open(log, encoding="utf-8", errors="replace"):
    if '"gefunden: ' in line:
        current = line.rsplit("/", 1)[1].split('"')[0]
    elif current and '"message":"ok"' in line:
        answers[current] = answers.get(current, 0) + 1
        current = None
twice = [n for n, k in seen.items() if k > 1]
print(lost, sum(seen[n] - 1 for n in twice), sum(1 for n in twice if answers.get(n, 0) > 1))
PY
  read -r round_lost round_twice round_after < "$work/count"
  lost=$((lost + round_lost))
  twice=$((twice + round_twice))
  after=$((after + round_after))
  printf 'round %d: %d documents, %d kills so far, lost %d, sent twice %d (%d after the answer was logged)\n' \
    "$round" "$docs" "$kills" "$round_lost" "$round_twice" "$round_after"
done
seconds=$(( $(date +%s) - start ))
printf '%s: %d kills over %d documents (%d runs, %d s): lost %d, sent twice %d (%.1f%% of kills), of which %d after the answer was logged\n' \
  "$console" "$kills" "$total" "$runs" "$seconds" "$lost" "$twice" "$(python3 -c "print(100 * $twice / max($kills, 1))")" "$after"
[ "$lost" -eq 0 ]
