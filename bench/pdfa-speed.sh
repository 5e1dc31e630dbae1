#!/usr/bin/env bash
# Speed of the hybrid check with the PDF/A check, side by side with another
# build (BASE_CHECK=<build>/app/einvoice-check, e.g. one of the commit before
# the PDF/A check), on the same hybrids (hyperfine):
#   - one hybrid as a fresh process (median of RUNS, default 30), for three
#     shared hybrids, and einvoice-check --pdfa on the largest;
#   - a batch of BATCH hybrids (default 600: the shared hybrids repeated) in
#     one process: wall time and hybrids per second.
source "$(dirname "$0")/pdfa/lib.sh"
WITH_BENCH_TOOLS=1 "$root/scripts/install-deps.sh"
runs=${RUNS:-30}
batch=${BATCH:-600}
work=$(mktemp -d /tmp/qdx-pdfa-speed-XXXXXX)
trap 'rm -rf "$work"' EXIT
hybrids="$shared/einvoice/hybrids"
files=(
  "$hybrids/ZUGFeRDv2/correct/intarsys/EN16931/zugferd_2p0_EN16931_Einfach.pdf"
  "$hybrids/ZUGFeRDv2/correct/intarsys/EXTENDED/zugferd_2p0_EXTENDED_Kostenrechnung.pdf"
  "$hybrids/ZUGFeRDv1/correct/Intarsys/ZUGFeRD_1p0_COMFORT_Einfach.pdf"
)
largest=$(find "$hybrids" -name '*.pdf' -printf '%s %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-)
mapfile -t all < <(find "$hybrids" -name '*.pdf' | sort)
mkdir -p "$work/batch"
i=0
while [ "$i" -lt "$batch" ]; do
  for f in "${all[@]}"; do
    [ "$i" -ge "$batch" ] && break
    cp "$f" "$work/batch/$i.pdf"
    i=$((i + 1))
  done
done
commands=()
names=()
for f in "${files[@]}"; do
  names+=("-n" "new $(basename "$f")")
  commands+=("$check $f")
  if [ -n "${BASE_CHECK:-}" ]; then
    names+=("-n" "base $(basename "$f")")
    commands+=("$BASE_CHECK $f")
  fi
done
names+=("-n" "pdfa only $(basename "$largest")")
commands+=("$check --pdfa $largest")
echo "== one hybrid, fresh process (median of $runs)"
hyperfine -N -i --warmup 3 --runs "$runs" --export-json "$work/single.json" "${names[@]}" "${commands[@]}" >/dev/null
python3 - "$work/single.json" <<'PY'
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(f"  {r['command']:<60} median {1000 * r['median']:7.1f} ms   user+sys {1000 * (r['user'] + r['system']):6.1f} ms")
PY
echo "== batch of $batch hybrids in one process"
for c in "$check" ${BASE_CHECK:-}; do
  start=$(date +%s.%N)
  "$c" --json "$work"/batch/*.pdf > /dev/null || true
  end=$(date +%s.%N)
  python3 -c "import sys; s=float(sys.argv[2])-float(sys.argv[1]); print(f'  {sys.argv[3]:<60} {s:6.2f} s  {int(sys.argv[4])/s:7.0f} hybrids/s')" "$start" "$end" "$c" "$batch"
done
