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
def get(name):
    r = json.load(open(f'{tmp}/{name}.json'))['results'][0]
    return r['mean'], r['stddev'] or 0.0, r['user'] + r['system'], len(r['times'])
def t(s):
    return f'{s * 1000:7.1f} ms' if s < 1 else f'{s:7.2f} s '
print('Speed: einvoice-check vs official-verdict, fresh process per run (hyperfine mean ± sd; cpu = user + system)')
print(f'{"":30} {"einvoice-check":>36}   {"official-verdict":>36}   ratio')
for kind, f in (('cii', sys.argv[3]), ('ubl', sys.argv[4])):
    o, osd, ocpu, on = get(f'{kind}-ours')
    x, xsd, xcpu, xn = get(f'{kind}-official')
    print(f'one file {kind.upper()} {f[:16]:16}    {t(o)} ± {t(osd)} cpu {t(ocpu)} x{on:<2d}   '
          f'{t(x)} ± {t(xsd)} cpu {t(xcpu)} x{xn:<2d} {x / o:6.0f}x')
o, _, ocpu, on = get('batch-ours')
x, _, xcpu, xn = get('batch-official')
print(f'batch of {n} files, one process  {t(o)} = {n / o:6.0f} files/s, cpu {t(ocpu)}       '
      f'{t(x)} = {n / x:6.1f} files/s, cpu {t(xcpu)}     {x / o:6.0f}x')
print(f'per file in the batch            {t(o / n)}{"":29}{t(x / n)}')
PY
