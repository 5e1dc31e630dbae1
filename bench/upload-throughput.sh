#!/usr/bin/env bash
# Throughput: 200 PDFs of 50 KB posted by the console program versus a shell
# loop that posts the same JSON bodies with curl, one process per file, to
# the same nginx on loopback (TLS). Prints both wall times and the ratio.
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
