#!/usr/bin/python3
"""render_corpus.py --shared DIR --out DIR [--seed N]

A corpus for the rendering's coverage bench made of what the shared examples hold little of: each shared
CII and UBL example (Invoice and CreditNote) once with every addition below that fits it, in schema order
(bench/differential/mutate.py's SchemaOrder), deterministic for a seed:
  - regions and address lines 2 and 3 for seller, buyer and delivery address;
  - many attachments (12) with descriptions, file names, long identifiers and external locations;
  - long texts: a note of 1,500 characters, long item descriptions with hyphenated words;
  - a non-IBAN account (UBL: an account number with a scheme; CII: ProprietaryID) and Bankgiro-like ids;
  - several payment terms with due dates, partial amounts and discount terms (CII: the EXTENDED profile's
    SpecifiedTradePaymentTerms; UBL: XRechnung's #SKONTO# lines);
  - line object identifiers, accounting references, item classifications and countries of origin.
Writes OUT/NNNNN-name.xml.
"""
import argparse
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'differential'))
from mutate import NS, RAM, UDT, CBC, CAC, SchemaOrder, Doc, local  # noqa: E402
from lxml import etree  # noqa: E402

WORDS = ('Rohr-Leitung Demontage Wartungs-Vertrag Bau-Umlage Standard - Gewährleistung Leistungssumme Prüfung '
         'Entsorgung Material-Zuschlag Anfahrt Stunden-Satz Kran-Einsatz Fernwärme Übergabe-Station').split()


def text(r, n):
    return ' '.join(r.choice(WORDS) for _ in range(n))


def first(doc, path, ctx=None):
    found = doc.x(path, ctx)
    return found[0] if found else None


def child(doc, parent, kind, name, value=None, **attrs):
    el = doc.E(kind, name, value, **attrs)
    return doc.add(parent, el)


