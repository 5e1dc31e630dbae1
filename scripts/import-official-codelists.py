#!/usr/bin/env python3
"""Brings the German names of the code values an invoice carries into the repository.

    scripts/import-official-codelists.py [RULES_DIR] [OUT_DIR]

The code values come from the official EN 16931 code list schematrons (validation artefacts 1.3.16:
rules/en16931/{cii,ubl}/codelist/*.sch under RULES_DIR, default $QDX_SHARED_DIR/einvoice/rules or
../shared/einvoice/rules beside the repository). Names:
  - countries (ISO 3166-1) and currencies (ISO 4217): the German translations of the ISO names that
    Debian's iso-codes package ships (/usr/share/iso-codes/json, /usr/share/locale/de);
  - VAT exemption reasons (VATEX): built from the article of the VAT directive the code names;
  - every other list: scripts/codelists/names-de.tsv, our German renderings of the official names.
Only codes of the official lists are written. Output (OUT_DIR, default einvoice/toolkit/data/codes/):
codenames-de.tsv (list, code, name) and SOURCES.md with source, version and licence of each list.
Runs at development time; the build ships the files it wrote (lib/softXpansion/codes/).
"""
import gettext
import hashlib
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
ARTEFACTS = ('CEN/TC 434 EN 16931 validation artefacts 1.3.16 (ConnectingEurope/eInvoicing-EN16931, commit '
             'b6c9e06a59812fb1a83585da40923b3678a649ad), code list schematrons, EUPL 1.2')

# Our list name, what it is, the official code list rules (CII and UBL schematron) that hold its codes.
LISTS = [
    ('1001', 'UNTDID 1001 document name codes (invoice type, BT-3)', ['BR-CL-01']),
    ('2005', 'UNTDID 2005 (UBL) and 2475 (CII) date codes (tax point date code, BT-8)', ['BR-CL-06']),
    ('1153', 'UNTDID 1153 reference code qualifiers (object identifier schemes, BT-18, BT-128)', ['BR-CL-07']),
    ('4451', 'UNTDID 4451 text subject codes (note subject, BT-21)', ['BR-CL-08']),
    ('ICD', 'ISO/IEC 6523 ICD identifier schemes (party, registration, item, location identifiers)',
     ['BR-CL-10', 'BR-CL-11', 'BR-CL-21', 'BR-CL-26']),
    ('7143', 'UNTDID 7143 item type identification codes (item classification, BT-158)', ['BR-CL-13']),
    ('ISO3166', 'ISO 3166-1 alpha-2 country codes', ['BR-CL-14', 'BR-CL-15']),
    ('ISO4217', 'ISO 4217 currency codes', ['BR-CL-03', 'BR-CL-04', 'BR-CL-05']),
    ('4461', 'UNTDID 4461 payment means codes (BT-81)', ['BR-CL-16']),
    ('5305', 'UNTDID 5305 duty or tax category codes (VAT categories)', ['BR-CL-17', 'BR-CL-18']),
    ('5189', 'UNTDID 5189 allowance reason codes', ['BR-CL-19']),
    ('7161', 'UNTDID 7161 charge reason codes', ['BR-CL-20']),
    ('VATEX', 'CEF VATEX VAT exemption reason codes (BT-121)', ['BR-CL-22']),
    ('REC20', 'UN/ECE Recommendation 20 and 21 unit codes', ['BR-CL-23']),
    ('EAS', 'CEF EAS electronic address schemes (BT-34, BT-49)', ['BR-CL-25']),
]


def rules_dir():
    if len(sys.argv) > 1:
        return sys.argv[1]
    shared = os.environ.get('QDX_SHARED_DIR', os.path.join(ROOT, '..', 'shared'))
    return os.path.join(shared, 'einvoice', 'rules')


def official_codes(folder):
    """{rule id: set of codes} from the test expressions of the code list schematrons."""
    codes = {}
    for syntax in ('cii', 'ubl'):
        d = os.path.join(folder, 'en16931', syntax, 'codelist')
        for name in sorted(os.listdir(d)):
            text = open(os.path.join(d, name), encoding='utf-8').read()
            for m in re.finditer(r'<assert\s+test="(.*?)"[^>]*?id="(BR-CL-\d+)"', text, re.S):
                for lst in re.findall(r"contains\('\s([^']*?)\s'", m.group(1)):
                    codes.setdefault(m.group(2), set()).update(lst.split())
    return codes


def iso_names(domain, key, code_key):
    data = json.load(open(f'/usr/share/iso-codes/json/{domain}.json', encoding='utf-8'))[key]
    tr = gettext.translation(domain, localedir='/usr/share/locale', languages=['de'])
    return {e[code_key]: tr.gettext(e['name']) for e in data}


