#!/usr/bin/env bash
# Speed side by side: einvoice-check and the official pipeline (official-verdict) on the same input, in one run.
#  - one file as a fresh process, CII and UBL (CII_FILE, UBL_FILE);
#  - a batch of BATCH files (default 1000) from the mutation corpus, one process each side: files per second.
# RUNS (ours, default 20) and OFFICIAL_RUNS (default 3; 1 for the batch) set the hyperfine runs.
source "$(dirname "$0")/lib.sh"
work=${WORK:-$root/build/differential}
ex=$shared/einvoice/examples/en16931
cii=${CII_FILE:-$ex/cii/CII_example1.xml}
ubl=${UBL_FILE:-$ex/ubl/ubl-tc434-example1.xml}
batch=${BATCH:-1000}
oracle=$shared/oracle/official-verdict
check=$build/app/einvoice-check
if [ ! -d "$work/corpus/xml" ]; then
  /usr/bin/python3 "$root/bench/differential/mutate.py" --out "$work/corpus" --shared "$shared" >/dev/null
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
find "$work/corpus/xml" -name '*.xml' | sort | head -n "$batch" > "$tmp/batch.txt"
n=$(wc -l < "$tmp/batch.txt")

hf() { hyperfine --style basic -i "$@" >&2; }
for kind in cii ubl; do
  file=$cii; [ $kind = ubl ] && file=$ubl
  hf --warmup 3 --runs "${RUNS:-20}" --export-json "$tmp/$kind-ours.json" -n einvoice-check "'$check' --json '$file' > /dev/null"
  hf --runs "${OFFICIAL_RUNS:-3}" --export-json "$tmp/$kind-official.json" -n official-verdict "'$oracle' '$file' > /dev/null"
done
hf --warmup 1 --runs "${RUNS_BATCH:-5}" --export-json "$tmp/batch-ours.json" -n einvoice-check \
  "xargs -a '$tmp/batch.txt' -d '\n' -s 1900000 -x '$check' --json > /dev/null"
hf --runs "${OFFICIAL_BATCH_RUNS:-1}" --export-json "$tmp/batch-official.json" -n official-verdict \
  "'$oracle' < '$tmp/batch.txt' > /dev/null"

/usr/bin/python3 - "$tmp" "$n" "$(basename "$cii")" "$(basename "$ubl")" <<'PY'
import json, sys
tmp, n = sys.argv[1], int(sys.argv[2])
def mean(name):
    r = json.load(open(f'{tmp}/{name}.json'))['results'][0]
    return r['mean'], r['stddev'] or 0.0, len(r['times'])
def ms(s): return f'{s * 1000:8.1f} ms' if s < 10 else f'{s:8.1f} s '
print('Speed: einvoice-check vs official-verdict (mean ± sd of hyperfine runs, fresh process each run)')
print(f'{"":34} {"einvoice-check":>22} {"official-verdict":>24} {"ratio":>8}')
for kind, f in (('cii', sys.argv[3]), ('ubl', sys.argv[4])):
    o, os_, on = mean(f'{kind}-ours'); x, xs, xn = mean(f'{kind}-official')
    print(f'one file {kind.upper()} ({f[:20]}) {ms(o)} ±{os_ * 1000:5.1f} ({on:2d}) {ms(x)} ±{xs:5.2f} s ({xn}) {x / o:7.0f}x')
o, _, on = mean('batch-ours'); x, _, xn = mean('batch-official')
print(f'batch of {n} files, one process  {o:7.2f} s = {n / o:6.0f} files/s  {x:8.1f} s = {n / x:6.1f} files/s {x / o:7.0f}x')
print(f'per file in the batch            {o / n * 1000:8.2f} ms{"":13} {x / n * 1000:8.1f} ms')
PY
