#!/usr/bin/env bash
# One einvoice-check process over a batch of FILES (default 1,000) XML invoices:
# the shared examples (CII and UBL, with the official schemas checked) repeated
# until the batch is full. Prints the wall time (hyperfine) and files per
# second; the schemas are compiled once per process and then reused.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
WITH_BENCH_TOOLS=1 "$root/scripts/install-deps.sh"
"$root/scripts/build.sh" >/dev/null
build=${BUILD_DIR:-$root/build}
shared=${QDX_SHARED_DIR:-$root/../shared}/einvoice
count=${FILES:-1000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$shared" "$count" > "$work/files" <<'PY'
import json, os, sys
shared, count = sys.argv[1], int(sys.argv[2])
files = [os.path.join(shared, json.loads(l)["file"]) for l in open(os.path.join(shared, "expected", "oracle.jsonl")) if l.strip()]
print("\n".join((files * (count // len(files) + 1))[:count]))
PY
xargs -d '\n' -a "$work/files" "$build/app/einvoice-check" > /dev/null || true   # warm the page cache
hyperfine --style basic -i --warmup 1 --runs "${RUNS:-5}" --export-json "$work/batch.json" \
  -n einvoice-check "xargs -d '\n' -a '$work/files' '$build/app/einvoice-check' > /dev/null"
python3 - "$work/batch.json" "$count" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"][0]
n = int(sys.argv[2])
print(f"batch of {n} files: {r['mean']:.2f} s ({r['user']:.2f} s user, {r['system']:.2f} s system), {n / r['mean']:.0f} files/s")
PY
