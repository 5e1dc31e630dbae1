#!/usr/bin/env bash
# Hostile folders and a bad network: time and peak memory of one console run
# per case against the HTTPS test service, and what became of the documents.
#
#   bench/upload-faults.sh [CASE ...]        all cases when none is named
#   CONSOLE=/other/build/app/QDXAPIClientConsole bench/upload-faults.sh
#       measures another build's console (the test service stays this one's)
#   HUGE_MB=256 (size of the huge answers), TRICKLE_S=30, LIMIT_S=60 (a run
#   still going after this is stopped and reported as "hung")
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
WITH_BENCH_TOOLS=1 "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target QDXAPIClientConsole qdx-testservice qdx-settings >/dev/null
console=${CONSOLE:-$build/app/QDXAPIClientConsole}
huge_mb=${HUGE_MB:-256}
trickle_s=${TRICKLE_S:-30}
limit_s=${LIMIT_S:-60}
work=$(mktemp -d /tmp/qdx-faults-XXXXXX)
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && { wait "$service_pid" 2>/dev/null || true; }
  chmod -R u+rwX "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
"$root/scripts/make-test-certs.sh" "$work/certs"

# start_service ARGS...: the test service on a free port, sets $port.
start_service() {
  rm -rf "$work/store" "$work/port"
  "$build/bin/qdx-testservice" --cert "$work/certs/server.pem" --key "$work/certs/server.key" \
    --store "$work/store" --accept-default-key --port-file "$work/port" "$@" >/dev/null 2>"$work/service.log" &
  service_pid=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
  port=$(cat "$work/port")
}
stop_service() { kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null || true; service_pid=""; }

# new_app [TIMEOUT]: a fresh application folder and an empty document folder.
new_app() {
  chmod -R u+rwX "$work/app" "$work/docs" 2>/dev/null || true
  rm -rf "$work/app" "$work/docs" "$work/outside"
  mkdir -p "$work/app" "$work/docs" "$work/outside"
  cp "$console" "$work/app/"
  "$build/bin/qdx-settings" --app-dir "$work/app" --bkey firma-4711 --host "127.0.0.1:$port" \
    --ca-file "$work/certs/ca.pem" --ruhezeit 0 ${1:+--timeout "$1"}
}

# run_console [OUT]: one timed run; sets $seconds, $peak_mb, $hung.
run_console() {
  local out=${1:-$work/out.txt}
  hung=no
  /usr/bin/time -f '%e %M' -o "$work/time.txt" \
    timeout -s KILL "$limit_s" "$work/app/QDXAPIClientConsole" -p "$work/docs" > "$out" 2>&1 || hung=yes
  read -r seconds peak_kb < <(tail -n 1 "$work/time.txt")
  peak_mb=$((peak_kb / 1024))
}

received() { [ -f "$work/store/received.jsonl" ] && wc -l < "$work/store/received.jsonl" || echo 0; }
exists() { [ -e "$1" ] || [ -L "$1" ] && echo kept || echo deleted; }
report() { printf '%-14s %8s s %6s MB  hung=%-3s %s\n' "$1" "$seconds" "$peak_mb" "$hung" "$2"; }
log_bytes() { [ -f "$work/app/logs/uploader.LOG" ] && wc -c < "$work/app/logs/uploader.LOG" || echo 0; }
# A file of $2 KiB of random bytes behind a PDF header.
document() { { printf '%%PDF-1.7\n'; head -c $(($2 * 1024 - 9)) /dev/urandom; } > "$1"; }

case_early() {      # answer before the whole body was read; a 2 MB file
  start_service --upload-fault '*:early'
  new_app
  document "$work/docs/gross.pdf" 2048
  run_console
  report early "file $(exists "$work/docs/gross.pdf"), $(grep -c 'nur zum Teil gesendet' "$work/out.txt" || true) incomplete-send line(s)"
  stop_service
}

case_fifo() {       # a FIFO named *.pdf, a document after it
  start_service
  new_app
  mkfifo "$work/docs/a-fifo.pdf"
  document "$work/docs/z-beleg.pdf" 4
  run_console
  report fifo "z-beleg.pdf $(exists "$work/docs/z-beleg.pdf"), received $(received)"
  stop_service
}

case_symlink() {    # a link to a private file outside the folder
  start_service
  new_app
  echo geheim > "$work/outside/secret"
  chmod 600 "$work/outside/secret"
  ln -s "$work/outside/secret" "$work/docs/invoice.pdf"
  run_console
  report symlink "secret received: $([ -e "$work/store/invoice.pdf" ] && echo yes || echo no), link $(exists "$work/docs/invoice.pdf")"
  stop_service
}

