#!/usr/bin/env python3
"""Agreement of `einvoice-check --pdfa --json` with a PDF/A test corpus whose
file names say the expected verdict ("...-pass-a.pdf", "...-fail-b.pdf") and
whose folders name the clause ("6.2.11.4.1 General").

    agreement.py RESULTS.jsonl CORPUS_DIR [--list]

Prints agreement per clause (the folder) and per clause group (6.1, 6.2,
6.2.11, 6.3, 6.4, 6.5, 6.6, 6.8, 6.9), the files that disagree, and the
"pass" files rejected on a clause other than their own (false alarms).
Exit code 0 when the file agreement is at least 98 %, every group at least
95 % and no pass file is rejected on another clause; 1 otherwise."""
import json
import os
import re
import sys
from collections import defaultdict

GROUPS = ["6.1", "6.2", "6.2.11", "6.3", "6.4", "6.5", "6.6", "6.8", "6.9"]


def clause_of(path):
    """The deepest folder that starts with a clause number."""
    clause = None
    for part in path.split(os.sep):
        m = re.match(r"^(\d+(?:\.\d+)+)\s", part)
        if m:
            clause = m.group(1)
    return clause


def group_of(clause):
    best = None
    for g in GROUPS:
        if clause == g or clause.startswith(g + "."):
            if best is None or len(g) > len(best):
                best = g
    return best or clause


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    results_file, corpus = sys.argv[1], os.path.realpath(sys.argv[2])
    show_all = "--list" in sys.argv
    results = {}
    with open(results_file, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line.startswith("{"):
                continue
            r = json.loads(line)
            results[os.path.realpath(r["file"])] = r
    per_clause = defaultdict(lambda: [0, 0])
    per_group = defaultdict(lambda: [0, 0])
    wrong, foreign = [], []
    total = agree = 0
    for root, _, names in os.walk(corpus):
        for name in sorted(names):
            if not name.lower().endswith(".pdf"):
                continue
            path = os.path.realpath(os.path.join(root, name))
            m = re.search(r"-(pass|fail)-", name)
            if not m:
                continue
            expected = m.group(1) == "pass"
            clause = clause_of(os.path.relpath(path, corpus)) or "?"
            r = results.get(path)
            got = bool(r and r.get("conform"))
            ok = got == expected
            total += 1
            agree += ok
            for table, key in ((per_clause, clause), (per_group, group_of(clause))):
                table[key][0] += ok
                table[key][1] += 1
            errors = [f for f in (r or {}).get("findings", []) if f.get("severity") == "error"]
            if not ok:
                wrong.append((clause, os.path.relpath(path, corpus), expected, errors))
            if expected and errors:
                own = [f for f in errors if f["rule"] == clause or f["rule"].startswith(clause + ".")
                       or clause.startswith(f["rule"] + ".")]
                if len(own) != len(errors):
                    foreign.append((os.path.relpath(path, corpus), errors))

    def pct(a, n):
        return 100.0 * a / n if n else 100.0

    print(f"Files: {total}, agreement {agree}/{total} = {pct(agree, total):.1f} %")
    print("\nPer clause group:")
    groups_ok = True
    for g in sorted(per_group, key=lambda k: [int(x) for x in k.split(".")]):
        a, n = per_group[g]
        groups_ok = groups_ok and pct(a, n) >= 95.0
        print(f"  {g:<10} {a:>4}/{n:<4} {pct(a, n):6.1f} %")
    print("\nPer clause:")
    for c in sorted(per_clause, key=lambda k: [int(x) for x in k.split(".")] if k != "?" else [99]):
        a, n = per_clause[c]
        print(f"  {c:<12} {a:>4}/{n:<4} {pct(a, n):6.1f} %")
    print(f"\nDisagreements: {len(wrong)}")
    for clause, path, expected, errors in wrong if show_all else wrong[:60]:
        rules = ", ".join(sorted({f["rule"] for f in errors})) or "-"
        print(f"  {'pass' if expected else 'fail'} expected, {'fail' if expected else 'pass'} found: {path}  [{rules}]")
        if show_all and errors:
            for f in errors[:3]:
                print(f"      {f['rule']}: {f['message'][:160]}")
    print(f"\nPass files rejected on a clause other than their own: {len(foreign)}")
    for path, errors in foreign:
        for f in errors[:3]:
            print(f"  {path}: {f['rule']}: {f['message'][:160]}")
    good = pct(agree, total) >= 98.0 and groups_ok and not foreign
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())
