#!/usr/bin/env bash
# Rendering time per invoice, before and after a change: `einvoice-check --render` (a new process per
# invoice, as the preview window's rendering plus process start) on every XML example of the shared data,
# the two builds taking turns on each file. Prints median and total wall and CPU seconds (user + system)
# per build and the ratio after/before; CPU seconds are the fairer figure on a busy machine.
#
#   BEFORE=/other/build/app/einvoice-check bash bench/render-time.sh      (AFTER: this build's)
#   FILES="a.xml b.xml" ... to time other invoices
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
after=${AFTER:-$build/app/einvoice-check}
before=${BEFORE:?BEFORE=path of the other build\'s einvoice-check}
shared=${QDX_SHARED_DIR:-$root/../shared}
[ -d "$shared/einvoice" ] || shared=$(dirname "$(dirname "$(git -C "$root" rev-parse --path-format=absolute --git-common-dir)")")/shared
files=${FILES:-$(find "$shared/einvoice/examples" -name '*.xml' | sort)}
work=$(mktemp -d /tmp/qdx-render-time-XXXXXX)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
for f in $files; do
  for who in before after; do
    prog=$before; [ $who = after ] && prog=$after
    /usr/bin/time -f "$who %e %U %S" -a -o "$work/times" "$prog" --render "$work/out.pdf" "$f" >/dev/null 2>&1 || true
  done
done
awk '{ n[$1]++; wall[$1, n[$1]] = $2; cpu[$1, n[$1]] = $3 + $4; tw[$1] += $2; tc[$1] += $3 + $4 }
  function median(a, who, k,   i, j, t, v) { for (i = 1; i <= k; i++) v[i] = a[who, i];
    for (i = 2; i <= k; i++) { t = v[i]; for (j = i - 1; j > 0 && v[j] > t; j--) v[j + 1] = v[j]; v[j + 1] = t }
    return k % 2 ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2 }
  END { for (w in n) printf "%-6s %4d invoices  wall median %.3f s total %.1f s   cpu median %.3f s total %.1f s\n", w, n[w], median(wall, w, n[w]), tw[w], median(cpu, w, n[w]), tc[w];
        printf "after/before: wall %.2f, cpu %.2f\n", tw["after"] / tw["before"], tc["after"] / tc["before"] }' "$work/times"
