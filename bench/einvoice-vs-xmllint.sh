#!/usr/bin/env bash
# Whole-process time of einvoice-check on one file versus xmllint validating
# the same file against its XML schema: both start cold, as a new process per
# run. Prints both times and the ratio.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
WITH_BENCH_TOOLS=1 "$root/scripts/install-deps.sh"
"$root/scripts/build.sh" >/dev/null
build=${BUILD_DIR:-$root/build}
shared=${QDX_SHARED_DIR:-$root/../shared}/einvoice
cii=${CII_FILE:-$shared/examples/en16931/cii/CII_example1.xml}
ubl=${UBL_FILE:-$shared/examples/en16931/ubl/ubl-tc434-example1.xml}
cii_xsd=$shared/schemas/cii-d16b/uncoupled/data/standard/CrossIndustryInvoice_100pD16B.xsd
ubl_xsd=$shared/schemas/ubl-2.1/maindoc/UBL-Invoice-2.1.xsd
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
hyperfine --style basic --warmup 2 --runs "${RUNS:-20}" --export-json "$work/cii.json" \
  -n einvoice-check "'$build/app/einvoice-check' '$cii' > /dev/null" \
  -n xmllint "xmllint --noout --schema '$cii_xsd' '$cii' 2> /dev/null"
hyperfine --style basic --warmup 2 --runs "${RUNS:-20}" --export-json "$work/ubl.json" \
  -n einvoice-check "'$build/app/einvoice-check' '$ubl' > /dev/null" \
  -n xmllint "xmllint --noout --schema '$ubl_xsd' '$ubl' 2> /dev/null"
for kind in cii ubl; do
  python3 - "$work/$kind.json" "$kind" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
e, x = r["einvoice-check"], r["xmllint"]
print(f"{sys.argv[2]}: einvoice-check {e*1000:.1f} ms, xmllint --schema {x*1000:.1f} ms, ratio {e/x:.2f}")
PY
done
