#!/usr/bin/env python3
"""import-official-schemas.sh [SOURCE_DIR]

Brings the XML schemas the e-invoice toolkit validates against into the repository
(einvoice/toolkit/data/schemas/): the CII D16B schema (uncoupled code lists) and the UBL 2.1
Invoice and CreditNote schemas, each with exactly the files its entry point reaches through
xsd:include / xsd:import / xsd:redefine, in their original relative layout, plus the licence
notice that comes with a set, and SOURCES.md naming source, version and licence of each set.

SOURCE_DIR is the folder holding cii-d16b/ and ubl-2.1/; default: $QDX_SHARED_DIR/einvoice/schemas,
else ../shared/einvoice/schemas beside the repository. Run at development time; commit the result.
"""
import hashlib
import os
import shutil
import sys
import xml.etree.ElementTree as ET

REPO = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
TARGET = os.path.join(REPO, 'einvoice', 'toolkit', 'data', 'schemas')
XSD_NS = '{http://www.w3.org/2001/XMLSchema}'

# One entry per set: the entry points (relative to the source folder), the notice files that
# travel with it and what SOURCES.md says about it.
SETS = [
    {
        'name': 'UN/CEFACT Cross Industry Invoice D16B (uncoupled code lists)',
        'entry': ['cii-d16b/uncoupled/data/standard/CrossIndustryInvoice_100pD16B.xsd'],
        'notices': [],
        'source': 'ConnectingEurope/eInvoicing-EN16931, commit b6c9e06a59812fb1a83585da40923b3678a649ad '
                  '(EN 16931 validation artefacts 1.3.16), its CII D16B schema folder (SCRDM subset, uncoupled)',
        'version': 'UN/CEFACT schema version 100.D16B, schema date 10 October 2016 (decoupled code list '
                   'schema modules: code values are not enforced by the schema)',
        'licence': 'Each file carries the UN/CEFACT notice "Copyright (C) UN/CEFACT (2016). All Rights '
                   'Reserved." with its permission to copy and distribute the document unmodified, '
                   'provided the copyright notice and that paragraph stay on every copy. The files are '
                   'copied unchanged. (The surrounding repository is published under EUPL 1.2.)',
    },
    {
        'name': 'OASIS Universal Business Language (UBL) 2.1, Invoice and CreditNote',
        'entry': ['ubl-2.1/maindoc/UBL-Invoice-2.1.xsd', 'ubl-2.1/maindoc/UBL-CreditNote-2.1.xsd'],
        'notices': ['ubl-2.1/LICENSE-OASIS.txt'],
        'source': 'OASIS UBL 2.1 OS release package (os-UBL-2.1, xsd/maindoc and xsd/common), taken from '
                  'kduvekot/ubl-release-package commit 69d9f20189fe7fa551dcc59f17d8480e70cda970',
        'version': 'UBL 2.1 OASIS Standard, release date 04 November 2013',
        'licence': 'OASIS: "Copyright (c) OASIS Open 2013. All Rights Reserved." in each UBL file; the '
                   'Notices section of the UBL 2.1 specification (ubl-2.1/LICENSE-OASIS.txt, copied '
                   'beside the schemas) permits copying and distributing the unmodified document with '
                   'that notice. CCTS_CCT_SchemaModule-2.1.xsd carries the UN/CEFACT notice "Copyright (C) '
                   'UN/CEFACT (2006). All Rights Reserved." with the same kind of permission. '
                   'UBL-xmldsig-core-schema-2.1.xsd is the W3C XML Signature schema ("Copyright 2001 The '
                   'Internet Society and W3C", W3C Software License, as stated in the file). '
                   'UBL-XAdESv132-2.1.xsd and UBL-XAdESv141-2.1.xsd are, as their headers state, copies of '
                   'the ETSI XAdES schemas (http://uri.etsi.org/01903/) with only the import locations '
                   'changed; they carry no further notice. The files are copied unchanged.',
    },
]


def source_dir():
    if len(sys.argv) > 1:
        return sys.argv[1]
    shared = os.environ.get('QDX_SHARED_DIR') or os.path.join(os.path.dirname(REPO), 'shared')
    return os.path.join(shared, 'einvoice', 'schemas')


def references(path):
    """The schemaLocation of every include, import and redefine in a schema document."""
    out = []
    for el in ET.parse(path).getroot():
        if el.tag in (XSD_NS + 'include', XSD_NS + 'import', XSD_NS + 'redefine'):
            loc = el.get('schemaLocation')
            if loc:
                out.append(loc)
    return out


def reachable(src, entries):
    """Relative paths of the entry points and everything they reach, in a stable order."""
    seen, todo = [], list(entries)
    while todo:
        rel = os.path.normpath(todo.pop(0))
        if rel in seen:
            continue
        full = os.path.join(src, rel)
        if not os.path.isfile(full):
            sys.exit(f'import-official-schemas: {rel} is referenced but missing in {src}')
        seen.append(rel)
        for loc in references(full):
            if '://' in loc or os.path.isabs(loc):
                sys.exit(f'import-official-schemas: {rel} refers to {loc}, which is not a file of the set')
            target = os.path.normpath(os.path.join(os.path.dirname(rel), loc))
            if target.startswith('..'):
                sys.exit(f'import-official-schemas: {rel} refers outside the schema folder: {loc}')
            todo.append(target)
    return seen


def sha256(path):
    with open(path, 'rb') as f:
        return hashlib.sha256(f.read()).hexdigest()


def main():
    src = os.path.realpath(source_dir())
    if not os.path.isdir(src):
        sys.exit(f'import-official-schemas: no schema folder at {src}')
    if os.path.isdir(TARGET):
        shutil.rmtree(TARGET)
    os.makedirs(TARGET)
    lines = ['# Schemas shipped with the e-invoice toolkit', '',
             'Brought in by `scripts/import-official-schemas.sh` (do not edit by hand; run the script again).',
             'The toolkit validates CII and UBL invoices against these entry points, as the official validation does:',
             '']
    for s in SETS:
        for e in s['entry']:
            lines.append(f'- `{e}`')
    lines.append('')
    for s in SETS:
        files = reachable(src, s['entry'])
        for rel in files + s['notices']:
            dest = os.path.join(TARGET, rel)
            os.makedirs(os.path.dirname(dest), exist_ok=True)
            shutil.copyfile(os.path.join(src, rel), dest)
        lines += [f'## {s["name"]}', '',
                  f'- Source: {s["source"]}',
                  f'- Version: {s["version"]}',
                  f'- Licence: {s["licence"]}',
                  f'- Entry points: {", ".join("`" + e + "`" for e in s["entry"])}',
                  '', 'Files (reached from the entry points; SHA-256):', '']
        for rel in sorted(files + s['notices']):
            lines.append(f'- `{rel}` {sha256(os.path.join(TARGET, rel))}')
        lines.append('')
    with open(os.path.join(TARGET, 'SOURCES.md'), 'w', encoding='utf-8') as f:
        f.write('\n'.join(lines))
    count = sum(len(fs) for _, _, fs in os.walk(TARGET)) - 1
    print(f'import-official-schemas: {count} files from {src} into {os.path.relpath(TARGET, REPO)}')


if __name__ == '__main__':
    main()