def iso_version():
    try:
        return subprocess.run(['dpkg-query', '-W', '-f=${Version}', 'iso-codes'], capture_output=True,
                              text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return 'unknown'


LETTERS = 'abcdefghijklmnopqrstuvwxyz'
VATEX_SPECIAL = {
    'VATEX-EU-G': 'Steuerfreie Ausfuhr aus der EU',
    'VATEX-EU-O': 'Nicht der Umsatzsteuer unterliegend',
    'VATEX-EU-IC': 'Steuerfreie innergemeinschaftliche Lieferung',
    'VATEX-EU-AE': 'Umkehrung der Steuerschuldnerschaft',
    'VATEX-EU-D': 'Differenzbesteuerung für Reisebüros',
    'VATEX-EU-F': 'Differenzbesteuerung für Gebrauchtgegenstände',
    'VATEX-EU-I': 'Differenzbesteuerung für Kunstgegenstände',
    'VATEX-EU-J': 'Differenzbesteuerung für Sammlungsstücke und Antiquitäten',
    'VATEX-EU-79-C': 'Ausgenommen nach Art. 79 Buchst. c MwStSystRL (durchlaufende Posten)',
    'VATEX-FR-FRANCHISE': 'Steuerbefreiung für Kleinunternehmer (Frankreich)',
    'VATEX-FR-CNWVAT': 'Nicht der französischen Umsatzsteuer unterliegend',
    'VATEX-FR-AE': 'Umkehrung der Steuerschuldnerschaft (Frankreich)',
}


def vatex_name(code):
    if code in VATEX_SPECIAL:
        return VATEX_SPECIAL[code]
    m = re.fullmatch(r'VATEX-EU-(\d+)(?:-(\d+)?([A-Z]{1,2})?)?', code)
    if m:
        article, paragraph, letter = m.groups()
        where = f'Art. {article}'
        if paragraph:
            where += f' Abs. {paragraph}'
        if letter:
            where += f' Buchst. {letter.lower()}'
        return f'Steuerbefreit nach {where} MwStSystRL'
    m = re.fullmatch(r'VATEX-FR-(.+)', code)
    if m:
        return f'Steuerbefreit nach französischem Recht ({m.group(1)})'
    return None


def main():
    folder = rules_dir()
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, 'einvoice', 'toolkit', 'data', 'codes')
    os.makedirs(out, exist_ok=True)
    codes = official_codes(folder)
    ours = {}
    ours_file = os.path.join(HERE, 'codelists', 'names-de.tsv')
    for line in open(ours_file, encoding='utf-8'):
        if line.startswith('#') or not line.strip():
            continue
        lst, code, name = line.rstrip('\n').split('\t')
        ours.setdefault(lst, {})[code] = name
    ours['ISO3166'] = iso_names('iso_3166-1', '3166-1', 'alpha_2')
    ours['ISO3166']['XI'] = 'Nordirland'   # in the official list, not an ISO 3166-1 code
    ours['ISO4217'] = iso_names('iso_4217', '4217', 'alpha_3')
    rows, summary = [], []
    for lst, what, rule_ids in LISTS:
        valid = set().union(*(codes.get(r, set()) for r in rule_ids))
        if not valid:
            sys.exit(f'no official codes for {lst} ({", ".join(rule_ids)}) in {folder}')
        named = 0
        for code in sorted(valid):
            name = vatex_name(code) if lst == 'VATEX' else ours.get(lst, {}).get(code)
            if name:
                rows.append((lst, code, name))
                named += 1
        summary.append((lst, what, rule_ids, len(valid), named))
    with open(os.path.join(out, 'codenames-de.tsv'), 'w', encoding='utf-8') as f:
        f.write('# German names of official code values, written by scripts/import-official-codelists.py; '
                'do not edit (see SOURCES.md).\n# list\tcode\tname\n')
        for r in rows:
            f.write('\t'.join(r) + '\n')
    digest = hashlib.sha256(open(ours_file, 'rb').read()).hexdigest()[:16]
    with open(os.path.join(out, 'SOURCES.md'), 'w', encoding='utf-8') as f:
        f.write('# Where the code names come from\n\n'
                'Written by `scripts/import-official-codelists.py`; do not edit by hand. The rendering shows '
                'a code value with the German name listed here (`codenames-de.tsv`: list, code, name).\n\n'
                f'- Code values: {ARTEFACTS}. Only codes of these lists get a name.\n'
                f'- Countries (ISO 3166-1) and currencies (ISO 4217): German names from Debian iso-codes '
                f'{iso_version()} (translations of the ISO names, LGPL 2.1 or later); XI (Northern Ireland) '
                'added by us.\n'
                '- VAT exemption reasons (VATEX): the article of Council Directive 2006/112/EC (MwStSystRL) '
                'that the code names, written out by the script.\n'
                f'- Other lists: our German renderings of the official names (UN/CEFACT UNTDID D.16B and '
                f'later, UN/ECE Rec 20 rev. 17 / Rec 21, ISO/IEC 6523 ICD, CEF EAS), '
                f'`scripts/codelists/names-de.tsv` sha256 {digest}…, same licence as this repository.\n\n'
                '| list | codes of | official codes | named |\n|---|---|---|---|\n')
        for lst, what, rule_ids, total, named in summary:
            f.write(f'| {lst} | {what} ({", ".join(rule_ids)}) | {total} | {named} |\n')
    print(f'{len(rows)} names in {out}')


if __name__ == '__main__':
    main()