def cii(doc, r):
    agreement = first(doc, '//ram:ApplicableHeaderTradeAgreement')
    settlement = first(doc, '//ram:ApplicableHeaderTradeSettlement')
    for party in doc.x('//ram:SellerTradeParty | //ram:BuyerTradeParty | //ram:ShipToTradeParty'):
        addr = first(doc, 'ram:PostalTradeAddress', party)
        if addr is None:
            continue
        for name, value in (('LineTwo', 'Hinterhaus, 3. OG'), ('LineThree', 'Zimmer 4-12'), ('CountrySubDivisionName', r.choice(['Bayern', 'Tirol', 'Noord-Brabant']))):
            if first(doc, 'ram:' + name, addr) is None:
                child(doc, addr, 'ram', name, value)
    if agreement is not None:
        for i in range(12):
            ref = doc.E('ram', 'AdditionalReferencedDocument')
            child(doc, ref, 'ram', 'IssuerAssignedID', f'ANL-{i + 1:02d}_2024-03-07_Aufmass-Blatt_{r.randint(10**8, 10**9)}.pdf' if i % 3 == 0 else f'A-{i + 1}')
            child(doc, ref, 'ram', 'URIID', f'https://portal.example/anlagen/{i + 1}') if i % 4 == 1 else None
            child(doc, ref, 'ram', 'TypeCode', '916')
            child(doc, ref, 'ram', 'Name', text(r, 3 + i % 5))
            if i % 2 == 0:
                child(doc, ref, 'ram', 'AttachmentBinaryObject', 'JVBERi0xLjQK', mimeCode='application/pdf', filename=f'Anlage-{i + 1:02d}_Aufmass-Blatt.pdf')
            doc.add(agreement, ref)
    note_parent = first(doc, '//rsm:ExchangedDocument')
    if note_parent is not None:
        note = doc.E('ram', 'IncludedNote')
        child(doc, note, 'ram', 'Content', text(r, 180))
        doc.add(note_parent, note)
    for line in doc.x('//ram:IncludedSupplyChainTradeLineItem'):
        product = first(doc, 'ram:SpecifiedTradeProduct', line)
        if product is not None:
            if first(doc, 'ram:Description', product) is None:
                child(doc, product, 'ram', 'Description', text(r, 25))
            cls = doc.E('ram', 'DesignatedProductClassification')
            child(doc, cls, 'ram', 'ClassCode', str(r.randint(10**7, 10**8)), listID='STI')
            doc.add(product, cls)
            if first(doc, 'ram:OriginTradeCountry', product) is None:
                origin = doc.E('ram', 'OriginTradeCountry')
                child(doc, origin, 'ram', 'ID', r.choice(['AT', 'NL', 'SE', 'CH']))
                doc.add(product, origin)
        ls = first(doc, 'ram:SpecifiedLineTradeSettlement', line)
        if ls is not None and not doc.x("ram:AdditionalReferencedDocument[ram:TypeCode='130']", ls):
            obj = doc.E('ram', 'AdditionalReferencedDocument')
            child(doc, obj, 'ram', 'IssuerAssignedID', f'OBJ-{r.randint(1000, 9999)}')
            child(doc, obj, 'ram', 'TypeCode', '130')
            child(doc, obj, 'ram', 'ReferenceTypeCode', 'AOU')
            doc.add(ls, obj)
        if ls is not None and first(doc, 'ram:ReceivableSpecifiedTradeAccountingAccount', ls) is None:
            acc = doc.E('ram', 'ReceivableSpecifiedTradeAccountingAccount')
            child(doc, acc, 'ram', 'ID', f'KST-{r.randint(100, 999)}')
            doc.add(ls, acc)
    if settlement is not None:
        for pm in doc.x('ram:SpecifiedTradeSettlementPaymentMeans', settlement):
            acct = first(doc, 'ram:PayeePartyCreditorFinancialAccount', pm)
            iban = first(doc, 'ram:IBANID', acct) if acct is not None else None
            if iban is not None and r.random() < 0.5:
                prop = doc.E('ram', 'ProprietaryID', f'{r.randint(10**6, 10**7)}-{r.randint(0, 9)}')
                iban.addprevious(prop)
                acct.remove(iban)
        for t in doc.x('ram:SpecifiedTradePaymentTerms', settlement):
            settlement.remove(t)
        for i, (days, pct) in enumerate(((10, '3.00'), (20, '2.00'), (30, None))):
            t = doc.E('ram', 'SpecifiedTradePaymentTerms')
            child(doc, t, 'ram', 'Description', f'Zahlbar mit {pct} % Skonto bis' if pct else 'Zahlbar ohne Abzug bis')
            due = doc.E('ram', 'DueDateDateTime')
            child(doc, due, 'udt', 'DateTimeString', f'202404{days:02d}', format='102')
            doc.add(t, due)
            if pct:
                dt = doc.E('ram', 'ApplicableTradePaymentDiscountTerms')
                child(doc, dt, 'ram', 'BasisPeriodMeasure', str(days), unitCode='DAY')
                child(doc, dt, 'ram', 'CalculationPercent', pct)
                doc.add(t, dt)
            doc.add(settlement, t)


