#!/usr/bin/env bash
# Runs `einvoice-check --pdfa --json` over the PDF/A test corpus in
# ../shared/pdfa (or $QDX_SHARED_DIR/pdfa, or CORPUS) and prints the
# agreement with the pass/fail the file names give, per clause and per
# clause group (bench/pdfa/agreement.py). `--list` lists every disagreement
# with its findings. EINVOICE_CHECK=<other build>/app/einvoice-check
# measures another build.
source "$(dirname "$0")/pdfa/lib.sh"
corpus=${CORPUS:-$shared/pdfa}
[ -d "$corpus" ] || { echo "no PDF/A corpus at $corpus" >&2; exit 1; }
out=${WORK:-$build/pdfa-corpus}
mkdir -p "$out"
find "$corpus" -name '*.pdf' -print0 | sort -z | xargs -0 -n 200 "$check" --pdfa --json > "$out/results.jsonl" || true
python3 "$root/bench/pdfa/agreement.py" "$out/results.jsonl" "$corpus" "$@"
