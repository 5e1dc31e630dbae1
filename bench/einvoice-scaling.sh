#!/usr/bin/env bash
# Time and peak memory of einvoice-check as invoices grow: N lines at one VAT
# rate, N lines each at a rate of its own (N VAT breakdowns), and N empty
# elements (a rule that fails on each), as CII, UBL and a Factur-X hybrid
# (the CII invoice embedded). All XRechnung 3.0, the largest rule sets. One
# process per input under /usr/bin/time; a line per input with seconds, CPU
# seconds, peak RSS and the check's result. Fails when doubling N takes more
# than 2.5 times the CPU time (pairs where the smaller run takes less than
# 0.2 s are start-up and not judged), or a run takes more than 512 MB.
#
#   bash bench/einvoice-scaling.sh
#   SIZES=10,100,1000 SERIES=rates SYNTAX=ubl bash bench/einvoice-scaling.sh
#   EINVOICE_CHECK=/path/to/einvoice-check bash bench/einvoice-scaling.sh   (another build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
if [ -z "${EINVOICE_CHECK:-}" ]; then
  "$root/scripts/build.sh" >/dev/null
fi
cmake --build "$build" --target make_hybrids >/dev/null
check=${EINVOICE_CHECK:-$build/app/einvoice-check}
sizes=${SIZES:-10,100,625,1250,2500,5000,10000,20000,40000,80000,100000}
series=${SERIES:-lines,rates,empty}
syntax=${SYNTAX:-cii,ubl,hybrid}
work=$(mktemp -d /tmp/qdx-scaling-XXXXXX)
trap 'rm -rf "$work"' EXIT

xml_syntax=$(echo "$syntax" | tr ',' '\n' | grep -v hybrid | paste -sd, -)
[ -z "$xml_syntax" ] && xml_syntax=cii
case ",$syntax," in *,hybrid,*) xml_syntax=$(echo "$xml_syntax,cii" | tr ',' '\n' | sort -u | paste -sd, -);; esac
python3 "$root/bench/scaling/make_inputs.py" --out "$work" --sizes "$sizes" --series "$series" --syntax "$xml_syntax"
case ",$syntax," in *,hybrid,*) "$build/bin/make_hybrids" "$work/hybrids.tsv" >/dev/null;; esac

printf '%-8s %-7s %7s %10s %8s %8s %8s  %s\n' series syntax N bytes seconds cpu peak_MB result
status=0
for s in ${series//,/ }; do
  for x in ${syntax//,/ }; do
    prev_n=""; prev_cpu=""
    for n in ${sizes//,/ }; do
      if [ "$x" = hybrid ]; then f="$work/$s-hybrid-$n.pdf"; else f="$work/$s-$x-$n.xml"; fi
      [ -e "$f" ] || continue
      /usr/bin/time -o "$work/time" -f '%e %U %S %M' "$check" --json "$f" > "$work/out.json" 2>/dev/null || true
      read -r wall user sys kb < <(tail -n 1 "$work/time")
      result=$(python3 -c '
import json, sys
d = json.loads(open(sys.argv[1]).readline())
print(d["result"], str(len(d["findings"])) + " findings", d["status"][:40])' "$work/out.json" 2>/dev/null || echo "-")
      cpu=$(python3 -c "print(round($user + $sys, 2))")
      mb=$((kb / 1024))
      printf '%-8s %-7s %7s %10s %8s %8s %8s  %s\n' "$s" "$x" "$n" "$(stat -c %s "$f")" "$wall" "$cpu" "$mb" "$result"
      if [ "$mb" -gt 512 ]; then echo "  more than 512 MB"; status=1; fi
      if [ -n "$prev_n" ] && [ $((prev_n * 2)) -eq "$n" ]; then
        if python3 -c "import sys; sys.exit(0 if $prev_cpu >= 0.2 and $cpu > 2.5 * $prev_cpu else 1)"; then
          echo "  doubling N from $prev_n took $(python3 -c "print(round($cpu / $prev_cpu, 2))")x the time"
          status=1
        fi
      fi
      prev_n=$n; prev_cpu=$cpu
    done
  done
done
exit $status
