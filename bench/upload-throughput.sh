#!/usr/bin/env bash
# Throughput: 200 PDFs of 50 KB posted by the console program versus a shell
# loop that posts the same JSON bodies with curl, one process per file, to
# the same nginx on loopback (TLS). Prints both wall times and the ratio.
# COMPARE=<other build>/app/QDXAPIClientConsole instead runs this build's
# console and the other one by turns, RUNS (5) times each, and prints both
# medians and their ratio.
source "$(dirname "$0")/lib.sh"
files=${FILES:-200}
size_kb=${SIZE_KB:-50}
runs=${RUNS:-5}
start_nginx
make_app "$work/app"

mkdir -p "$work/source" "$work/bodies"
for i in $(seq -w 1 "$files"); do
  { printf '%%PDF-1.7\n'; head -c $((size_kb * 1024 - 9)) /dev/urandom; } > "$work/source/beleg-$i.pdf"
  printf '{"DocumentType": 0, "OriginalFilename": "beleg-%s.pdf", "Document": "%s"}' \
    "$i" "$(base64 -w0 "$work/source/beleg-$i.pdf")" > "$work/bodies/beleg-$i.json"
done
cat > "$work/curl-loop.sh" <<LOOP
for f in "$work/bodies"/*.json; do
  curl -s --http1.1 --tlsv1.2 --cacert "$work/certs/ca.pem" \
    -H 'Content-Type: application/json; charset=utf-8' -H 'Accept: application/json' \
    -H 'X-ApiKey: 5f0c2d1e-8a47-4b3c-9e21-7d6a4f8b0c39' -H 'X-ApiIdentifier: firma-4711' \
    --data-binary @"\$f" "https://127.0.0.1:$port/datenservice/qdxapi/index.php" >/dev/null
done
LOOP

if [ -n "${COMPARE:-}" ]; then
  # Two consoles against the same nginx, run by turns so that both meet the
  # same load of a shared machine: median and mean wall time of each.
  make_app "$work/other"
  cp "$COMPARE" "$work/other/QDXAPIClientConsole"
  : > "$work/times"
  for run in $(seq 1 "$runs"); do
    for which in app other; do
      rm -rf "$work/docs" && cp -r "$work/source" "$work/docs"
      t0=$(date +%s%N)
      "$work/$which/QDXAPIClientConsole" -p "$work/docs" > /dev/null
      echo "$which $(( ($(date +%s%N) - t0) / 1000 ))" >> "$work/times"
      [ -z "$(ls "$work/docs")" ] || { echo "$which left files" >&2; exit 1; }
    done
  done
  python3 - "$work/times" "$files" "$size_kb" "$COMPARE" <<'PY'
import statistics, sys
times = {"app": [], "other": []}
for line in open(sys.argv[1]):
    which, us = line.split()
    times[which].append(int(us) / 1e6)
m = {k: (statistics.median(v), statistics.mean(v)) for k, v in times.items()}
print(f"{sys.argv[2]} files of {sys.argv[3]} KB, {len(times['app'])} runs each by turns: "
      f"this console median {m['app'][0]:.3f} s (mean {m['app'][1]:.3f} s), "
      f"{sys.argv[4]} median {m['other'][0]:.3f} s (mean {m['other'][1]:.3f} s), "
      f"ratio of medians this/other = {m['app'][0] / m['other'][0]:.3f}")
PY
  exit 0
fi

hyperfine --style basic --runs "$runs" --warmup 1 --export-json "$work/result.json" \
  -n console --prepare "rm -rf '$work/docs' && cp -r '$work/source' '$work/docs'" \
  "'$work/app/QDXAPIClientConsole' -p '$work/docs' > /dev/null" \
  -n curl-loop "bash '$work/curl-loop.sh'"
# The prepare step runs before every timed run of both commands: check once
# more that a console run gets every file acknowledged and deleted.
rm -rf "$work/docs" && cp -r "$work/source" "$work/docs"
"$work/app/QDXAPIClientConsole" -p "$work/docs" > /dev/null
left=$(ls "$work/docs" | wc -l)
[ "$left" -eq 0 ] || { echo "console left $left files" >&2; exit 1; }
python3 - "$work/result.json" "$files" "$size_kb" <<'PY' 2>/dev/null || jq -r '.results[] | "\(.command): \(.mean)"' "$work/result.json"
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
names = list(r)
c, l = r[names[0]]["mean"], r[names[1]]["mean"]
print(f"{sys.argv[2]} files of {sys.argv[3]} KB: console {c:.3f} s, curl loop {l:.3f} s, ratio console/loop = {c / l:.3f}")
PY