case_replaced() {   # same-size replacement that restores the modification time
  start_service --upload-fault '1:delay=1500'
  new_app
  printf 'erste Fassung' > "$work/docs/a.pdf"
  touch -d '2024-01-01 12:00' "$work/docs/a.pdf"
  ( for _ in $(seq 200); do [ -e "$work/store/a.pdf" ] && break; sleep 0.01; done
    printf 'ganz anders!!' > "$work/docs/a.new"
    touch -d '2024-01-01 12:00' "$work/docs/a.new"
    mv "$work/docs/a.new" "$work/docs/a.pdf" ) &
  run_console
  wait $!
  report replaced "replacement $(exists "$work/docs/a.pdf")"
  stop_service
}

huge_case() {       # NAME MODE
  start_service --upload-fault "*:$2=$((huge_mb * 1024 * 1024))"
  new_app
  printf '%%PDF' > "$work/docs/a.pdf"
  run_console
  report "$1" "answer ${huge_mb} MB: output $(wc -c < "$work/out.txt") B, log $(log_bytes) B, file $(exists "$work/docs/a.pdf")"
  stop_service
}
case_huge() { huge_case huge huge; }
case_huge_late() { huge_case huge-late huge-late; }

case_trickle() {    # one answer byte a second, Timeout=5
  start_service --upload-fault "*:trickle=$trickle_s"
  new_app 5
  printf '%%PDF' > "$work/docs/a.pdf"
  run_console
  report trickle "${trickle_s} s trickle: file $(exists "$work/docs/a.pdf")"
  stop_service
}

case_timeout() {    # a time-out setting that overflows
  start_service
  new_app 9223372037
  printf '%%PDF' > "$work/docs/a.pdf"
  run_console
  report timeout "Timeout=9223372037: file $(exists "$work/docs/a.pdf"), received $(received)"
  stop_service
}

case_vanish() {     # the second file vanishes while the first is sent
  start_service --upload-fault '1:delay=1000'
  new_app
  for n in 1 2 3; do printf '%%PDF %s' "$n" > "$work/docs/d$n.pdf"; done
  first=$(ls -U "$work/docs" | head -n 1)
  ( for _ in $(seq 200); do [ -e "$work/store/$first" ] && break; sleep 0.01; done
    for f in "$work"/docs/*.pdf; do [ "$(basename "$f")" != "$first" ] && { rm -f "$f"; break; }; done ) &
  run_console
  wait $!
  report vanish "received $(received) of 2 left, 'file not found' $(grep -c 'file not found' "$work/out.txt" || true)x, EFileError $(grep -c EFileError "$work/out.txt" || true)x"
  stop_service
}

case_gone() {       # the file is removed while its own answer is awaited
  start_service --upload-fault '1:delay=1000'
  new_app
  printf '%%PDF' > "$work/docs/a.pdf"
  ( for _ in $(seq 200); do [ -e "$work/store/a.pdf" ] && break; sleep 0.01; done; rm -f "$work/docs/a.pdf" ) &
  run_console
  wait $!
  report gone "$(tail -n 1 "$work/out.txt")"
  stop_service
}

case_kelvin() {     # Kelvin sign and long s in a name
  start_service
  new_app
  printf '%%PDF' > "$work/docs/$(printf '\xe2\x84\xaaelvin-\xc5\xbf.pdf')"
  run_console
  report kelvin "stored as: $(ls "$work/store" | grep -v received.jsonl || echo nothing), answer: $(sed -n 4p "$work/out.txt")"
  stop_service
}

case_two_runs() {   # two runs at once on one folder
  start_service --upload-fault '*:delay=200'
  new_app
  for n in $(seq -w 1 10); do printf '%%PDF %s' "$n" > "$work/docs/d$n.pdf"; done
  run_console "$work/out2.txt" &
  local other=$!
  run_console
  wait "$other" || true
  report two-runs "10 files: received $(received), left $(ls "$work/docs" | wc -l)"
  # A run killed in the middle leaves no lock behind.
  for n in 1 2 3; do printf '%%PDF %s' "$n" > "$work/docs/k$n.pdf"; done
  "$work/app/QDXAPIClientConsole" -p "$work/docs" > /dev/null &
  local victim=$!
  sleep 0.3
  kill -KILL "$victim"
  wait "$victim" 2>/dev/null || true
  run_console
  report after-kill "3 files, first run killed: left $(ls "$work/docs" | wc -l), busy lines $(grep -c 'läuft bereits' "$work/out.txt" || true)"
  stop_service
}

cases=("$@")
[ ${#cases[@]} -eq 0 ] && cases=(early fifo symlink replaced huge huge_late trickle timeout vanish gone kelvin two_runs)
echo "console: $console"
for c in "${cases[@]}"; do "case_$c"; done
