#!/usr/bin/env python3
"""Brings the official validation rules into the repository as rule data.

    scripts/import-official-rules.py [ORACLE_XSLT_DIR] [OUT_DIR]

Reads the official validation stylesheets (EN 16931 1.3.16 for CII and UBL,
the Factur-X 1.07 / ZUGFeRD 2.3 profile schematrons with their code list
files, XRechnung 3.0.2) and writes, per rule set, one rule file of our own
format (see einvoice/toolkit/data/rules/README.md): namespaces, global
values, patterns, rules (context, priority, local values) and their asserts
and reports (id, flag, test). Long code lists are lifted out of the tests
into a code list file, so that every list is data with a name and a source.
Messages are ours: the official texts are not carried over; rules of a
simple shape get a generated German message here, the others take theirs
from messages-de.tsv.

Runs at development time (python3); the build uses the files it wrote.
"""
import hashlib
import os
import re
import sys
import xml.etree.ElementTree as ET

XSL = '{http://www.w3.org/1999/XSL/Transform}'
SVRL = '{http://purl.oclc.org/dsdl/svrl}'

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

RULE_SETS = [
    # name, stylesheet, code list file, source line
    ('EN16931-CII', 'en16931-1.3.16/EN16931-CII-validation.xslt', None,
     'CEN/TC 434 EN 16931 validation artefacts 1.3.16 (ConnectingEurope/eInvoicing-EN16931), EUPL 1.2'),
    ('EN16931-UBL', 'en16931-1.3.16/EN16931-UBL-validation.xslt', None,
     'CEN/TC 434 EN 16931 validation artefacts 1.3.16 (ConnectingEurope/eInvoicing-EN16931), EUPL 1.2'),
    ('FX-MINIMUM', 'facturx-1.07/FACTUR-X_MINIMUM.xslt', 'facturx-1.07/FACTUR-X_MINIMUM_codedb.xml',
     'Factur-X 1.07 / ZUGFeRD 2.3 schematron, profile MINIMUM (FNFE-MPE / FeRD)'),
    ('FX-BASIC-WL', 'facturx-1.07/FACTUR-X_BASIC-WL.xslt', 'facturx-1.07/FACTUR-X_BASIC-WL_codedb.xml',
     'Factur-X 1.07 / ZUGFeRD 2.3 schematron, profile BASIC WL (FNFE-MPE / FeRD)'),
    ('FX-BASIC', 'facturx-1.07/FACTUR-X_BASIC.xslt', 'facturx-1.07/FACTUR-X_BASIC_codedb.xml',
     'Factur-X 1.07 / ZUGFeRD 2.3 schematron, profile BASIC (FNFE-MPE / FeRD)'),
    ('FX-EN16931', 'facturx-1.07/FACTUR-X_EN16931.xslt', 'facturx-1.07/FACTUR-X_EN16931_codedb.xml',
     'Factur-X 1.07 / ZUGFeRD 2.3 schematron, profile EN 16931 (FNFE-MPE / FeRD)'),
    ('FX-EXTENDED', 'facturx-1.07/FACTUR-X_EXTENDED.xslt', 'facturx-1.07/FACTUR-X_EXTENDED_codedb.xml',
     'Factur-X 1.07 / ZUGFeRD 2.3 schematron, profile EXTENDED (FNFE-MPE / FeRD)'),
    ('XRECHNUNG-CII', 'xrechnung-3.0.2/XRechnung-CII-validation.xslt', None,
     'XRechnung 3.0.2 schematron 2.4.0 (itplr-kosit/xrechnung-schematron), Apache 2.0'),
    ('XRECHNUNG-UBL', 'xrechnung-3.0.2/XRechnung-UBL-validation.xslt', None,
     'XRechnung 3.0.2 schematron 2.4.0 (itplr-kosit/xrechnung-schematron), Apache 2.0'),
]

# Values of the stylesheets that only serve their own report output.
SKIPPED_GLOBALS = {'archiveDirParameter', 'archiveNameParameter', 'fileNameParameter', 'fileDirParameter',
                   'document-uri'}

CODELIST_MIN_CODES = 12


def collapse(expr):
    """White space runs outside string literals become one blank."""
    out, i, n = [], 0, len(expr)
    while i < n:
        c = expr[i]
        if c in '"\'':
            j = expr.index(c, i + 1)
            while j + 1 < n and expr[j + 1] == c:   # doubled quote inside the literal
                j = expr.index(c, j + 2)
            lit = expr[i:j + 1]
            if any(ch in lit for ch in '\t\n\r'):
                raise ValueError('control character in a literal: ' + lit[:40])
            out.append(lit)
            i = j + 1
        elif c.isspace():
            while i < n and expr[i].isspace():
                i += 1
            out.append(' ')
        else:
            out.append(c)
            i += 1
    return ''.join(out).strip()


