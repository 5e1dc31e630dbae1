#!/usr/bin/env bash
# Hybrid invoices broken on purpose, one PDF/A rule at a time
# (bench/pdfa/mutate_pdfa.cpp): every shared hybrid and a few made by
# make_hybrids (which carry an output intent to drop) are mutated, checked as
# hybrids by einvoice-check --json, and counted per mutation: how many
# mutants got the expected clause among their error findings, with which
# result and status; the controls (rewritten, associated attachment) must
# stay as their original (a PDF/A fault the original has already is kept).
# WORK keeps the mutants (default build/pdfa-mutants).
source "$(dirname "$0")/pdfa/lib.sh"
cmake --build "$build" --target mutate-pdfa make_hybrids >/dev/null
work=${WORK:-$build/pdfa-mutants}
rm -rf "$work"
mkdir -p "$work/in" "$work/out"
find "$shared/einvoice/hybrids" -name '*.pdf' -exec cp {} "$work/in/" \;
# Generated hybrids: Factur-X with an sRGB output intent, from official CII examples.
n=0
while read -r xml; do
  n=$((n + 1))
  printf 'xml=%s\tout=%s\tns=urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#\tlevel=EN 16931\tname=factur-x.xml\n' \
    "$xml" "$work/in/generated-$n.pdf"
done < <(find "$shared/einvoice/examples" -name '*.xml' | grep -i 'cii' | sort | head -n 5) > "$work/plan.tsv"
"$build/bin/make_hybrids" "$work/plan.tsv" >/dev/null
for f in "$work"/in/*.pdf; do "$build/bin/mutate-pdfa" "$f" "$work/out"; done > "$work/mutants.tsv"
cut -f1 "$work/mutants.tsv" | tr '\n' '\0' | xargs -0 -n 100 "$check" --json > "$work/results.jsonl" || true
# The originals too: a control keeps whatever PDF/A fault its original has.
"$check" --json "$work"/in/*.pdf > "$work/originals.jsonl" || true
python3 - "$work/mutants.tsv" "$work/results.jsonl" "$work/originals.jsonl" <<'PY'
import json, os, sys
from collections import defaultdict
mutants = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]) if l.strip()]
results = {}
for line in open(sys.argv[2]):
    if line.startswith("{"):
        r = json.loads(line)
        results[r["file"]] = r
original_rules = {}
for line in open(sys.argv[3]):
    if line.startswith("{"):
        r = json.loads(line)
        original_rules[os.path.basename(r["file"])[:-4]] = {f["rule"] for f in r.get("findings", [])
                                                             if f["severity"] == "error" and f["rule"][:2] == "6."}
rows = defaultdict(lambda: {"n": 0, "hit": 0, "results": defaultdict(int), "misses": []})
for path, name, clause in mutants:
    r = results.get(path, {})
    row = rows[name]
    row["n"] += 1
    errors = [f for f in r.get("findings", []) if f["severity"] == "error"]
    pdfa_errors = [f for f in errors if f["rule"][:2] == "6."]
    if clause == "-":
        original = original_rules.get(os.path.basename(path).split("--")[0], set())
        ok = {f["rule"] for f in pdfa_errors} <= original
    else:
        ok = any(f["rule"] == clause or f["rule"].startswith(clause + ".") for f in errors) and r.get("result") == 5
    row["hit"] += ok
    row["results"][f'{r.get("result")} {r.get("status", "")}'] += 1
    if not ok:
        row["misses"].append((path.split("/")[-1], sorted({f["rule"] for f in pdfa_errors})))
print(f"{'mutation':<26}{'clause':<12}{'mutants':>8}{'as expected':>13}  results")
for path, name, clause in sorted({(None, m[1], m[2]) for m in mutants}, key=lambda t: t[1]):
    row = rows[name]
    res = ", ".join(f"{k} ×{v}" for k, v in sorted(row["results"].items()))
    print(f"{name:<26}{clause:<12}{row['n']:>8}{row['hit']:>13}  {res}")
faulty = sorted((name, rules) for name, rules in original_rules.items() if rules)
print(f"\nOriginals with PDF/A errors already: {len(faulty)}")
for name, rules in faulty:
    print(f"  {name}: {sorted(rules)}")
misses = [(name, m) for name, row in rows.items() for m in row["misses"]]
print(f"\nNot as expected: {len(misses)}")
for name, (file, rules) in misses:
    print(f"  {name}: {file} {rules}")
PY
