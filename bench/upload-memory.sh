#!/usr/bin/env bash
# Memory: peak resident memory of the console program posting one file of
# SIZE_MB (default 100) MB to nginx on loopback. Limit: 1.5 x file + 30 MB.
source "$(dirname "$0")/lib.sh"
size_mb=${SIZE_MB:-100}
start_nginx
make_app "$work/app"
mkdir -p "$work/docs"
{ printf '%%PDF-1.7\n'; head -c $((size_mb * 1024 * 1024 - 9)) /dev/urandom; } > "$work/docs/gross.pdf"
/usr/bin/time -f '%M %e' -o "$work/time.txt" "$work/app/QDXAPIClientConsole" -p "$work/docs" > "$work/out.txt"
read -r peak_kb seconds < "$work/time.txt"
grep -q '"message":"ok"' "$work/out.txt" || { cat "$work/out.txt"; exit 1; }
[ ! -e "$work/docs/gross.pdf" ] || { echo "file was not deleted" >&2; exit 1; }
limit_kb=$(( (size_mb * 1024 * 3 / 2 + 30 * 1024) ))
echo "file ${size_mb} MB: peak RSS $((peak_kb / 1024)) MB (limit $((limit_kb / 1024)) MB), ${seconds} s"
[ "$peak_kb" -le "$limit_kb" ]