def split_top(text, sep):
    """Splits at sep outside brackets, parentheses and literals."""
    parts, depth, quote, start = [], 0, None, 0
    for i, c in enumerate(text):
        if quote:
            if c == quote:
                quote = None
        elif c in '"\'':
            quote = c
        elif c in '([':
            depth += 1
        elif c in ')]':
            depth -= 1
        elif c == sep and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    parts.append(text[start:])
    return parts


def expand_pattern(pattern):
    """'(A | B)/c[p]' as the union 'A/c[p] | B/c[p]': patterns of that shape
    (allowed since XSLT 3.0) become plain unions of path patterns."""
    out = []
    for alt in split_top(pattern, '|'):
        alt = alt.strip()
        if alt.startswith('('):
            depth, quote = 0, None
            for i, c in enumerate(alt):
                if quote:
                    if c == quote:
                        quote = None
                elif c in '"\'':
                    quote = c
                elif c == '(':
                    depth += 1
                elif c == ')':
                    depth -= 1
                    if depth == 0:
                        break
            inner, rest = alt[1:i], alt[i + 1:]
            out.extend(expand_pattern(a.strip() + rest) for a in split_top(inner, '|'))
        else:
            out.append(alt)
    return ' | '.join(out)


NAME_RE = re.compile(r"""('(?:[^']|'')*'|"(?:[^"]|"")*")|(\$)?([A-Za-z_][\w.-]*)(?::([A-Za-z_][\w.-]*))?""")


def qnames(expr, ns):
    """Element and attribute names an expression may test."""
    out = set()
    for m in NAME_RE.finditer(expr):
        if m.group(1) or m.group(2):
            continue
        prefix, local = m.group(3), m.group(4)
        if local is None:
            out.add(prefix)
        elif prefix in ns:
            out.add(f'{prefix}:{local}')
    return out


def namespaces(path):
    ns = {}
    for _, (prefix, uri) in ET.iterparse(path, events=('start-ns',)):
        if prefix and prefix not in ns:
            ns[prefix] = uri
    return ns


def select_of(el):
    sel = el.get('select')
    if sel is not None:
        return sel
    # <xsl:variable name="x">text</xsl:variable> is a text value.
    if len(el) == 0:
        return "'" + (el.text or '').replace("'", "''") + "'"
    return None


def attribute_child(el, name):
    for a in el.findall(XSL + 'attribute'):
        if a.get('name') == name:
            return (a.text or '').strip()
    return el.get(name)


class CodeLists:
    def __init__(self):
        self.lists = {}      # name -> (codes, source)
        self.by_content = {}

    def lift(self, expr, rule_set, rule_id):
        """Replaces long literal code lists in an expression by $codelist:NAME."""
        def repl(m):
            quote, body = m.group(1), m.group(2)
            codes = body.split()
            if len(codes) < CODELIST_MIN_CODES or not all(re.fullmatch(r'[\w.:+-]+', c) for c in codes):
                return m.group(0)
            if not (body.startswith(' ') and body.endswith(' ')):
                return m.group(0)
            key = ' '.join(codes)
            name = self.by_content.get(key)
            if name is None:
                base = re.sub(r'[^A-Za-z0-9-]', '-', rule_id or 'list')
                name = base
                k = 2
                while name in self.lists:
                    name = f'{base}-{k}'
                    k += 1
                self.lists[name] = (codes, f'{rule_set} {rule_id}')
                self.by_content[key] = name
            return '$codelist:' + name
        return re.sub(r"(')((?:[^']|'')*)'", repl, expr)


CODEDB_RE = re.compile(r"document\('([^']+)_codedb\.xml'\)/codedb/cl\[@id=(\d+)\]/enumeration\[@value=(\$[\w.-]+)\]")