def ubl(doc, r):
    root = doc.root
    for addr in doc.x('//cac:AccountingSupplierParty//cac:PostalAddress | //cac:AccountingCustomerParty//cac:PostalAddress | //cac:Delivery//cac:Address'):
        for name, value in (('AdditionalStreetName', 'Hinterhaus, 3. OG'), ('CountrySubentity', r.choice(['Bayern', 'Tirol', 'Noord-Brabant']))):
            if first(doc, 'cbc:' + name, addr) is None:
                child(doc, addr, 'cbc', name, value)
        if first(doc, 'cac:AddressLine', addr) is None:
            line = doc.E('cac', 'AddressLine')
            child(doc, line, 'cbc', 'Line', 'Zimmer 4-12')
            doc.add(addr, line)
    for i in range(12):
        ref = doc.E('cac', 'AdditionalDocumentReference')
        child(doc, ref, 'cbc', 'ID', f'ANL-{i + 1:02d}_2024-03-07_Aufmass-Blatt_{r.randint(10**8, 10**9)}.pdf' if i % 3 == 0 else f'A-{i + 1}')
        child(doc, ref, 'cbc', 'DocumentDescription', text(r, 3 + i % 5))
        att = doc.E('cac', 'Attachment')
        if i % 2 == 0:
            child(doc, att, 'cbc', 'EmbeddedDocumentBinaryObject', 'JVBERi0xLjQK', mimeCode='application/pdf', filename=f'Anlage-{i + 1:02d}_Aufmass-Blatt.pdf')
        else:
            ext = doc.E('cac', 'ExternalReference')
            child(doc, ext, 'cbc', 'URI', f'https://portal.example/anlagen/{i + 1}')
            doc.add(att, ext)
        doc.add(ref, att)
        doc.add(root, ref)
    child(doc, root, 'cbc', 'Note', text(r, 180))
    for pm in doc.x('//cac:PaymentMeans'):
        acct = first(doc, 'cac:PayeeFinancialAccount', pm)
        ident = first(doc, 'cbc:ID', acct) if acct is not None else None
        if ident is not None and r.random() < 0.5:
            ident.text = f'{r.randint(100, 999)}-{r.randint(1000, 9999)}'
            ident.set('schemeID', 'SE:BANKGIRO')
    terms = first(doc, '/*/cac:PaymentTerms')
    if terms is None:
        terms = doc.add(root, doc.E('cac', 'PaymentTerms'))
    note = first(doc, 'cbc:Note', terms)
    if note is None:
        note = child(doc, terms, 'cbc', 'Note')
    note.text = '#SKONTO#TAGE=10#PROZENT=3.00#\n#SKONTO#TAGE=20#PROZENT=2.00#BASISBETRAG=1000.00#\nZahlbar innerhalb von 30 Tagen ohne Abzug.\n'
    for line in doc.x('//cac:InvoiceLine | //cac:CreditNoteLine'):
        item = first(doc, 'cac:Item', line)
        if item is not None:
            if first(doc, 'cbc:Description', item) is None:
                child(doc, item, 'cbc', 'Description', text(r, 25))
            cls = doc.E('cac', 'CommodityClassification')
            child(doc, cls, 'cbc', 'ItemClassificationCode', str(r.randint(10**7, 10**8)), listID='STI')
            doc.add(item, cls)
            if first(doc, 'cac:OriginCountry', item) is None:
                origin = doc.E('cac', 'OriginCountry')
                child(doc, origin, 'cbc', 'IdentificationCode', r.choice(['AT', 'NL', 'SE', 'CH']))
                doc.add(item, origin)
        if first(doc, 'cbc:AccountingCost', line) is None:
            child(doc, line, 'cbc', 'AccountingCost', f'KST-{r.randint(100, 999)}')
        if first(doc, 'cac:DocumentReference', line) is None:
            ref = doc.E('cac', 'DocumentReference')
            child(doc, ref, 'cbc', 'ID', f'OBJ-{r.randint(1000, 9999)}', schemeID='AOU')
            child(doc, ref, 'cbc', 'DocumentTypeCode', '130')
            doc.add(line, ref)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--shared', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--seed', type=int, default=1919)
    args = ap.parse_args()
    schema = SchemaOrder(os.path.join(args.shared, 'einvoice'))
    os.makedirs(args.out, exist_ok=True)
    files = []
    for base, _, names in os.walk(os.path.join(args.shared, 'einvoice', 'examples')):
        files += [os.path.join(base, n) for n in names if n.lower().endswith('.xml')]
    made = 0
    for i, path in enumerate(sorted(files)):
        try:
            tree = etree.parse(path)
        except etree.XMLSyntaxError:
            continue
        name = local(tree.getroot())
        syntax = 'CII' if name == 'CrossIndustryInvoice' else 'UBL' if name in ('Invoice', 'CreditNote') else None
        if syntax is None:
            continue
        r = random.Random(f'{args.seed}:{os.path.basename(path)}')
        doc = Doc(tree, syntax, schema)
        (cii if syntax == 'CII' else ubl)(doc, r)
        tree.write(os.path.join(args.out, f'{i:05d}-{os.path.basename(path)}'), xml_declaration=True, encoding='UTF-8')
        made += 1
    print(f'render_corpus: {made} invoices in {args.out}')


if __name__ == '__main__':
    main()
