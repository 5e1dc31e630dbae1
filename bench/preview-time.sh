#!/usr/bin/env bash
# The preview window on a large invoice: a CII XRechnung with N lines (default 5,000; each line at a VAT rate
# of its own, about 6 MB) and the same as UBL, checked and shown RUNS times (default 3) through the real
# window (offscreen). Prints per run the seconds from the click on "Prüfen / Anzeigen" to the shown
# document, and the longest time the event loop stood still meanwhile (the window's freeze).
#   bash bench/preview-time.sh
#   LINES=10000 SERIES=lines RUNS=5 bash bench/preview-time.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake --build "$build" --target preview-time >/dev/null
work=$(mktemp -d /tmp/qdx-preview-XXXXXX)
trap 'rm -rf "$work"' EXIT
n=${LINES:-5000}
python3 "$root/bench/scaling/make_inputs.py" --out "$work" --sizes "$n" --series "${SERIES:-rates}" --syntax cii,ubl >/dev/null
"$build/guitest/preview-time" --runs "${RUNS:-3}" "$work"/*-cii-"$n".xml "$work"/*-ubl-"$n".xml