def german_message(test, kind, fatal, lets=None):
    """Our German text for rules of a simple shape; None for the others."""
    t = test.strip()
    verb = 'darf' if fatal else 'sollte'
    m = re.fullmatch(r'not\(\s*@([\w:.-]+)\s*\)', t)
    if m:
        return f'Attribut {m.group(1)} {verb} an {{name()}} nicht angegeben werden.'
    m = re.fullmatch(r'not\(\s*([\w:.-]+(?:/[\w:.-]+)*)\s*\)', t)
    if m:
        return f'{m.group(1)} {verb} in {{name()}} nicht verwendet werden.'
    m = re.fullmatch(r'count\(([\w:./@-]+)\)\s*(=|<=|>=)\s*(\d+)', t)
    if m:
        what, op, n = m.groups()
        count = f'{{count({what})}}'
        if op == '=':
            return f'{what} muss in {{name()}} genau {n}-mal vorkommen (vorhanden: {count}).'
        if op == '<=':
            return f'{what} darf in {{name()}} höchstens {n}-mal vorkommen (vorhanden: {count}).'
        return f'{what} muss in {{name()}} mindestens {n}-mal vorkommen (vorhanden: {count}).'
    m = re.fullmatch(r'@([\w:.-]+)', t)
    if m and kind == 'assert':
        return f'Attribut {m.group(1)} ist an {{name()}} erforderlich.'
    if m and kind == 'report':
        return f'Attribut {m.group(1)} an {{name()}} wird in diesem Profil nicht ausgewertet.'
    if t == 'true()' and kind == 'report':
        return '{name()} wird in diesem Profil nicht ausgewertet.'
    m = re.fullmatch(r"string-length\(\$([\w.-]+)\)=0 or sx:in-codelist\('[^']+', \$[\w.-]+\)", t)
    if m:
        # The code is the value of a local variable: an attribute of the
        # context or the context's own text.
        source = (lets or {}).get(m.group(1), '.')
        where = f'Attribut {source[1:]} an {{name()}}' if re.fullmatch(r'@[\w:.-]+', source) else '{name()}'
        return f'Code „{{${m.group(1)}}}“ in {where} ist in diesem Profil nicht zulässig.'
    return None


def import_rule_set(name, xslt, codedb, source, xslt_dir, out_dir, codelists):
    path = os.path.join(xslt_dir, xslt)
    ns = namespaces(path)
    root = ET.parse(path).getroot()
    lines = [f'# Rule set {name}, brought in by scripts/import-official-rules.py; do not edit.',
             f'# Source: {source}; {xslt}']
    if codedb:
        lines.append(f'# Code lists: {codedb}')
    lines.append(f'ruleset\t{name}')
    for prefix in sorted(ns):
        if prefix in ('xsl', 'svrl', 'iso', 'schold', 'saxon', 'xhtml'):
            continue
        lines.append(f'ns\t{prefix}\t{ns[prefix]}')
    for el in root:
        if el.tag in (XSL + 'param', XSL + 'variable') and el.get('name') not in SKIPPED_GLOBALS:
            sel = select_of(el)
            if sel is None:
                raise ValueError(f'{name}: global {el.get("name")} without a plain value')
            lines.append(f'let\t{el.get("name")}\t{codelists.lift(collapse(sel), name, el.get("name"))}')
        if el.tag == XSL + 'function':
            lines.append(f'function\t{el.get("name")}')
    # Patterns in the order the root template applies them.
    modes = []
    for tpl in root.findall(XSL + 'template'):
        if tpl.get('match') == '/' and tpl.get('mode') is None:
            for at in tpl.iter(XSL + 'apply-templates'):
                if at.get('select') == '/' and at.get('mode'):
                    modes.append(at.get('mode'))
    rules = {}
    for tpl in root.findall(XSL + 'template'):
        mode = tpl.get('mode')
        if mode not in modes or tpl.find(SVRL + 'fired-rule') is None:
            continue
        rules.setdefault(mode, []).append(tpl)
    stats = {'asserts': 0, 'reports': 0}
    for mode in modes:
        lines.append(f'pattern\t{mode}')
        for tpl in sorted(rules.get(mode, []), key=lambda t: -float(t.get('priority'))):
            lines.append(f'rule\t{tpl.get("priority")}\t{expand_pattern(collapse(tpl.get("match")))}')
            for child in tpl:
                if child.tag == XSL + 'variable':
                    sel = select_of(child)
                    lines.append(f'let\t{child.get("name")}\t{codelists.lift(collapse(sel), name, child.get("name"))}')
                elif child.tag == XSL + 'choose':
                    when, other = child.find(XSL + 'when'), child.find(XSL + 'otherwise')
                    fa = other.find(SVRL + 'failed-assert') if other is not None else None
                    if fa is None:
                        continue
                    emit(lines, 'assert', fa, when.get('test'), name, codedb, codelists)
                    stats['asserts'] += 1
                elif child.tag == XSL + 'if':
                    sr = child.find(SVRL + 'successful-report')
                    if sr is None:
                        continue
                    emit(lines, 'report', sr, child.get('test'), name, codedb, codelists)
                    stats['reports'] += 1
    # Every name the rules test, so that the engine can number a document's
    # nodes before it compiles the rules that fire.
    names = set()
    for line in lines:
        parts = line.split('\t')
        if parts[0] in ('let', 'rule', 'assert', 'report'):
            expr = parts[2] if parts[0] in ('let', 'rule') else parts[3]
            names |= qnames(expr, ns)
    header_end = next(i for i, l in enumerate(lines) if l.startswith('pattern\t') or l.startswith('let\t'))
    lines.insert(header_end, 'names\t' + ' '.join(sorted(names)))
    with open(os.path.join(out_dir, f'{name}.sxr'), 'w', encoding='utf-8', newline='\n') as f:
        f.write('\n'.join(lines) + '\n')
    return stats


