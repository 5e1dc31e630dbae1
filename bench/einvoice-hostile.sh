#!/usr/bin/env bash
# Time and peak memory of einvoice-check on hostile inputs: long values, XML
# elements with many attributes, PDFs whose object or cross-reference stream
# inflates to gigabytes, damaged or conflicting embedded-file lists, oversized
# metadata and XML, FIFOs and folders named like invoices. One process
# per input under /usr/bin/time; a line per input with seconds, peak RSS,
# exit code and the check's result and status.
#
#   bash bench/einvoice-hostile.sh
#   EINVOICE_CHECK=/path/to/einvoice-check bash bench/einvoice-hostile.sh   (another build)
# TIMEOUT (default 120 s) ends a run that takes longer; ONLY (a shell pattern,
# e.g. '*-stream-*') picks inputs by name.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
WITH_BENCH_TOOLS=1 "$root/scripts/install-deps.sh"
build=${BUILD_DIR:-$root/build}
if [ -z "${EINVOICE_CHECK:-}" ]; then
  "$root/scripts/build.sh" >/dev/null
fi
cmake --build "$build" --target make-hostile-inputs >/dev/null
check=${EINVOICE_CHECK:-$build/app/einvoice-check}
limit=${TIMEOUT:-120}
work=$(mktemp -d /tmp/qdx-hostile-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$build/bin/make-hostile-inputs" "$work/in"
mkfifo "$work/in/fifo.pdf" "$work/in/fifo.xml"
mkdir "$work/in/folder.pdf" "$work/in/folder.xml"

printf '%-28s %9s %8s %8s  %s\n' input seconds peak_MB exit "result status"
for f in "$work"/in/*; do
  name=$(basename "$f")
  # shellcheck disable=SC2053
  [[ $name == ${ONLY:-*} ]] || continue
  size=$(stat -c %s "$f" 2>/dev/null || echo 0)
  set +e
  timeout --kill-after=5 "$limit" /usr/bin/time -f '%e %M' -o "$work/time" "$check" --json "$f" > "$work/out" 2> "$work/err"
  code=$?
  set -e
  seconds=-; kb=0
  if last=$(grep -E '^[0-9.]+ [0-9]+$' "$work/time" 2>/dev/null | tail -n 1); then read -r seconds kb <<< "$last"; fi
  case $code in
    124|137) verdict="timed out after ${limit} s" ;;
    13[0-9]) verdict="killed by signal $((code - 128))" ;;
    *) verdict=$(python3 -c 'import json,sys
try:
    j = json.loads(open(sys.argv[1]).readline()); print(j["result"], j["status"][:60])
except Exception: print("(no output)")' "$work/out") ;;
  esac
  lines=$(wc -l < "$work/err")
  [ "$lines" -gt 0 ] && verdict="$verdict; stderr $lines lines"
  printf '%-28s %9s %8s %8s  %s\n' "$name" "$seconds" "$((kb / 1024))" "$code" "$verdict"
  # PDFs also through the PDF/A check on its own.
  if [ "${name##*.}" = pdf ] && [ -f "$f" ]; then
    set +e
    timeout --kill-after=5 "$limit" /usr/bin/time -f '%e %M' -o "$work/time" "$check" --pdfa --json "$f" > "$work/out" 2> "$work/err"
    code=$?
    set -e
    seconds=-; kb=0
    if last=$(grep -E '^[0-9.]+ [0-9]+$' "$work/time" 2>/dev/null | tail -n 1); then read -r seconds kb <<< "$last"; fi
    verdict=$(python3 -c 'import json,sys
try:
    j = json.loads(open(sys.argv[1]).readline()); print("pdfa", j["pdfa"], "conform" if j["conform"] else "not conform", len(j["findings"]), "findings")
except Exception: print("(no output)")' "$work/out")
    printf '%-28s %9s %8s %8s  %s\n' "  --pdfa" "$seconds" "$((kb / 1024))" "$code" "$verdict"
  fi
done

# A PDF's verdict must not depend on the files checked beside it: each PDF
# below once alone and once after a 50,000-line invoice (checked on another
# worker thread at the same time).
python3 "$root/bench/scaling/make_inputs.py" --out "$work/pair" --sizes 50000 --series lines --syntax cii >/dev/null
big=$(ls "$work"/pair/*.xml | head -n 1)
echo
printf '%-34s %-24s %s\n' "PDF beside a 50,000-line invoice" alone together
for name in ${PAIR:-nametree-repeated-kids-1000.pdf dense-array-10mb.pdf two-invoices.pdf}; do
  f="$work/in/$name"
  [ -f "$f" ] || continue
  alone=$("$check" --json "$f" 2>/dev/null | python3 -c 'import json,sys; j=json.loads(sys.stdin.readline()); print(j["result"], j["status"][:20])' || true)
  together=$("$check" --json "$big" "$f" 2>/dev/null | python3 -c 'import json,sys; sys.stdin.readline(); j=json.loads(sys.stdin.readline()); print(j["result"], j["status"][:20])' || true)
  printf '%-34s %-24s %s\n' "$name" "$alone" "$together"
done
