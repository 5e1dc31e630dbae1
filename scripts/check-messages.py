#!/usr/bin/env python3
"""Checks the German message templates of the rule engine against the list of rules that need one.

Usage: check-messages.py RULES.tsv [MESSAGES.tsv]

RULES.tsv is a tab-separated list whose first two columns are the rule id and the syntax (CII or UBL),
with a header line. MESSAGES.tsv defaults to einvoice/toolkit/data/rules/messages-de.tsv of this
repository. The check fails (exit code 1) when a rule has no message, a (rule id, syntax) pair is
listed twice, the messages are not in the order of RULES.tsv, a template has unbalanced braces or
an empty placeholder, or an expression uses a namespace prefix the syntax does not know.
"""
import csv
import os
import re
import sys

PREFIXES = {
    'CII': {'rsm', 'ram', 'udt', 'qdt'},
    'UBL': {'cbc', 'cac', 'ubl', 'cn', 'ext'},
}
DEFAULT_MESSAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..',
                                'einvoice', 'toolkit', 'data', 'rules', 'messages-de.tsv')


def placeholders(template):
    """Returns the expressions of a template; raises ValueError on a malformed template."""
    exprs = []
    i = 0
    while i < len(template):
        if template.startswith('{{', i) or template.startswith('}}', i):
            i += 2
        elif template[i] == '{':
            end = template.find('}', i + 1)
            if end < 0:
                raise ValueError(f'„{{“ an Stelle {i} wird nicht geschlossen')
            expr = template[i + 1:end]
            if '{' in expr:
                raise ValueError(f'verschachtelte Klammer in „{expr}“')
            if expr.startswith('#'):
                expr = expr[1:]
            if not expr.strip():
                raise ValueError(f'leerer Platzhalter an Stelle {i}')
            exprs.append(expr)
            i = end + 1
        elif template[i] == '}':
            raise ValueError(f'„}}“ ohne öffnende Klammer an Stelle {i}')
        else:
            i += 1
    return exprs


def prefixes_in(expr):
    """Namespace prefixes of names in an XPath expression (string literals and axes left out)."""
    code = re.sub(r"'[^']*'|\"[^\"]*\"", "''", expr)
    return {m.group(1) for m in re.finditer(r'(?<![\w.$-])([A-Za-z_][\w.-]*):(?![:=])', code)}


def read_tsv(path):
    with open(path, encoding='utf-8', newline='') as f:
        return [row for row in csv.reader(f, delimiter='\t', quoting=csv.QUOTE_NONE)]


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    rules_path = argv[1]
    messages_path = argv[2] if len(argv) == 3 else DEFAULT_MESSAGES
    csv.field_size_limit(sys.maxsize)

    rules = [(r[0], r[1]) for r in read_tsv(rules_path)[1:] if r and r[0]]
    errors = []
    rows = []
    raw = read_tsv(messages_path)
    if not raw or raw[0] != ['id', 'syntax', 'message']:
        errors.append('Kopfzeile muss „id<TAB>syntax<TAB>message“ lauten')
    for n, row in enumerate(raw[1:], start=2):
        if not row or row[0].startswith('#'):
            continue
        if len(row) != 3:
            errors.append(f'Zeile {n}: {len(row)} Spalten statt 3')
            continue
        rows.append((n, row[0], row[1], row[2]))

    seen = {}
    placeholder_count = 0
    for n, rid, syntax, message in rows:
        key = (rid, syntax)
        if key in seen:
            errors.append(f'Zeile {n}: {rid} {syntax} doppelt (zuerst in Zeile {seen[key]})')
        else:
            seen[key] = n
        if syntax not in PREFIXES:
            errors.append(f'Zeile {n}: unbekannte Syntax „{syntax}“')
            continue
        if not message.strip():
            errors.append(f'Zeile {n}: {rid} {syntax} ohne Meldung')
            continue
        try:
            exprs = placeholders(message)
        except ValueError as e:
            errors.append(f'Zeile {n}: {rid} {syntax}: {e}')
            continue
        placeholder_count += len(exprs)
        for expr in exprs:
            unknown = prefixes_in(expr) - PREFIXES[syntax]
            if unknown:
                errors.append(f'Zeile {n}: {rid} {syntax}: unbekanntes Präfix {", ".join(sorted(unknown))} in „{expr}“')

    for rid, syntax in rules:
        if (rid, syntax) not in seen:
            errors.append(f'keine Meldung für {rid} {syntax}')
    listed = set(rules)
    for n, rid, syntax, _ in rows:
        if (rid, syntax) not in listed:
            errors.append(f'Zeile {n}: {rid} {syntax} steht nicht in {os.path.basename(rules_path)}')
    order = [(rid, syntax) for _, rid, syntax, _ in rows if (rid, syntax) in listed]
    expected = [key for key in rules if key in seen]
    if not errors and order != expected:
        first = next(i for i, (a, b) in enumerate(zip(order, expected)) if a != b)
        errors.append(f'Reihenfolge weicht ab: an Position {first + 1} steht {order[first]}, erwartet {expected[first]}')

    for e in errors:
        print(e, file=sys.stderr)
    print(f'{len(rows)} Meldungen für {len(rules)} Regeln, {placeholder_count} Platzhalter, {len(errors)} Fehler')
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