def emit(lines, kind, el, test, rule_set, codedb, codelists):
    rid = attribute_child(el, 'id') or ''
    flag = attribute_child(el, 'flag') or ''
    expr = collapse(test)
    expr = CODEDB_RE.sub(lambda m: f"sx:in-codelist('{rule_set}/{m.group(2)}', {m.group(3)})", expr)
    if 'document(' in expr:
        raise ValueError(f'{rule_set} {rid}: document() left in {expr[:80]}')
    expr = codelists.lift(expr, rule_set, rid)
    fatal = (flag in ('', 'fatal', 'error')) if kind == 'assert' else flag in ('fatal', 'error')
    lets = {}
    for line in reversed(lines):
        parts = line.split('\t')
        if parts[0] == 'rule':
            break
        if parts[0] == 'let':
            lets.setdefault(parts[1], parts[2])
    msg = german_message(expr, kind, fatal, lets) or ''
    lines.append(f'{kind}\t{rid}\t{flag}\t{expr}\t{msg}')


def import_codedb(name, codedb, xslt_dir, codelists):
    path = os.path.join(xslt_dir, codedb)
    root = ET.parse(path).getroot()
    for cl in root.findall('cl'):
        codes = [e.get('value') for e in cl.findall('enumeration')]
        codelists.lists[f'{name}/{cl.get("id")}'] = (codes, f'{codedb} list {cl.get("id")}')


def release_note(path):
    with open(path, encoding='utf-8') as f:
        head = f.read(600)
    m = re.search(r'Version:\s*(\S+)', head)
    return m.group(1) if m else ''


def main():
    xslt_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, '..', 'shared', 'oracle', 'xslt')
    out_dir = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, 'einvoice', 'toolkit', 'data', 'rules')
    os.makedirs(out_dir, exist_ok=True)
    codelists = CodeLists()
    summary = []
    for name, xslt, codedb, source in RULE_SETS:
        if codedb:
            import_codedb(name, codedb, xslt_dir, codelists)
            source += f' (code lists: release {release_note(os.path.join(xslt_dir, codedb))})'
        stats = import_rule_set(name, xslt, codedb, source, xslt_dir, out_dir, codelists)
        digest = hashlib.sha256(open(os.path.join(xslt_dir, xslt), 'rb').read()).hexdigest()[:16]
        summary.append(f'| {name} | {stats["asserts"]} | {stats["reports"]} | `{xslt}` sha256 {digest}… | {source} |')
    with open(os.path.join(out_dir, 'codelists.tsv'), 'w', encoding='utf-8', newline='\n') as f:
        f.write('# Code lists of the rule sets, brought in by scripts/import-official-rules.py; do not edit.\n')
        f.write('# name\tsource\tcodes (separated by blanks)\n')
        for lname in sorted(codelists.lists):
            codes, src = codelists.lists[lname]
            f.write(f'{lname}\t{src}\t{" ".join(codes)}\n')
    with open(os.path.join(out_dir, 'SOURCES.md'), 'w', encoding='utf-8', newline='\n') as f:
        f.write('# Where the rule data comes from\n\n'
                'Written by `scripts/import-official-rules.py` from the official validation stylesheets; '
                'do not edit by hand. Messages are ours (generated for simple shapes, else `messages-de.tsv`).\n\n'
                '| rule set | asserts | reports | stylesheet | source and licence |\n|---|---|---|---|---|\n')
        f.write('\n'.join(summary) + '\n')
    print('\n'.join(summary))
    print(f'{len(codelists.lists)} code lists')


if __name__ == '__main__':
    main()
