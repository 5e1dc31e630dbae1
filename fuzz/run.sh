#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan)
# and runs both side by side for SECONDS seconds each (default 600).
# Seeds come from the shared examples when they are at hand, and from
# make-hostile-inputs (invoices with very long values, also in hybrid PDFs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
WITH_FUZZ_TOOLS=1 "$root/scripts/install-deps.sh"
build=${BUILD_DIR:-$root/build-fuzz}
seconds=${SECONDS_PER_TARGET:-600}
CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DQDX_FUZZ=ON -DQDX_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_xml fuzz_pdf make-hostile-inputs
shared=${QDX_SHARED_DIR:-$root/../shared}/einvoice
mkdir -p "$build/corpus-xml" "$build/corpus-pdf"
rm -rf "$build/seeds"
ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/make-hostile-inputs" --seeds "$build/seeds"
cp "$build"/seeds/*.xml "$build/corpus-xml/"
cp "$build"/seeds/*.pdf "$build/corpus-pdf/"
if [ -d "$shared" ]; then
  find "$shared/examples" -iname '*.xml' -size -200k | head -n 60 | while read -r f; do cp "$f" "$build/corpus-xml/"; done || true
  find "$shared/hybrids" -name '*.pdf' -size -300k | head -n 20 | while read -r f; do cp "$f" "$build/corpus-pdf/"; done || true
fi
# PDF/A test cases: every kind of object the PDF/A check looks at.
if [ -d "$shared/../pdfa" ]; then
  n=0
  find "$shared/../pdfa" -name '*.pdf' -size -100k | sort | awk 'NR % 4 == 0' | while read -r f; do
    n=$((n + 1)); cp "$f" "$build/corpus-pdf/pdfa-$n.pdf"
  done || true
fi
opts=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1)
"$build/fuzz/fuzz_xml" "${opts[@]}" -max_len=200000 "$build/corpus-xml" > "$build/fuzz_xml.log" 2>&1 &
xml=$!
"$build/fuzz/fuzz_pdf" "${opts[@]}" -max_len=400000 "$build/corpus-pdf" > "$build/fuzz_pdf.log" 2>&1 &
pdf=$!
status=0
wait $xml || status=1
wait $pdf || status=1
for t in xml pdf; do
  echo "== fuzz_$t"; grep -E "stat::number_of_executed_units|stat::peak_rss_mb|ERROR|SUMMARY|Done" "$build/fuzz_$t.log" | tail -n 6
done
exit $status
