#!/usr/bin/python3
"""mutate.py --out DIR [--seed N] [--count N] [--shared DIR] [--hybrids N] [--kinds K1,K2]

Builds the mutation corpus of the differential harness from the shared e-invoice data:
  DIR/seeds/      the XML embedded in the shared hybrids (extracted with qpdf)
  DIR/xml/        the mutants (and the extracted seeds, kind "seed"), one XML file each
  DIR/manifest.jsonl   one line per corpus file: file, seed, base, syntax, profile, kind, description
  DIR/hybrids.tsv      the plan for make_hybrids: one hybrid PDF per line (key=value columns)

Everything is deterministic for a given --seed and the same shared data. Seeds are the shared examples
(CII and UBL, EN 16931 and XRechnung, Invoice and CreditNote) and the invoices inside the shared hybrids
(ZUGFeRD 2.0 MINIMUM to EXTENDED; the ZUGFeRD 1.0 ones only go into hybrids). Derived bases (reductions to
MINIMUM and BASIC WL, XRechnung conversions) are corpus members themselves and bases for further mutants.
"""
import argparse
import copy
import json
import os
import random
import re
import subprocess
import sys
from decimal import Decimal, InvalidOperation

try:
    from lxml import etree
except ImportError:  # pragma: no cover
    sys.exit('mutate.py needs python3-lxml (apt-get install python3-lxml)')

RSM = 'urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100'
RAM = 'urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100'
UDT = 'urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100'
QDT = 'urn:un:unece:uncefact:data:standard:QualifiedDataType:100'
CBC = 'urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2'
CAC = 'urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2'
INV = 'urn:oasis:names:specification:ubl:schema:xsd:Invoice-2'
CRN = 'urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2'
ZF1 = 'urn:ferd:CrossIndustryDocument:invoice:1p0'
NS = {'rsm': RSM, 'ram': RAM, 'udt': UDT, 'qdt': QDT, 'cbc': CBC, 'cac': CAC}

CII_IDS = {
    'MINIMUM': 'urn:factur-x.eu:1p0:minimum',
    'BASICWL': 'urn:factur-x.eu:1p0:basicwl',
    'BASIC': 'urn:cen.eu:en16931:2017#compliant#urn:factur-x.eu:1p0:basic',
    'EN16931': 'urn:cen.eu:en16931:2017',
    'EXTENDED': 'urn:cen.eu:en16931:2017#conformant#urn:factur-x.eu:1p0:extended',
    'XRECHNUNG': 'urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0',
}
CII_OTHER_IDS = [  # other spellings producers write
    'urn:zugferd.de:2p0:minimum', 'urn:zugferd.de:2p0:basicwl',
    'urn:cen.eu:en16931:2017#compliant#urn:zugferd.de:2p0:basic',
    'urn:cen.eu:en16931:2017#conformant#urn:zugferd.de:2p0:extended',
    'urn:cen.eu:en16931:2017#compliant#urn:xoev-de:kosit:standard:xrechnung_2.3',
    'urn:cen.eu:en16931:2017#compliant#urn:fdc:peppol.eu:2017:poacc:billing:3.0',
    'urn:cen.eu:en16931:2017:extended', 'urn:factur-x.eu:1p0:en16931',
]
UBL_IDS = {
    'EN16931': 'urn:cen.eu:en16931:2017',
    'XRECHNUNG': 'urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0',
}
UBL_OTHER_IDS = [
    'urn:cen.eu:en16931:2017#compliant#urn:fdc:peppol.eu:2017:poacc:billing:3.0',
    'urn:cen.eu:en16931:2017#compliant#urn:xoev-de:kosit:standard:xrechnung_2.3',
    'urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0#conformant#urn:xeinkauf.de:kosit:extension:xrechnung_3.0',
    'urn:cen.eu:en16931:2017#compliant#urn:factur-x.eu:1p0:basic',
]
# Official-verdict treats these four XRechnung testsuite instances as known limits; they seed nothing.
KNOWN_LIMIT_SEEDS = ('04.05a-INVOICE_uncefact.xml', '05.01a-INVOICE_ubl.xml',
                     '02.01a-cvd_INVOICE_ubl.xml', '02.01a-cvd_INVOICE_uncefact.xml')


def q(ns, name):
    return '{%s}%s' % (ns, name)


def local(el):
    return etree.QName(el).localname if isinstance(el.tag, str) else ''


def profile_of(ident, syntax):
    """The profile the official rule-set selection would see in this identifier."""
    i = ident.lower()
    if 'xrechnung' in i:
        return 'XRECHNUNG'
    if syntax == 'UBL':
        return 'EN16931'
    if 'extended' in i:
        return 'EXTENDED'
    if 'minimum' in i:
        return 'MINIMUM'
    if 'basicwl' in i:
        return 'BASICWL'
    if 'basic' in i:
        return 'BASIC'
    return 'EN16931'


# ---------------------------------------------------------------------------------------------------------
# Schema order: where a child belongs among its siblings (from the shared XSDs), so that additions stay
# schema-valid unless a mutation means to break the order.

class SchemaOrder:
    XS = '{http://www.w3.org/2001/XMLSchema}'

    def __init__(self, shared):
        cii_dir = os.path.join(shared, 'schemas/cii-d16b/uncoupled/data/standard')
        self.cii_types = {}
        for f in ('CrossIndustryInvoice_100pD16B.xsd', 'CrossIndustryInvoice_ReusableAggregateBusinessInformationEntity_100pD16B.xsd'):
            self._read_cii(os.path.join(cii_dir, f))
        ubl = os.path.join(shared, 'schemas/ubl-2.1')
        self.ubl_types, self.ubl_elements = {}, {}
        for f in ('common/UBL-CommonAggregateComponents-2.1.xsd', 'maindoc/UBL-Invoice-2.1.xsd', 'maindoc/UBL-CreditNote-2.1.xsd'):
            self._read_ubl(os.path.join(ubl, f))

    def _read_cii(self, path):
        for ct in etree.parse(path).getroot().iter(self.XS + 'complexType'):
            seq = [(e.get('name'), (e.get('type') or '').split(':')[-1]) for e in ct.iter(self.XS + 'element') if e.get('name')]
            self.cii_types[ct.get('name')] = seq

    def _read_ubl(self, path):
        root = etree.parse(path).getroot()
        for e in root.findall(self.XS + 'element'):
            self.ubl_elements[e.get('name')] = e.get('type')
        for ct in root.iter(self.XS + 'complexType'):
            seq = [e.get('ref').split(':')[-1] for e in ct.iter(self.XS + 'element') if e.get('ref')]
            self.ubl_types[ct.get('name')] = seq

    def cii_type(self, el):
        chain = []
        while el is not None:
            chain.append(local(el))
            el = el.getparent()
        chain.reverse()
        t = 'CrossIndustryInvoiceType'
        for name in chain[1:]:
            t = dict(self.cii_types.get(t, [])).get(name)
            if t is None:
                return None
        return t

    def order(self, parent, syntax):
        if syntax == 'CII':
            t = self.cii_type(parent)
            return [n for n, _ in self.cii_types.get(t, [])]
        name = local(parent)
        t = self.ubl_elements.get(name) or (name + 'Type')
        return self.ubl_types.get(t, [])

    def insert(self, parent, new, syntax):
        """Inserts `new` where the schema wants it among parent's children (appended if unknown)."""
        order = self.order(parent, syntax)
        name = local(new)
        if name in order:
            pos = order.index(name)
            for i, child in enumerate(parent):
                if isinstance(child.tag, str) and local(child) in order and order.index(local(child)) > pos:
                    parent.insert(i, new)
                    return new
        parent.append(new)
        return new


# ---------------------------------------------------------------------------------------------------------
# One invoice being mutated.

FIELDS = {
    # key: (CII xpath, UBL xpath, business term)
    'spec_id': ('/rsm:CrossIndustryInvoice/rsm:ExchangedDocumentContext/ram:GuidelineSpecifiedDocumentContextParameter/ram:ID',
                '/*/cbc:CustomizationID', 'BT-24'),
    'process_id': ('/rsm:CrossIndustryInvoice/rsm:ExchangedDocumentContext/ram:BusinessProcessSpecifiedDocumentContextParameter',
                   '/*/cbc:ProfileID', 'BT-23'),
    'id': ('/rsm:CrossIndustryInvoice/rsm:ExchangedDocument/ram:ID', '/*/cbc:ID', 'BT-1'),
    'issue_date': ('/rsm:CrossIndustryInvoice/rsm:ExchangedDocument/ram:IssueDateTime', '/*/cbc:IssueDate', 'BT-2'),
    'type_code': ('/rsm:CrossIndustryInvoice/rsm:ExchangedDocument/ram:TypeCode', '/*/cbc:InvoiceTypeCode|/*/cbc:CreditNoteTypeCode', 'BT-3'),
    'currency': ('//ram:ApplicableHeaderTradeSettlement/ram:InvoiceCurrencyCode', '/*/cbc:DocumentCurrencyCode', 'BT-5'),
    'buyer_reference': ('//ram:ApplicableHeaderTradeAgreement/ram:BuyerReference', '/*/cbc:BuyerReference', 'BT-10'),
    'seller': ('//ram:ApplicableHeaderTradeAgreement/ram:SellerTradeParty', '/*/cac:AccountingSupplierParty/cac:Party', 'BG-4'),
    'buyer': ('//ram:ApplicableHeaderTradeAgreement/ram:BuyerTradeParty', '/*/cac:AccountingCustomerParty/cac:Party', 'BG-7'),
    'seller_name': ('//ram:SellerTradeParty/ram:Name', '/*/cac:AccountingSupplierParty/cac:Party/cac:PartyLegalEntity/cbc:RegistrationName', 'BT-27'),
    'buyer_name': ('//ram:BuyerTradeParty/ram:Name', '/*/cac:AccountingCustomerParty/cac:Party/cac:PartyLegalEntity/cbc:RegistrationName', 'BT-44'),
    'seller_address': ('//ram:SellerTradeParty/ram:PostalTradeAddress', '/*/cac:AccountingSupplierParty/cac:Party/cac:PostalAddress', 'BG-5'),
    'buyer_address': ('//ram:BuyerTradeParty/ram:PostalTradeAddress', '/*/cac:AccountingCustomerParty/cac:Party/cac:PostalAddress', 'BG-8'),
    'seller_country': ('//ram:SellerTradeParty/ram:PostalTradeAddress/ram:CountryID',
                       '/*/cac:AccountingSupplierParty/cac:Party/cac:PostalAddress/cac:Country/cbc:IdentificationCode', 'BT-40'),
    'buyer_country': ('//ram:BuyerTradeParty/ram:PostalTradeAddress/ram:CountryID',
                      '/*/cac:AccountingCustomerParty/cac:Party/cac:PostalAddress/cac:Country/cbc:IdentificationCode', 'BT-55'),
    'seller_city': ('//ram:SellerTradeParty/ram:PostalTradeAddress/ram:CityName',
                    '/*/cac:AccountingSupplierParty/cac:Party/cac:PostalAddress/cbc:CityName', 'BT-37'),
    'seller_postcode': ('//ram:SellerTradeParty/ram:PostalTradeAddress/ram:PostcodeCode',
                        '/*/cac:AccountingSupplierParty/cac:Party/cac:PostalAddress/cbc:PostalZone', 'BT-38'),
    'buyer_city': ('//ram:BuyerTradeParty/ram:PostalTradeAddress/ram:CityName',
                   '/*/cac:AccountingCustomerParty/cac:Party/cac:PostalAddress/cbc:CityName', 'BT-52'),
    'buyer_postcode': ('//ram:BuyerTradeParty/ram:PostalTradeAddress/ram:PostcodeCode',
                       '/*/cac:AccountingCustomerParty/cac:Party/cac:PostalAddress/cbc:PostalZone', 'BT-53'),
    'seller_vat': ("//ram:SellerTradeParty/ram:SpecifiedTaxRegistration[ram:ID/@schemeID='VA']",
                   "/*/cac:AccountingSupplierParty/cac:Party/cac:PartyTaxScheme[cac:TaxScheme/cbc:ID='VAT']", 'BT-31'),
    'seller_taxreg': ("//ram:SellerTradeParty/ram:SpecifiedTaxRegistration",
                      "/*/cac:AccountingSupplierParty/cac:Party/cac:PartyTaxScheme", 'BT-31/BT-32'),
    'buyer_vat': ("//ram:BuyerTradeParty/ram:SpecifiedTaxRegistration[ram:ID/@schemeID='VA']",
                  "/*/cac:AccountingCustomerParty/cac:Party/cac:PartyTaxScheme", 'BT-48'),
    'seller_contact': ('//ram:SellerTradeParty/ram:DefinedTradeContact', '/*/cac:AccountingSupplierParty/cac:Party/cac:Contact', 'BG-6'),
    'seller_endpoint': ('//ram:SellerTradeParty/ram:URIUniversalCommunication', '/*/cac:AccountingSupplierParty/cac:Party/cbc:EndpointID', 'BT-34'),
    'buyer_endpoint': ('//ram:BuyerTradeParty/ram:URIUniversalCommunication', '/*/cac:AccountingCustomerParty/cac:Party/cbc:EndpointID', 'BT-49'),
    'vat_breakdown': ('//ram:ApplicableHeaderTradeSettlement/ram:ApplicableTradeTax', '/*/cac:TaxTotal/cac:TaxSubtotal', 'BG-23'),
    'totals': ('//ram:SpecifiedTradeSettlementHeaderMonetarySummation', '/*/cac:LegalMonetaryTotal', 'BG-22'),
    'line_total_sum': ('//ram:SpecifiedTradeSettlementHeaderMonetarySummation/ram:LineTotalAmount', '/*/cac:LegalMonetaryTotal/cbc:LineExtensionAmount', 'BT-106'),
    'tax_basis_total': ('//ram:SpecifiedTradeSettlementHeaderMonetarySummation/ram:TaxBasisTotalAmount', '/*/cac:LegalMonetaryTotal/cbc:TaxExclusiveAmount', 'BT-109'),
    'tax_total': ('//ram:SpecifiedTradeSettlementHeaderMonetarySummation/ram:TaxTotalAmount', '/*/cac:TaxTotal/cbc:TaxAmount', 'BT-110'),
    'grand_total': ('//ram:SpecifiedTradeSettlementHeaderMonetarySummation/ram:GrandTotalAmount', '/*/cac:LegalMonetaryTotal/cbc:TaxInclusiveAmount', 'BT-112'),
    'prepaid': ('//ram:SpecifiedTradeSettlementHeaderMonetarySummation/ram:TotalPrepaidAmount', '/*/cac:LegalMonetaryTotal/cbc:PrepaidAmount', 'BT-113'),
    'rounding': ('//ram:SpecifiedTradeSettlementHeaderMonetarySummation/ram:RoundingAmount', '/*/cac:LegalMonetaryTotal/cbc:PayableRoundingAmount', 'BT-114'),
    'due_payable': ('//ram:SpecifiedTradeSettlementHeaderMonetarySummation/ram:DuePayableAmount', '/*/cac:LegalMonetaryTotal/cbc:PayableAmount', 'BT-115'),
    'lines': ('//ram:IncludedSupplyChainTradeLineItem', '/*/cac:InvoiceLine|/*/cac:CreditNoteLine', 'BG-25'),
    'line_id': ('//ram:IncludedSupplyChainTradeLineItem/ram:AssociatedDocumentLineDocument/ram:LineID', '/*/cac:InvoiceLine/cbc:ID|/*/cac:CreditNoteLine/cbc:ID', 'BT-126'),
    'line_net': ('//ram:SpecifiedTradeSettlementLineMonetarySummation/ram:LineTotalAmount',
                 '/*/cac:InvoiceLine/cbc:LineExtensionAmount|/*/cac:CreditNoteLine/cbc:LineExtensionAmount', 'BT-131'),
    'line_quantity': ('//ram:SpecifiedLineTradeDelivery/ram:BilledQuantity', '//cbc:InvoicedQuantity|//cbc:CreditedQuantity', 'BT-129'),
    'line_price': ('//ram:NetPriceProductTradePrice', '/*/cac:InvoiceLine/cac:Price|/*/cac:CreditNoteLine/cac:Price', 'BG-29'),
    'item_name': ('//ram:SpecifiedTradeProduct/ram:Name', '//cac:Item/cbc:Name', 'BT-153'),
    'line_vat': ('//ram:SpecifiedLineTradeSettlement/ram:ApplicableTradeTax', '//cac:Item/cac:ClassifiedTaxCategory', 'BG-30'),
    'line_vat_category': ('//ram:SpecifiedLineTradeSettlement/ram:ApplicableTradeTax/ram:CategoryCode', '//cac:ClassifiedTaxCategory/cbc:ID', 'BT-151'),
    'line_vat_rate': ('//ram:SpecifiedLineTradeSettlement/ram:ApplicableTradeTax/ram:RateApplicablePercent', '//cac:ClassifiedTaxCategory/cbc:Percent', 'BT-152'),
    'vat_category': ('//ram:ApplicableHeaderTradeSettlement/ram:ApplicableTradeTax/ram:CategoryCode', '/*/cac:TaxTotal/cac:TaxSubtotal/cac:TaxCategory/cbc:ID', 'BT-118'),
    'vat_rate': ('//ram:ApplicableHeaderTradeSettlement/ram:ApplicableTradeTax/ram:RateApplicablePercent', '/*/cac:TaxTotal/cac:TaxSubtotal/cac:TaxCategory/cbc:Percent', 'BT-119'),
    'payment_means': ('//ram:SpecifiedTradeSettlementPaymentMeans', '/*/cac:PaymentMeans', 'BG-16'),
    'payment_means_code': ('//ram:SpecifiedTradeSettlementPaymentMeans/ram:TypeCode', '/*/cac:PaymentMeans/cbc:PaymentMeansCode', 'BT-81'),
    'payment_account': ('//ram:PayeePartyCreditorFinancialAccount', '/*/cac:PaymentMeans/cac:PayeeFinancialAccount', 'BT-84'),
    'payment_terms': ('//ram:SpecifiedTradePaymentTerms', '/*/cac:PaymentTerms', 'BT-20'),
    'due_date': ('//ram:SpecifiedTradePaymentTerms/ram:DueDateDateTime', '/*/cbc:DueDate|/*/cac:PaymentMeans/cbc:PaymentDueDate', 'BT-9'),
    'doc_allowance_charge': ('//ram:ApplicableHeaderTradeSettlement/ram:SpecifiedTradeAllowanceCharge', '/*/cac:AllowanceCharge', 'BG-20/21'),
    'any_allowance_charge': ('//ram:SpecifiedTradeAllowanceCharge', '//cac:AllowanceCharge', 'BG-20/21/27/28'),
    'notes': ('/rsm:CrossIndustryInvoice/rsm:ExchangedDocument/ram:IncludedNote', '/*/cbc:Note', 'BG-1'),
}
MANDATORY = ['spec_id', 'id', 'issue_date', 'type_code', 'currency', 'seller_name', 'buyer_name', 'seller_country',
             'buyer_country', 'tax_basis_total', 'grand_total', 'due_payable', 'line_total_sum', 'line_id', 'line_net',
             'line_quantity', 'item_name', 'line_vat_category', 'vat_category', 'payment_means_code', 'seller_city',
             'buyer_city', 'seller_postcode']
GROUPS = ['seller_address', 'buyer_address', 'vat_breakdown', 'totals', 'lines', 'line_price', 'line_vat', 'payment_means',
          'seller_contact', 'seller', 'buyer', 'payment_terms']
SINGLES = ['id', 'issue_date', 'type_code', 'currency', 'seller_name', 'buyer_name', 'grand_total', 'due_payable',
           'spec_id', 'seller_country', 'line_net', 'buyer_reference', 'line_id', 'tax_basis_total', 'line_total_sum',
           'seller_address', 'payment_terms', 'seller_contact', 'seller_vat', 'buyer_vat', 'totals', 'line_price',
           'item_name', 'line_quantity', 'due_date', 'vat_rate', 'process_id', 'seller_endpoint']


def dec(text):
    try:
        return Decimal((text or '').strip())
    except InvalidOperation:
        return None


def fmt(value, like):
    """value formatted with the decimals of `like` (at least two for amounts)."""
    s = (like or '').strip()
    places = len(s.split('.')[1]) if '.' in s else 0
    places = max(places, 2)
    return str(value.quantize(Decimal(1).scaleb(-places)))


class Doc:
    def __init__(self, tree, syntax, schema):
        self.tree = tree
        self.root = tree.getroot()
        self.syntax = syntax
        self.schema = schema

    @property
    def cii(self):
        return self.syntax == 'CII'

    def x(self, path, ctx=None):
        return (ctx if ctx is not None else self.root).xpath(path, namespaces=NS)

    def f(self, key):
        cii, ubl, _ = FIELDS[key]
        return self.x(cii if self.cii else ubl)

    def bt(self, key):
        return FIELDS[key][2]

    def ident(self):
        e = self.f('spec_id')
        return e[0].xpath('string()').strip() if e else ''

    def profile(self):
        return profile_of(self.ident(), self.syntax)

    def path(self, el):
        names = [local(a) for a in el.iterancestors()][::-1] + [local(el)]
        return '/'.join(names[1:])

    def E(self, kind, name, text=None, **attrs):
        ns = {'ram': RAM, 'udt': UDT, 'qdt': QDT, 'rsm': RSM, 'cbc': CBC, 'cac': CAC}[kind]
        el = etree.Element(q(ns, name), nsmap=None)
        if text is not None:
            el.text = text
        for k, v in attrs.items():
            el.set(k, v)
        return el

    def add(self, parent, el):
        return self.schema.insert(parent, el, self.syntax)

    def amounts(self):
        if self.cii:
            return [e for e in self.root.iter(q(RAM, '*')) if local(e).endswith('Amount') and len(e) == 0 and dec(e.text) is not None]
        return [e for e in self.root.iter(q(CBC, '*')) if e.get('currencyID') is not None and dec(e.text) is not None]

    def dates(self):
        if self.cii:
            return self.x('//udt:DateTimeString')
        return [e for e in self.root.iter(q(CBC, '*')) if local(e).endswith('Date')]

    def leaves(self):
        ns = RAM if self.cii else CBC
        return [e for e in self.root.iter(q(ns, '*')) if len(e) == 0 and (e.text or '').strip()]

    def doc_currency(self):
        e = self.f('currency')
        return (e[0].text or '').strip() if e else 'EUR'


def desc_el(doc, el):
    return doc.path(el)


def set_text(el, text):
    old = el.text
    el.text = text
    return old


# ---------------------------------------------------------------------------------------------------------
# Mutation kinds. Each takes (doc, rng) and returns a description, or None when it does not apply.

KINDS = {}


def kind(name):
    def reg(fn):
        KINDS[name] = fn
        return fn
    return reg


@kind('delete_mandatory')
def k_delete_mandatory(d, r):
    keys = [k for k in MANDATORY if d.f(k)]
    if not keys:
        return None
    k = r.choice(keys)
    el = r.choice(d.f(k))
    where = desc_el(d, el)
    el.getparent().remove(el)
    return f'deleted {d.bt(k)} {where}'


@kind('delete_group')
def k_delete_group(d, r):
    keys = [k for k in GROUPS if d.f(k)]
    if not keys:
        return None
    k = r.choice(keys)
    els = d.f(k)
    if k == 'lines' and r.random() < 0.5:
        for el in els:
            el.getparent().remove(el)
        return f'deleted all {len(els)} invoice lines ({d.bt(k)})'
    el = r.choice(els)
    where = desc_el(d, el)
    el.getparent().remove(el)
    return f'deleted group {d.bt(k)} {where}'


@kind('duplicate_single')
def k_duplicate_single(d, r):
    keys = [k for k in SINGLES if d.f(k)]
    if not keys:
        return None
    k = r.choice(keys)
    el = d.f(k)[0]
    el.addnext(copy.deepcopy(el))
    return f'duplicated {d.bt(k)} {desc_el(d, el)}'


@kind('move_out_of_order')
def k_move_out_of_order(d, r):
    cands = []
    for el in d.root.iter():
        if not isinstance(el.tag, str):
            continue
        nxt = el.getnext()
        while nxt is not None and not isinstance(nxt.tag, str):
            nxt = nxt.getnext()
        if nxt is not None and local(nxt) != local(el):
            cands.append((el, nxt))
    if not cands:
        return None
    el, nxt = r.choice(cands)
    nxt.addnext(el)
    return f'moved {desc_el(d, el)} behind its next sibling {local(nxt)}'


@kind('empty_value')
def k_empty_value(d, r):
    leaves = d.leaves()
    if not leaves:
        return None
    el = r.choice(leaves)
    old = set_text(el, '')
    return f'emptied {desc_el(d, el)} (was {old.strip()[:40]!r})'


@kind('blank_value')
def k_blank_value(d, r):
    pref = [e for k in ('id', 'seller_name', 'buyer_name', 'buyer_reference', 'item_name', 'currency', 'line_id', 'seller_city')
            for e in d.f(k)]
    leaves = pref or d.leaves()
    if not leaves:
        return None
    el = r.choice(leaves)
    old = set_text(el, r.choice(['   ', '\n\t ', ' \u00a0 ']))
    return f'blanked {desc_el(d, el)} (was {old.strip()[:40]!r})'


def _shift_amount(d, r, delta_choices, what):
    ams = d.amounts()
    if not ams:
        return None
    el = r.choice(ams)
    old = el.text
    delta = Decimal(r.choice(delta_choices))
    el.text = fmt(dec(old) + delta, old)
    return f'{what}: {desc_el(d, el)} {old.strip()} -> {el.text}'


@kind('amount_one_cent')
def k_amount_one_cent(d, r):
    return _shift_amount(d, r, ['0.01', '-0.01'], 'changed by one cent')


@kind('amount_many')
def k_amount_many(d, r):
    return _shift_amount(d, r, ['10.00', '-25.50', '1000.00', '0.50', '-1.00', '12345.67'], 'changed amount')


@kind('vat_breakdown_arith')
def k_vat_breakdown_arith(d, r):
    bd = d.f('vat_breakdown')
    if not bd:
        return None
    b = r.choice(bd)
    names = ['CalculatedAmount', 'BasisAmount'] if d.cii else ['TaxAmount', 'TaxableAmount']
    ns = RAM if d.cii else CBC
    els = [e for n in names for e in b.findall(q(ns, n))]
    if r.random() < 0.25 and d.f('tax_total'):
        els = d.f('tax_total')
    if not els:
        return None
    el = r.choice(els)
    old = el.text
    el.text = fmt(dec(old) + Decimal(r.choice(['0.02', '-0.05', '1.00', '-10.00', '100.00'])), old)
    return f'broke VAT breakdown arithmetic: {desc_el(d, el)} {old.strip()} -> {el.text}'


@kind('vat_rate_change')
def k_vat_rate_change(d, r):
    els = d.f('vat_rate') + d.f('line_vat_rate')
    if not els:
        return None
    el = r.choice(els)
    old = el.text
    el.text = r.choice(['0', '5', '7', '7.5', '16', '19', '20', '21', '25', '100', '-19', '19.000'])
    return f'changed VAT rate {desc_el(d, el)} {old.strip()} -> {el.text}'


@kind('vat_category_change')
def k_vat_category_change(d, r):
    els = d.f('vat_category') + d.f('line_vat_category')
    if not els:
        return None
    el = r.choice(els)
    old = (el.text or '').strip()
    el.text = r.choice([c for c in ['S', 'Z', 'E', 'AE', 'K', 'G', 'O', 'L', 'M'] if c != old])
    return f'changed VAT category {desc_el(d, el)} {old} -> {el.text}'


@kind('vat_category_invalid')
def k_vat_category_invalid(d, r):
    els = d.f('vat_category') + d.f('line_vat_category')
    if not els:
        return None
    el = r.choice(els)
    old = (el.text or '').strip()
    el.text = r.choice(['X', 's', 'VAT', 'SS', 'A', 'B', 'H', 'AA', 'S '])
    return f'invalid VAT category code {desc_el(d, el)} {old} -> {el.text!r}'


def _exemption_target(d, r, want_exempt):
    bd = d.f('vat_breakdown')
    out = []
    for b in bd:
        cat = b.xpath('ram:CategoryCode' if d.cii else 'cac:TaxCategory/cbc:ID', namespaces=NS)
        c = (cat[0].text or '').strip() if cat else ''
        if (c in ('E', 'AE', 'K', 'G', 'O')) == want_exempt:
            out.append(b)
    return out


@kind('add_exemption_reason')
def k_add_exemption_reason(d, r):
    cands = _exemption_target(d, r, False)
    if not cands:
        return None
    b = r.choice(cands)
    code = r.random() < 0.4
    if d.cii:
        if code:
            d.add(b, d.E('ram', 'ExemptionReasonCode', r.choice(['VATEX-EU-O', 'VATEX-EU-AE', 'VATEX-EU-79-C'])))
        else:
            d.add(b, d.E('ram', 'ExemptionReason', 'Steuerbefreit nach § 4 UStG'))
    else:
        tc = b.find(q(CAC, 'TaxCategory'))
        if code:
            d.add(tc, d.E('cbc', 'TaxExemptionReasonCode', r.choice(['VATEX-EU-O', 'VATEX-EU-AE', 'VATEX-EU-79-C'])))
        else:
            d.add(tc, d.E('cbc', 'TaxExemptionReason', 'Steuerbefreit nach § 4 UStG'))
    return f'added VAT exemption reason{" code" if code else ""} to a non-exempt VAT breakdown'


@kind('remove_exemption_reason')
def k_remove_exemption_reason(d, r):
    cands = _exemption_target(d, r, True)
    els = []
    for b in cands:
        els += b.xpath('ram:ExemptionReason|ram:ExemptionReasonCode' if d.cii else
                       'cac:TaxCategory/cbc:TaxExemptionReason|cac:TaxCategory/cbc:TaxExemptionReasonCode', namespaces=NS)
    if not els:
        return None
    for el in els:
        el.getparent().remove(el)
    return f'removed {len(els)} exemption reason(s) from exempt VAT breakdowns'


def _set_code(d, r, key, values, what):
    els = d.f(key)
    if not els:
        return None
    el = r.choice(els)
    old = (el.text or '').strip()
    el.text = r.choice([v for v in values if v != old])
    return f'{what} {d.bt(key)} {old!r} -> {el.text!r}'


@kind('currency_code')
def k_currency_code(d, r):
    return _set_code(d, r, 'currency', ['EURO', 'XYZ', 'DEM', 'eur', 'EU', 'XXX', 'USD', 'CHF', 'FRF', 'EUR '], 'currency code')


@kind('country_code')
def k_country_code(d, r):
    key = r.choice([k for k in ('seller_country', 'buyer_country') if d.f(k)] or ['seller_country'])
    return _set_code(d, r, key, ['XX', 'UK', 'D', 'de', 'GER', 'EL', 'FR', 'AT', 'CS', 'YU', 'XI', '1A'], 'country code')


@kind('unit_code')
def k_unit_code(d, r):
    els = d.x('//ram:BilledQuantity|//ram:BasisQuantity' if d.cii else '//cbc:InvoicedQuantity|//cbc:CreditedQuantity|//cbc:BaseQuantity')
    if not els:
        return None
    el = r.choice(els)
    old = el.get('unitCode')
    new = r.choice(['PCE', 'XYZ', 'kg', 'STUECK', 'NAR', 'KGM', 'LTR', 'HUR', 'C62 ', 'MTQ', 'NPR', 'SET', 'PR', 'EA', 'ZZ', 'XPP'])
    if new == old:
        new = 'PCE'
    el.set('unitCode', new)
    return f'unit code {desc_el(d, el)} {old!r} -> {new!r}'


@kind('payment_means_code')
def k_payment_means_code(d, r):
    return _set_code(d, r, 'payment_means_code', ['99', '100', 'AA', '0', '58', '30', 'ZZZ', '48', '49', '59', '1', '10', '57', '31'],
                     'payment means code')


@kind('electronic_address_scheme')
def k_eas(d, r):
    key = r.choice(['seller_endpoint', 'buyer_endpoint'])
    scheme = r.choice(['EM', 'XX', '0088', '9930', '0204', 'EMAIL', '9999', '0002', 'em'])
    els = d.f(key)
    if els:
        el = els[0] if not d.cii else els[0].find(q(RAM, 'URIID'))
        if el is None:
            return None
        old = el.get('schemeID')
        el.set('schemeID', scheme)
        return f'electronic address scheme {d.bt(key)} {old!r} -> {scheme!r}'
    party = d.f('seller' if key == 'seller_endpoint' else 'buyer')
    if not party:
        return None
    value = 'rechnung@example.org' if scheme.upper().startswith('EM') else '4000001123452'
    if d.cii:
        uc = d.E('ram', 'URIUniversalCommunication')
        uc.append(d.E('ram', 'URIID', value, schemeID=scheme))
        d.add(party[0], uc)
    else:
        d.add(party[0], d.E('cbc', 'EndpointID', value, schemeID=scheme))
    return f'added {d.bt(key)} with scheme {scheme!r}'


@kind('icd_scheme')
def k_icd_scheme(d, r):
    scheme = r.choice(['9999', '0000', '0088', 'ZZZ', '0060', 'GLN', '0204', '0199', ''])
    if d.cii:
        els = d.x('//ram:GlobalID|//ram:SellerTradeParty/ram:ID[@schemeID]|//ram:BuyerTradeParty/ram:ID[@schemeID]|//ram:SpecifiedLegalOrganization/ram:ID')
    else:
        els = d.x('//cac:PartyIdentification/cbc:ID|//cac:StandardItemIdentification/cbc:ID|//cac:PartyLegalEntity/cbc:CompanyID')
    if els:
        el = r.choice(els)
        old = el.get('schemeID')
        el.set('schemeID', scheme)
        return f'identifier scheme {desc_el(d, el)} {old!r} -> {scheme!r}'
    party = d.f('seller')
    if not party:
        return None
    if d.cii:
        d.add(party[0], d.E('ram', 'GlobalID', '4000001123452', schemeID=scheme))
    else:
        pi = d.E('cac', 'PartyIdentification')
        pi.append(d.E('cbc', 'ID', '4000001123452', schemeID=scheme))
        d.add(party[0], pi)
    return f'added seller identifier with scheme {scheme!r}'


@kind('document_type_code')
def k_doc_type(d, r):
    return _set_code(d, r, 'type_code', ['999', '71', '380', '381', '384', '389', '326', '751', '875', '1', 'abc', '386', '261', '0380'],
                     'document type code')


@kind('reference_code_1153')
def k_ref_1153(d, r):
    code = r.choice(['AAA', 'ZZZ', 'XX9', 'ABZ', 'VN', 'AWV', 'aaa', 'ON', '1'])
    if d.cii:
        ag = d.x('//ram:ApplicableHeaderTradeAgreement')
        if not ag:
            return None
        ad = d.E('ram', 'AdditionalReferencedDocument')
        ad.append(d.E('ram', 'IssuerAssignedID', 'OBJ-4711'))
        ad.append(d.E('ram', 'TypeCode', '130'))
        ad.append(d.E('ram', 'ReferenceTypeCode', code))
        d.add(ag[0], ad)
    else:
        ad = d.E('cac', 'AdditionalDocumentReference')
        ad.append(d.E('cbc', 'ID', 'OBJ-4711', schemeID=code))
        ad.append(d.E('cbc', 'DocumentTypeCode', '130'))
        d.add(d.root, ad)
    return f'added invoiced object identifier (BT-18) with scheme {code!r}'


@kind('note_subject_4451')
def k_note_subject(d, r):
    code = r.choice(['ZZZ1', 'XXX', 'AAI', 'SUR', 'REG', 'ABL', 'aai', 'TXD', '123'])
    if d.cii:
        ed = d.x('/rsm:CrossIndustryInvoice/rsm:ExchangedDocument')
        notes = d.f('notes')
        if notes and r.random() < 0.5:
            n = r.choice(notes)
            sc = n.find(q(RAM, 'SubjectCode'))
            if sc is None:
                sc = d.add(n, d.E('ram', 'SubjectCode'))
            sc.text = code
            return f'note subject code set to {code!r}'
        n = d.E('ram', 'IncludedNote')
        n.append(d.E('ram', 'Content', 'Zusätzlicher Hinweis'))
        n.append(d.E('ram', 'SubjectCode', code))
        d.add(ed[0], n)
    else:
        d.add(d.root, d.E('cbc', 'Note', f'#{code}#Zusätzlicher Hinweis'))
    return f'added note with subject code {code!r}'


def _add_doc_allowance_charge(d, r, charge, code):
    """A zero-amount document level allowance or charge (totals stay right) with reason code `code`."""
    bd = d.f('vat_breakdown')
    if not bd:
        return None
    b = bd[0]
    cur = d.doc_currency()
    reason = 'Zuschlag' if charge else 'Rabatt'
    if d.cii:
        cat = b.findtext(q(RAM, 'CategoryCode')) or 'S'
        rate = b.findtext(q(RAM, 'RateApplicablePercent'))
        ac = d.E('ram', 'SpecifiedTradeAllowanceCharge')
        ci = d.E('ram', 'ChargeIndicator')
        ci.append(d.E('udt', 'Indicator', 'true' if charge else 'false'))
        ac.append(ci)
        ac.append(d.E('ram', 'ActualAmount', '0.00'))
        if code is not None:
            ac.append(d.E('ram', 'ReasonCode', code))
        ac.append(d.E('ram', 'Reason', reason))
        tax = d.E('ram', 'CategoryTradeTax')
        tax.append(d.E('ram', 'TypeCode', 'VAT'))
        tax.append(d.E('ram', 'CategoryCode', cat.strip()))
        if rate is not None:
            tax.append(d.E('ram', 'RateApplicablePercent', rate.strip()))
        ac.append(tax)
        settle = d.x('//ram:ApplicableHeaderTradeSettlement')[0]
        d.add(settle, ac)
    else:
        tc = b.find(q(CAC, 'TaxCategory'))
        ac = d.E('cac', 'AllowanceCharge')
        ac.append(d.E('cbc', 'ChargeIndicator', 'true' if charge else 'false'))
        if code is not None:
            ac.append(d.E('cbc', 'AllowanceChargeReasonCode', code))
        ac.append(d.E('cbc', 'AllowanceChargeReason', reason))
        ac.append(d.E('cbc', 'Amount', '0.00', currencyID=cur))
        if tc is not None:
            ac.append(copy.deepcopy(tc))
        d.add(d.root, ac)
    return True


@kind('allowance_reason_5189')
def k_allowance_reason(d, r):
    code = r.choice(['999', '95', '100', 'ZZZ', '41', '1', '66', 'AA', '102'])
    if _add_doc_allowance_charge(d, r, False, code) is None:
        return None
    return f'added zero document allowance with reason code {code!r}'


@kind('charge_reason_7161')
def k_charge_reason(d, r):
    code = r.choice(['XX1', 'ZZZ', 'AA', 'ABL', 'FC', '999', 'TV', 'aa', '95'])
    if _add_doc_allowance_charge(d, r, True, code) is None:
        return None
    return f'added zero document charge with reason code {code!r}'


@kind('item_classification_7143')
def k_item_class(d, r):
    lid = r.choice(['XX', 'STI', 'ZZZ', 'IB', 'HS', 'TST', '', 'cv'])
    els = d.x('//ram:DesignatedProductClassification/ram:ClassCode' if d.cii else '//cbc:ItemClassificationCode')
    if els:
        el = r.choice(els)
        old = el.get('listID')
        el.set('listID', lid)
        return f'item classification list {old!r} -> {lid!r}'
    prods = d.x('//ram:SpecifiedTradeProduct' if d.cii else '//cac:Item')
    if not prods:
        return None
    p = r.choice(prods)
    if d.cii:
        dpc = d.E('ram', 'DesignatedProductClassification')
        dpc.append(d.E('ram', 'ClassCode', '12345678', listID=lid))
        d.add(p, dpc)
    else:
        cc = d.E('cac', 'CommodityClassification')
        cc.append(d.E('cbc', 'ItemClassificationCode', '12345678', listID=lid))
        d.add(p, cc)
    return f'added item classification with list {lid!r}'


@kind('date_format_code')
def k_date_format(d, r):
    ds = d.dates()
    if not ds:
        return None
    el = r.choice(ds)
    if d.cii:
        old = el.get('format')
        new = r.choice(['610', '203', '103', '101', '616', ''])
        el.set('format', new)
        return f'date format attribute {desc_el(d, el)} {old!r} -> {new!r}'
    old = el.text
    el.text = (old or '').strip().replace('-', '')
    return f'date {desc_el(d, el)} written as format 102 {el.text!r}'


@kind('date_wrong_text')
def k_date_text(d, r):
    ds = d.dates()
    if not ds:
        return None
    el = r.choice(ds)
    old = (el.text or '').strip()
    if d.cii and len(old) == 8:
        y, m, dd = old[:4], old[4:6], old[6:]
    elif not d.cii and len(old) >= 10:
        y, m, dd = old[:4], old[5:7], old[8:10]
    else:
        return None
    new = r.choice([f'{y}-{m}-{dd}', f'{dd}.{m}.{y}', f'{y}{m}{dd}T1200', f'{y}-{m}-{dd}T10:00:00', f'{y}{int(m)}{int(dd)}',
                    f'{dd}{m}{y}', f'{y}/{m}/{dd}'])
    el.text = new
    return f'date text {desc_el(d, el)} {old!r} -> {new!r}'


@kind('impossible_date')
def k_impossible_date(d, r):
    ds = d.dates()
    if not ds:
        return None
    el = r.choice(ds)
    old = (el.text or '').strip()
    y = old[:4] if old[:4].isdigit() else '2024'
    m, dd = r.choice([('02', '30'), ('02', '31'), ('13', '01'), ('00', '10'), ('04', '31'), ('01', '00'), ('02', '29')])
    if y == '2024' and (m, dd) == ('02', '29'):
        y = '2023'
    el.text = f'{y}{m}{dd}' if d.cii else f'{y}-{m}-{dd}'
    return f'impossible date {desc_el(d, el)} {old!r} -> {el.text!r}'


@kind('too_many_decimals')
def k_decimals(d, r):
    ams = d.amounts()
    if not ams:
        return None
    el = r.choice(ams)
    old = el.text.strip()
    v = dec(old)
    el.text = str(v.quantize(Decimal('0.001'))) if r.random() < 0.5 else str(v.quantize(Decimal('0.0001')) + Decimal('0.0001'))
    return f'more decimals {desc_el(d, el)} {old} -> {el.text}'


# ---- text-level forms: what a parser sees, not the tree ---------------------------------------------------
# These kinds return (description, transform): the transform rewrites the serialized bytes, for forms the tree
# cannot carry (a document type declaration, CDATA or a comment inside a value). A value to be split is marked
# with SPLIT_MARK in the tree and replaced in the bytes.
SPLIT_MARK = 'QDXSPLITMARK'


def xml_text(s):
    return s.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;')


def _value_leaf(d, r):
    """A leaf whose value the rules read: amounts, quantities, codes, indicators, dates, identifiers."""
    cands = [e for e in d.leaves() if len((e.text or '').strip()) >= 2]
    if d.cii:
        cands += [e for e in d.x('//udt:Indicator | //udt:DateTimeString') if len((e.text or '').strip()) >= 2]
    return r.choice(cands) if cands else None


@kind('doctype')
def k_doctype(d, r):
    qname = d.root.tag.split('}')[1]
    prefix = d.root.prefix
    name = f'{prefix}:{qname}' if prefix else qname
    variant = r.choice(['empty', 'internal', 'entity_used', 'external_unused', 'external_dtd', 'comment_pi'])
    if variant == 'entity_used':
        leaves = [e for e in d.leaves() if (e.text or '').strip() and '&' not in e.text and '<' not in e.text]
        if not leaves:
            return None
        el = r.choice(leaves)
        value = el.text.strip()
        el.text = SPLIT_MARK
        decl = f'<!DOCTYPE {name} [<!ENTITY v "{xml_text(value).replace(chr(34), "&#34;")}">]>'
        return (f'document type declaration, the value of {desc_el(d, el)} through an internal entity',
                lambda b: b.replace(b'<' + name.encode(), decl.encode() + b'\n<' + name.encode(), 1)
                .replace(SPLIT_MARK.encode(), b'&v;', 1))
    decl = {
        'empty': f'<!DOCTYPE {name}>',
        'internal': f'<!DOCTYPE {name} [<!ELEMENT {name} ANY><!ATTLIST {name} version CDATA #IMPLIED>]>',
        'external_unused': f'<!DOCTYPE {name} [<!ENTITY unused SYSTEM "file:///etc/hostname">]>',
        'external_dtd': f'<!DOCTYPE {name} SYSTEM "invoice.dtd">',
        'comment_pi': f'<!DOCTYPE {name} [<!-- internal subset --><?producer test?>]>',
    }[variant]
    return (f'document type declaration ({variant})',
            lambda b: b.replace(b'<' + name.encode(), decl.encode() + b'\n<' + name.encode(), 1))


@kind('cdata_or_comment_in_value')
def k_cdata_comment(d, r):
    el = _value_leaf(d, r)
    if el is None:
        return None
    value = el.text
    variant = r.choice(['cdata_part', 'cdata_whole', 'comment_inside', 'comment_before', 'pi_inside'])
    cut = r.randrange(1, len(value.strip())) + (len(value) - len(value.lstrip()))
    pre, post = value[:cut], value[cut:]
    raw = {
        'cdata_part': xml_text(pre) + '<![CDATA[' + post + ']]>',
        'cdata_whole': '<![CDATA[' + value + ']]>',
        'comment_inside': xml_text(pre) + '<!-- x -->' + xml_text(post),
        'comment_before': '<!-- x -->' + xml_text(value),
        'pi_inside': xml_text(pre) + '<?x y?>' + xml_text(post),
    }[variant]
    if ']]>' in value:
        return None
    where = desc_el(d, el)
    el.text = SPLIT_MARK
    return f'{variant} in {where} {value!r}', lambda b: b.replace(SPLIT_MARK.encode(), raw.encode('utf-8'), 1)


@kind('decimal_digits')
def k_decimal_digits(d, r):
    """Values at the edge of xs:decimal: 18 to 40 significant digits, long runs of zeros."""
    ams = d.amounts()
    if not ams:
        return None
    variant = r.choice(['trailing_zeros', 'leading_zeros', 'big_amount', 'scaled_all'])
    if variant == 'scaled_all':
        k = r.choice([12, 14, 16, 18])
        for e in ams:
            v = dec(e.text)
            e.text = format(v.scaleb(k), 'f') if v is not None else e.text
        return f'every amount times 10^{k} ({len(ams)} amounts)'
    el = r.choice(ams)
    old = el.text.strip()
    v = dec(old)
    if variant == 'trailing_zeros':
        el.text = (old if '.' in old else old + '.') + '0' * r.choice([16, 20, 30])
    elif variant == 'leading_zeros':
        el.text = ('-' if old.startswith('-') else '') + '0' * r.choice([16, 20, 30]) + old.lstrip('-')
    else:
        digits = r.choice([17, 19, 20, 24, 38])
        big = Decimal(r.randrange(10 ** (digits - 3), 10 ** (digits - 2))).scaleb(-2)
        el.text = format(-big if v is not None and v < 0 else big, 'f')
    return f'{variant} {desc_el(d, el)} {old} -> {el.text}'


@kind('negative_value')
def k_negative(d, r):
    els = d.amounts() + d.f('line_quantity')
    els = [e for e in els if dec(e.text) is not None and dec(e.text) != 0]
    if not els:
        return None
    el = r.choice(els)
    old = el.text.strip()
    el.text = old[1:] if old.startswith('-') else '-' + old
    return f'sign flipped {desc_el(d, el)} {old} -> {el.text}'


@kind('long_value')
def k_long(d, r):
    keys = [k for k in ('id', 'seller_name', 'buyer_name', 'item_name', 'buyer_reference', 'line_id', 'seller_city', 'notes') if d.f(k)]
    if not keys:
        return None
    k = r.choice(keys)
    el = d.f(k)[0]
    if k == 'notes' and d.cii:
        el = el.find(q(RAM, 'Content'))
        if el is None:
            return None
    n = r.choice([256, 1000, 5000, 40000])
    unit = r.choice(['Ä', 'x', 'Ünïcødé €uro ', '0123456789'])
    el.text = (unit * (n // len(unit) + 1))[:n]
    return f'long value ({n} characters) in {desc_el(d, el)}'


@kind('currency_id_attribute')
def k_currency_id(d, r):
    if d.cii:
        ams = [e for e in d.amounts() if local(e) != 'TaxTotalAmount']
        tt = d.f('tax_total')
        if tt and r.random() < 0.4:
            el = tt[0]
            old = el.get('currencyID')
            new = r.choice(['USD', 'XYZ', 'eur'])
            el.set('currencyID', new)
            return f'TaxTotalAmount currencyID {old!r} -> {new!r}'
        if not ams:
            return None
        el = r.choice(ams)
        el.set('currencyID', d.doc_currency())
        return f'currencyID attribute added to {desc_el(d, el)}'
    ams = d.amounts()
    if not ams:
        return None
    el = r.choice(ams)
    old = el.get('currencyID')
    choice = r.random()
    if choice < 0.2:
        del el.attrib['currencyID']
        return f'currencyID removed from {desc_el(d, el)}'
    new = r.choice(['USD', 'XYZ', 'eur', 'GBP', 'EURO'])
    el.set('currencyID', new)
    return f'currencyID {desc_el(d, el)} {old!r} -> {new!r}'


# Elements the syntax rules forbid ("should not be present" / "shall not be used"), with minimal content.
CII_FORBIDDEN = [
    ('/rsm:CrossIndustryInvoice/rsm:ExchangedDocumentContext', 'TestIndicator', 'udt:Indicator=false'),
    ('/rsm:CrossIndustryInvoice/rsm:ExchangedDocumentContext', 'SpecifiedTransactionID', 'T-1'),
    ('/rsm:CrossIndustryInvoice/rsm:ExchangedDocument', 'Name', 'Rechnung'),
    ('/rsm:CrossIndustryInvoice/rsm:ExchangedDocument', 'CopyIndicator', 'udt:Indicator=false'),
    ('/rsm:CrossIndustryInvoice/rsm:ExchangedDocument', 'LanguageID', 'de'),
    ('/rsm:CrossIndustryInvoice/rsm:ExchangedDocument', 'Purpose', 'Test'),
    ('/rsm:CrossIndustryInvoice/rsm:ExchangedDocument', 'VersionID', '1'),
    ('//ram:IncludedSupplyChainTradeLineItem/ram:SpecifiedTradeProduct', 'ManufacturerAssignedID', 'M-1'),
    ('//ram:IncludedSupplyChainTradeLineItem/ram:SpecifiedTradeProduct', 'TradeName', 'Marke'),
    ('//ram:IncludedSupplyChainTradeLineItem/ram:AssociatedDocumentLineDocument', 'ParentLineID', '1'),
    ('//ram:IncludedSupplyChainTradeLineItem/ram:AssociatedDocumentLineDocument', 'LineStatusCode', '1'),
    ('//ram:SellerTradeParty/ram:PostalTradeAddress', 'PostOfficeBox', '123'),
    ('//ram:SellerTradeParty/ram:PostalTradeAddress', 'StreetName', 'Hauptstraße'),
    ('//ram:BuyerTradeParty/ram:PostalTradeAddress', 'BuildingNumber', '12'),
    ('//ram:BuyerTradeParty/ram:PostalTradeAddress', 'CountryName', 'Deutschland'),
    ('//ram:SellerTradeParty', 'RoleCode', 'SE'),
    ('//ram:ApplicableHeaderTradeSettlement', 'InvoiceIssuerReference', 'I-1'),
    ('//ram:ApplicableHeaderTradeSettlement/ram:ApplicableTradeTax', 'CalculatedRate', '19'),
    ('//ram:ApplicableHeaderTradeSettlement/ram:ApplicableTradeTax', 'TaxPointDate', 'udt:DateString=20240101'),
    ('//ram:SpecifiedTradeSettlementHeaderMonetarySummation', 'NetLineTotalAmount', '0.00'),
    ('//ram:BuyerOrderReferencedDocument', 'Name', 'Bestellung'),
    ('//ram:BuyerOrderReferencedDocument', 'TypeCode', '220'),
    ('//ram:SpecifiedLineTradeSettlement/ram:ApplicableTradeTax', 'ExemptionReason', 'frei'),
]
UBL_FORBIDDEN = [
    ('/*', 'UBLVersionID', '2.1'),
    ('/*', 'CopyIndicator', 'false'),
    ('/*', 'UUID', '6a1b5cf4-1a1e-4c8e-9a7e-0a1b2c3d4e5f'),
    ('/*', 'IssueTime', '10:00:00'),
    ('/*', 'LineCountNumeric', '1'),
    ('/*', 'PricingCurrencyCode', 'EUR'),
    ('/*/cac:AccountingSupplierParty', 'CustomerAssignedAccountID', 'K-1'),
    ('/*/cac:AccountingSupplierParty/cac:Party', 'WebsiteURI', 'https://example.org'),
    ('/*/cac:AccountingSupplierParty/cac:Party', 'LogoReferenceID', 'L-1'),
    ('/*/cac:AccountingCustomerParty/cac:Party/cac:PostalAddress', 'Postbox', '123'),
    ('/*/cac:AccountingCustomerParty/cac:Party/cac:PostalAddress', 'BuildingNumber', '12'),
    ('/*/cac:TaxTotal/cac:TaxSubtotal', 'Percent', '19'),
    ('/*/cac:LegalMonetaryTotal', 'PayableAlternativeAmount', '0.00'),
    ('/*/cac:InvoiceLine|/*/cac:CreditNoteLine', 'UUID', '6a1b5cf4-1a1e-4c8e-9a7e-0a1b2c3d4e5f'),
    ('/*/cac:InvoiceLine/cac:Item|/*/cac:CreditNoteLine/cac:Item', 'PackQuantity', '1'),
    ('/*/cac:PaymentMeans', 'InstructionNote', 'Hinweis'),
]


def _make_leaf(d, prefix, name, spec):
    if '=' in spec and ':' in spec.split('=')[0]:
        sub, val = spec.split('=', 1)
        sp, sn = sub.split(':')
        el = d.E(prefix, name)
        el.append(d.E(sp, sn, val, **({'format': '102'} if sn == 'DateString' else {})))
        return el
    el = d.E(prefix, name, spec)
    if name.endswith('Amount') and prefix == 'cbc':
        el.set('currencyID', d.doc_currency())
    if name == 'PackQuantity':
        el.set('unitCode', 'C62')
    return el


@kind('forbidden_element')
def k_forbidden(d, r):
    table = CII_FORBIDDEN if d.cii else UBL_FORBIDDEN
    cands = [(p, n, s) for p, n, s in table if d.x(p)]
    if not cands:
        return None
    p, n, s = r.choice(cands)
    parent = r.choice(d.x(p))
    d.add(parent, _make_leaf(d, 'ram' if d.cii else 'cbc', n, s))
    return f'added element the syntax rules forbid: {local(parent)}/{n}'


CII_DT_ATTRS = [
    ('/rsm:CrossIndustryInvoice/rsm:ExchangedDocument/ram:ID', 'schemeID', 'X'),
    ('/rsm:CrossIndustryInvoice/rsm:ExchangedDocument/ram:ID', 'schemeAgencyID', '6'),
    ('/rsm:CrossIndustryInvoice/rsm:ExchangedDocument/ram:ID', 'schemeName', 'Rechnungsnummer'),
    ('//ram:GuidelineSpecifiedDocumentContextParameter/ram:ID', 'schemeVersionID', '1'),
    ('//ram:SpecifiedTaxRegistration/ram:ID', 'schemeName', 'VAT'),
    ('//ram:SpecifiedTaxRegistration/ram:ID', 'schemeURI', 'urn:x'),
    ('//ram:AssociatedDocumentLineDocument/ram:LineID', 'schemeID', '1'),
    ('/rsm:CrossIndustryInvoice/rsm:ExchangedDocument/ram:TypeCode', 'listID', 'UNCL1001'),
    ('/rsm:CrossIndustryInvoice/rsm:ExchangedDocument/ram:TypeCode', 'name', 'Rechnung'),
    ('/rsm:CrossIndustryInvoice/rsm:ExchangedDocument/ram:TypeCode', 'listAgencyID', '6'),
    ('//ram:SpecifiedTradeSettlementLineMonetarySummation/ram:LineTotalAmount', 'currencyID', '$cur'),
    ('//ram:SpecifiedTradeSettlementHeaderMonetarySummation/ram:GrandTotalAmount', 'currencyID', '$cur'),
    ('//ram:NetPriceProductTradePrice/ram:ChargeAmount', 'currencyCodeListVersionID', '2001'),
    ('//ram:BilledQuantity', 'unitCodeListID', 'REC20'),
    ('//ram:BilledQuantity', 'unitCodeListAgencyID', '6'),
    ('//ram:SpecifiedLineTradeSettlement/ram:ApplicableTradeTax/ram:CategoryCode', 'listID', 'UNCL5305'),
    ('//ram:ApplicableHeaderTradeSettlement/ram:ApplicableTradeTax/ram:TypeCode', 'listURI', 'urn:x'),
    ('//ram:SellerTradeParty/ram:Name', 'languageID', 'de'),
]
UBL_DT_ATTRS = [
    ('/*/cbc:ID', 'schemeName', 'Rechnungsnummer'),
    ('/*/cbc:ID', 'schemeAgencyID', '9'),
    ('//cac:PartyTaxScheme/cbc:CompanyID', 'schemeURI', 'urn:x'),
    ('/*/cbc:InvoiceTypeCode|/*/cbc:CreditNoteTypeCode', 'listAgencyName', 'UN/ECE'),
    ('/*/cbc:InvoiceTypeCode|/*/cbc:CreditNoteTypeCode', 'name', 'Rechnung'),
    ('/*/cbc:DocumentCurrencyCode', 'listID', 'ISO4217'),
    ('/*/cbc:DocumentCurrencyCode', 'listAgencyID', '6'),
    ('//cbc:InvoicedQuantity|//cbc:CreditedQuantity', 'unitCodeListID', 'UNECERec20'),
    ('//cbc:PayableAmount', 'currencyCodeListVersionID', '2001'),
    ('//cac:Item/cbc:Name', 'languageID', 'de'),
    ('//cbc:Note', 'languageID', 'de'),
    ('//cac:ClassifiedTaxCategory/cbc:ID', 'schemeAgencyID', '6'),
]


@kind('datatype_attribute')
def k_dt_attr(d, r):
    table = CII_DT_ATTRS if d.cii else UBL_DT_ATTRS
    cands = [(p, a, v) for p, a, v in table if d.x(p)]
    if not cands:
        return None
    p, a, v = r.choice(cands)
    el = r.choice(d.x(p))
    el.set(a, d.doc_currency() if v == '$cur' else v)
    return f'attribute {a}={el.get(a)!r} on {desc_el(d, el)}'


@kind('remove_seller_vat')
def k_remove_seller_vat(d, r):
    els = d.f('seller_vat') or d.f('seller_taxreg')
    if not els:
        return None
    for el in els:
        el.getparent().remove(el)
    return f'removed seller VAT identifier / tax registration ({len(els)})'


@kind('remove_buyer_vat')
def k_remove_buyer_vat(d, r):
    els = d.f('buyer_vat')
    if not els:
        return None
    for el in els:
        el.getparent().remove(el)
    return 'removed buyer VAT identifier (BT-48)'


@kind('remove_address_part')
def k_remove_address(d, r):
    keys = [k for k in ('seller_city', 'seller_postcode', 'buyer_city', 'buyer_postcode', 'seller_address', 'buyer_address',
                        'buyer_country') if d.f(k)]
    if not keys:
        return None
    k = r.choice(keys)
    el = d.f(k)[0]
    where = desc_el(d, el)
    el.getparent().remove(el)
    return f'removed {d.bt(k)} {where}'


@kind('xr_buyer_reference')
def k_xr_buyer_ref(d, r):
    els = d.f('buyer_reference')
    if not els:
        return None
    el = els[0]
    if r.random() < 0.6:
        el.getparent().remove(el)
        return 'removed buyer reference (BT-10)'
    el.text = r.choice(['', ' '])
    return 'emptied buyer reference (BT-10)'


@kind('xr_seller_contact')
def k_xr_contact(d, r):
    c = d.f('seller_contact')
    if not c:
        return None
    c = c[0]
    sub = c.xpath('ram:PersonName|ram:DepartmentName|ram:TelephoneUniversalCommunication|ram:EmailURIUniversalCommunication' if d.cii
                  else 'cbc:Name|cbc:Telephone|cbc:ElectronicMail', namespaces=NS)
    if sub and r.random() < 0.7:
        el = r.choice(sub)
        c.remove(el)
        return f'removed {local(el)} from seller contact (BG-6)'
    c.getparent().remove(c)
    return 'removed seller contact (BG-6)'


SKONTO = ['#SKONTO#TAGE=14#PROZENT=2.00#\n', '#SKONTO#TAGE=14#PROZENT=2,00#\n', '#SKONTO#TAGE=14#PROZENT=2.00#',
          '#SKONTO#TAGE=7#PROZENT=3.00#BASISBETRAG=100.00#\n', '#SKONTO#TAGE=7#PROZENT=3.00#BASISBETRAG=abc#\n',
          '#skonto#tage=14#prozent=2.00#\n', '#SKONTO#TAGE=14#PROZENT=2#\n', '#SKONTO#TAGE=14 #PROZENT=2.00#\n',
          '#VERZUG#TAGE=30#PROZENT=5.00#\n', 'Zahlbar innerhalb 14 Tagen mit 2 % Skonto.\n#SKONTO#TAGE=14#PROZENT=2.00#\n']


@kind('xr_skonto')
def k_xr_skonto(d, r):
    text = r.choice(SKONTO)
    pts = d.f('payment_terms')
    if d.cii:
        if pts:
            pt = pts[0]
        else:
            settle = d.x('//ram:ApplicableHeaderTradeSettlement')
            if not settle:
                return None
            pt = d.add(settle[0], d.E('ram', 'SpecifiedTradePaymentTerms'))
        de = pt.find(q(RAM, 'Description'))
        if de is None:
            de = d.add(pt, d.E('ram', 'Description'))
        de.text = (de.text or '') if r.random() < 0.3 else ''
        de.text += text
    else:
        if pts:
            pt = pts[0]
        else:
            pt = d.add(d.root, d.E('cac', 'PaymentTerms'))
        note = pt.find(q(CBC, 'Note'))
        if note is None:
            note = d.add(pt, d.E('cbc', 'Note'))
        note.text = text
    return f'payment terms text (Skonto syntax) {text!r}'


@kind('xr_electronic_address')
def k_xr_endpoint(d, r):
    key = r.choice(['seller_endpoint', 'buyer_endpoint'])
    els = d.f(key)
    if not els:
        return None
    el = els[0]
    if r.random() < 0.5:
        el.getparent().remove(el)
        return f'removed electronic address {d.bt(key)}'
    t = el if not d.cii else el.find(q(RAM, 'URIID'))
    if t is None:
        return None
    old = t.text
    t.text = r.choice(['', 'keine-adresse', 'rechnung(at)example.org', ' '])
    return f'electronic address {d.bt(key)} {old!r} -> {t.text!r}'


@kind('payment_terms_due')
def k_payment_terms(d, r):
    choice = r.random()
    if choice < 0.45:
        els = d.f('payment_terms') + d.f('due_date')
        if not els:
            return None
        for el in els:
            if el.getparent() is not None:
                el.getparent().remove(el)
        return 'removed payment terms and due date (BT-20, BT-9)'
    dd = d.f('due_date')
    if dd:
        el = dd[0]
        t = el.find(q(UDT, 'DateTimeString')) if d.cii else el
        if t is None:
            return None
        old = t.text
        t.text = '20000101' if d.cii else '2000-01-01'
        return f'due date {old!r} -> {t.text!r} (before the issue date)'
    if d.cii:
        settle = d.x('//ram:ApplicableHeaderTradeSettlement')
        if not settle:
            return None
        pts = d.f('payment_terms')
        pt = pts[0] if pts else d.add(settle[0], d.E('ram', 'SpecifiedTradePaymentTerms'))
        due = d.E('ram', 'DueDateDateTime')
        due.append(d.E('udt', 'DateTimeString', '20991231', format='102'))
        d.add(pt, due)
    else:
        if local(d.root) == 'CreditNote':
            return None
        d.add(d.root, d.E('cbc', 'DueDate', '2099-12-31'))
    return 'added due date 2099-12-31 (BT-9)'


@kind('prepaid_rounding')
def k_prepaid(d, r):
    tot = d.f('totals')
    due = d.f('due_payable')
    if not tot or not due:
        return None
    tot = tot[0]
    due = due[0]
    variant = r.choice(['prepaid_ok', 'prepaid_bad', 'rounding_ok', 'rounding_bad', 'prepaid_negative'])
    amount = {'prepaid_ok': Decimal('10.00'), 'prepaid_bad': Decimal('10.00'), 'rounding_ok': Decimal('0.01'),
              'rounding_bad': Decimal('0.02'), 'prepaid_negative': Decimal('-5.00')}[variant]
    key = 'prepaid' if variant.startswith('prepaid') else 'rounding'
    existing = d.f(key)
    cii_name = 'TotalPrepaidAmount' if key == 'prepaid' else 'RoundingAmount'
    ubl_name = 'PrepaidAmount' if key == 'prepaid' else 'PayableRoundingAmount'
    if existing:
        el = existing[0]
        before = dec(el.text) or Decimal(0)
        el.text = fmt(before + amount, el.text)
    else:
        before = Decimal(0)
        el = d.E('ram', cii_name, fmt(amount, '0.00')) if d.cii else d.E('cbc', ubl_name, fmt(amount, '0.00'), currencyID=d.doc_currency())
        d.add(tot, el)
    if variant.endswith('_ok') or variant == 'prepaid_negative':
        sign = -1 if key == 'prepaid' else 1
        due.text = fmt(dec(due.text) + sign * amount, due.text)
    return f'{variant}: {cii_name if d.cii else ubl_name} +{amount} ' + ('with amount due adjusted' if variant.endswith('_ok') or variant == 'prepaid_negative' else 'amount due unchanged')


@kind('allowance_charge_indicator')
def k_ac_indicator(d, r):
    acs = d.f('any_allowance_charge')
    if not acs:
        if _add_doc_allowance_charge(d, r, r.random() < 0.5, None) is None:
            return None
        acs = d.f('doc_allowance_charge')
        if not acs:
            return None
    ac = r.choice(acs)
    ind = ac.find(q(RAM, 'ChargeIndicator')) if d.cii else ac.find(q(CBC, 'ChargeIndicator'))
    if ind is None:
        return None
    t = ind.find(q(UDT, 'Indicator')) if d.cii else ind
    v = r.random()
    if v < 0.35:
        ac.remove(ind)
        return f'removed ChargeIndicator of {desc_el(d, ac)}'
    if t is None:
        return None
    old = (t.text or '').strip()
    if v < 0.7:
        t.text = 'false' if old == 'true' else 'true'
    else:
        t.text = r.choice(['1', '0', 'yes', 'TRUE', ''])
    return f'ChargeIndicator of {desc_el(d, ac)} {old!r} -> {t.text!r}'


@kind('allowance_charge_reason_missing')
def k_ac_reason(d, r):
    acs = d.f('any_allowance_charge')
    if not acs:
        if _add_doc_allowance_charge(d, r, r.random() < 0.5, None) is None:
            return None
        acs = d.f('doc_allowance_charge')
    if not acs:
        return None
    ac = r.choice(acs)
    els = ac.xpath('ram:Reason|ram:ReasonCode' if d.cii else 'cbc:AllowanceChargeReason|cbc:AllowanceChargeReasonCode', namespaces=NS)
    if not els:
        return None
    for el in els:
        ac.remove(el)
    return f'removed reason and reason code of {desc_el(d, ac)}'


@kind('rewrite_profile')
def k_rewrite_profile(d, r):
    el = d.f('spec_id')
    if not el:
        return None
    el = el[0]
    old = (el.text or '').strip()
    pool = (list(CII_IDS.values()) + CII_OTHER_IDS) if d.cii else (list(UBL_IDS.values()) + UBL_OTHER_IDS)
    el.text = r.choice([p for p in pool if p != old])
    return f'specification identifier (BT-24) {old!r} -> {el.text!r}'


@kind('vat_id_prefix')
def k_vat_prefix(d, r):
    els = d.x("//ram:SpecifiedTaxRegistration/ram:ID[@schemeID='VA']" if d.cii else "//cac:PartyTaxScheme[cac:TaxScheme/cbc:ID='VAT']/cbc:CompanyID")
    if not els:
        return None
    el = r.choice(els)
    old = (el.text or '').strip()
    digits = re.sub(r'^[A-Za-z]{2}', '', old)
    el.text = r.choice([digits, 'de' + digits, 'XX' + digits, 'GR' + digits, '12' + digits])
    return f'VAT identifier prefix {old!r} -> {el.text!r}'


@kind('remove_payment_account')
def k_remove_account(d, r):
    els = d.f('payment_account')
    if not els:
        return None
    for el in els:
        el.getparent().remove(el)
    return f'removed payment account(s) (BT-84) of {len(els)} payment means'


@kind('unknown_element')
def k_unknown(d, r):
    parents = [e for e in d.root.iter() if isinstance(e.tag, str) and len(e) > 0]
    p = r.choice(parents)
    el = d.E('ram' if d.cii else 'cbc', r.choice(['Comment', 'Foo', 'Remark', 'Discount']), 'x')
    p.insert(r.randrange(len(p) + 1), el)
    return f'added unknown element {local(el)} in {desc_el(d, p)}'


@kind('valid_text_change')
def k_valid_text(d, r):
    keys = [k for k in ('id', 'seller_name', 'buyer_name', 'item_name', 'seller_city') if d.f(k)]
    if not keys:
        return None
    k = r.choice(keys)
    el = d.f(k)[0]
    old = el.text
    el.text = r.choice(['R-2024/0815 & Co <Test>', 'Müller & Söhne GmbH „Süd“', 'ÆØÅ æøå – ß', 'Straße 1\u2009/\u20092',
                        '"quoted" \'single\'', 'Ωμέγα Ε.Π.Ε.'])
    return f'harmless text change {d.bt(k)} {(old or "").strip()[:30]!r} -> {el.text!r}'


@kind('add_valid_note')
def k_add_note(d, r):
    if d.cii:
        ed = d.x('/rsm:CrossIndustryInvoice/rsm:ExchangedDocument')
        if not ed:
            return None
        n = d.E('ram', 'IncludedNote')
        n.append(d.E('ram', 'Content', 'Vielen Dank für Ihren Auftrag.'))
        if r.random() < 0.5:
            n.append(d.E('ram', 'SubjectCode', 'AAI'))
        d.add(ed[0], n)
    else:
        d.add(d.root, d.E('cbc', 'Note', 'Vielen Dank für Ihren Auftrag.'))
    return 'added a harmless invoice note (BT-22)'


@kind('tax_currency')
def k_tax_currency(d, r):
    cur = d.doc_currency()
    other = 'USD' if cur != 'USD' else 'EUR'
    variant = r.choice(['same', 'other_no_amount', 'invalid'])
    code = {'same': cur, 'other_no_amount': other, 'invalid': 'XYZ'}[variant]
    if d.cii:
        settle = d.x('//ram:ApplicableHeaderTradeSettlement')
        if not settle or settle[0].find(q(RAM, 'TaxCurrencyCode')) is not None:
            return None
        d.add(settle[0], d.E('ram', 'TaxCurrencyCode', code))
    else:
        if d.x('/*/cbc:TaxCurrencyCode'):
            return None
        d.add(d.root, d.E('cbc', 'TaxCurrencyCode', code))
    return f'added VAT accounting currency (BT-6) {code!r} ({variant})'


@kind('invoice_period')
def k_period(d, r):
    bad = r.random() < 0.6
    start, end = ('20240131', '20240101') if bad else ('20240101', '20240131')
    if d.cii:
        settle = d.x('//ram:ApplicableHeaderTradeSettlement')
        if not settle or settle[0].find(q(RAM, 'BillingSpecifiedPeriod')) is not None:
            return None
        p = d.E('ram', 'BillingSpecifiedPeriod')
        s = d.E('ram', 'StartDateTime')
        s.append(d.E('udt', 'DateTimeString', start, format='102'))
        e = d.E('ram', 'EndDateTime')
        e.append(d.E('udt', 'DateTimeString', end, format='102'))
        p.append(s)
        p.append(e)
        d.add(settle[0], p)
    else:
        if d.x('/*/cac:InvoicePeriod'):
            return None
        p = d.E('cac', 'InvoicePeriod')
        p.append(d.E('cbc', 'StartDate', f'{start[:4]}-{start[4:6]}-{start[6:]}'))
        p.append(d.E('cbc', 'EndDate', f'{end[:4]}-{end[4:6]}-{end[6:]}'))
        d.add(d.root, p)
    return f'added invoicing period {start}..{end}' + (' (end before start)' if bad else '')


@kind('quantity_change')
def k_quantity(d, r):
    els = d.f('line_quantity')
    if not els:
        return None
    el = r.choice(els)
    old = el.text
    el.text = r.choice(['2', '0', '1000', '0.5', '3.333', '1.0000'])
    return f'billed quantity {(old or "").strip()!r} -> {el.text!r} (amounts unchanged)'


@kind('type_code_vat')
def k_type_code_vat(d, r):
    if d.cii:
        els = d.x('//ram:ApplicableTradeTax/ram:TypeCode|//ram:CategoryTradeTax/ram:TypeCode')
    else:
        els = d.x('//cac:TaxScheme/cbc:ID')
    if not els:
        return None
    el = r.choice(els)
    old = el.text
    el.text = r.choice(['VAT ', 'GST', 'vat', 'TAX', ''])
    return f'tax scheme / type code {desc_el(d, el)} {(old or "").strip()!r} -> {el.text!r}'


# Derivations: bases for further mutants, and corpus members themselves.

MINIMUM_KEEP = {
    'ExchangedDocumentContext', 'ExchangedDocumentContext/BusinessProcessSpecifiedDocumentContextParameter',
    'ExchangedDocumentContext/BusinessProcessSpecifiedDocumentContextParameter/ID',
    'ExchangedDocumentContext/GuidelineSpecifiedDocumentContextParameter', 'ExchangedDocumentContext/GuidelineSpecifiedDocumentContextParameter/ID',
    'ExchangedDocument', 'ExchangedDocument/ID', 'ExchangedDocument/TypeCode', 'ExchangedDocument/IssueDateTime',
    'ExchangedDocument/IssueDateTime/DateTimeString', 'SupplyChainTradeTransaction',
    'SupplyChainTradeTransaction/ApplicableHeaderTradeAgreement', 'SupplyChainTradeTransaction/ApplicableHeaderTradeAgreement/BuyerReference',
    'SupplyChainTradeTransaction/ApplicableHeaderTradeAgreement/SellerTradeParty',
    'SupplyChainTradeTransaction/ApplicableHeaderTradeAgreement/SellerTradeParty/Name',
    'SupplyChainTradeTransaction/ApplicableHeaderTradeAgreement/SellerTradeParty/SpecifiedLegalOrganization',
    'SupplyChainTradeTransaction/ApplicableHeaderTradeAgreement/SellerTradeParty/SpecifiedLegalOrganization/ID',
    'SupplyChainTradeTransaction/ApplicableHeaderTradeAgreement/SellerTradeParty/PostalTradeAddress',
    'SupplyChainTradeTransaction/ApplicableHeaderTradeAgreement/SellerTradeParty/PostalTradeAddress/CountryID',
    'SupplyChainTradeTransaction/ApplicableHeaderTradeAgreement/SellerTradeParty/SpecifiedTaxRegistration',
    'SupplyChainTradeTransaction/ApplicableHeaderTradeAgreement/SellerTradeParty/SpecifiedTaxRegistration/ID',
    'SupplyChainTradeTransaction/ApplicableHeaderTradeAgreement/BuyerTradeParty',
    'SupplyChainTradeTransaction/ApplicableHeaderTradeAgreement/BuyerTradeParty/Name',
    'SupplyChainTradeTransaction/ApplicableHeaderTradeAgreement/BuyerTradeParty/SpecifiedLegalOrganization',
    'SupplyChainTradeTransaction/ApplicableHeaderTradeAgreement/BuyerTradeParty/SpecifiedLegalOrganization/ID',
    'SupplyChainTradeTransaction/ApplicableHeaderTradeAgreement/BuyerOrderReferencedDocument',
    'SupplyChainTradeTransaction/ApplicableHeaderTradeAgreement/BuyerOrderReferencedDocument/IssuerAssignedID',
    'SupplyChainTradeTransaction/ApplicableHeaderTradeDelivery', 'SupplyChainTradeTransaction/ApplicableHeaderTradeSettlement',
    'SupplyChainTradeTransaction/ApplicableHeaderTradeSettlement/InvoiceCurrencyCode',
    'SupplyChainTradeTransaction/ApplicableHeaderTradeSettlement/SpecifiedTradeSettlementHeaderMonetarySummation',
    'SupplyChainTradeTransaction/ApplicableHeaderTradeSettlement/SpecifiedTradeSettlementHeaderMonetarySummation/TaxBasisTotalAmount',
    'SupplyChainTradeTransaction/ApplicableHeaderTradeSettlement/SpecifiedTradeSettlementHeaderMonetarySummation/TaxTotalAmount',
    'SupplyChainTradeTransaction/ApplicableHeaderTradeSettlement/SpecifiedTradeSettlementHeaderMonetarySummation/GrandTotalAmount',
    'SupplyChainTradeTransaction/ApplicableHeaderTradeSettlement/SpecifiedTradeSettlementHeaderMonetarySummation/DuePayableAmount',
}


def _prune(el, keep, prefix=''):
    for child in list(el):
        if not isinstance(child.tag, str):
            continue
        p = (prefix + '/' if prefix else '') + local(child)
        if p not in keep:
            el.remove(child)
        else:
            _prune(child, keep, p)


def derive_minimum(d):
    _prune(d.root, MINIMUM_KEEP)
    tt = d.f('tax_total')
    cur = d.doc_currency()
    for t in tt[1:]:
        t.getparent().remove(t)
    if tt:
        tt[0].set('currencyID', cur)
    d.f('spec_id')[0].text = CII_IDS['MINIMUM']
    return 'reduced to the MINIMUM profile (header, parties, totals only)'


def derive_basicwl(d):
    for el in d.f('lines'):
        el.getparent().remove(el)
    d.f('spec_id')[0].text = CII_IDS['BASICWL']
    return 'reduced to the BASIC WL profile (invoice lines removed)'


def derive_xrechnung(d):
    """Adds what XRechnung asks for and sets its identifier."""
    d.f('spec_id')[0].text = UBL_IDS['XRECHNUNG']
    if not d.cii and not d.f('process_id'):
        d.add(d.root, d.E('cbc', 'ProfileID', 'urn:fdc:peppol.eu:2017:poacc:billing:01:1.0'))
    if not d.f('buyer_reference'):
        if d.cii:
            d.add(d.x('//ram:ApplicableHeaderTradeAgreement')[0], d.E('ram', 'BuyerReference', '04011000-12345-03'))
        else:
            d.add(d.root, d.E('cbc', 'BuyerReference', '04011000-12345-03'))
    seller, buyer = d.f('seller'), d.f('buyer')
    if not seller or not buyer:
        return None
    if d.cii and not d.f('process_id'):
        ctx = d.x('/rsm:CrossIndustryInvoice/rsm:ExchangedDocumentContext')[0]
        bp = d.E('ram', 'BusinessProcessSpecifiedDocumentContextParameter')
        bp.append(d.E('ram', 'ID', 'urn:fdc:peppol.eu:2017:poacc:billing:01:1.0'))
        d.add(ctx, bp)
    contact = d.f('seller_contact')
    if contact:
        c = contact[0]
        if d.cii:
            if c.find(q(RAM, 'PersonName')) is None and c.find(q(RAM, 'DepartmentName')) is None:
                d.add(c, d.E('ram', 'PersonName', 'Max Mustermann'))
            if c.find(q(RAM, 'TelephoneUniversalCommunication')) is None:
                t = d.add(c, d.E('ram', 'TelephoneUniversalCommunication'))
                t.append(d.E('ram', 'CompleteNumber', '+49 30 123456'))
            if c.find(q(RAM, 'EmailURIUniversalCommunication')) is None:
                m = d.add(c, d.E('ram', 'EmailURIUniversalCommunication'))
                m.append(d.E('ram', 'URIID', 'rechnung@example.org'))
        else:
            for name, val in (('Name', 'Max Mustermann'), ('Telephone', '+49 30 123456'), ('ElectronicMail', 'rechnung@example.org')):
                if c.find(q(CBC, name)) is None:
                    d.add(c, d.E('cbc', name, val))
    else:
        if d.cii:
            c = d.E('ram', 'DefinedTradeContact')
            c.append(d.E('ram', 'PersonName', 'Max Mustermann'))
            t = d.E('ram', 'TelephoneUniversalCommunication')
            t.append(d.E('ram', 'CompleteNumber', '+49 30 123456'))
            m = d.E('ram', 'EmailURIUniversalCommunication')
            m.append(d.E('ram', 'URIID', 'rechnung@example.org'))
            c.append(t)
            c.append(m)
        else:
            c = d.E('cac', 'Contact')
            c.append(d.E('cbc', 'Name', 'Max Mustermann'))
            c.append(d.E('cbc', 'Telephone', '+49 30 123456'))
            c.append(d.E('cbc', 'ElectronicMail', 'rechnung@example.org'))
        d.add(seller[0], c)
    for key, party, addr in (('seller_endpoint', seller[0], 'seller@example.org'), ('buyer_endpoint', buyer[0], 'buyer@example.org')):
        if not d.f(key):
            if d.cii:
                uc = d.E('ram', 'URIUniversalCommunication')
                uc.append(d.E('ram', 'URIID', addr, schemeID='EM'))
                d.add(party, uc)
            else:
                d.add(party, d.E('cbc', 'EndpointID', addr, schemeID='EM'))
    for side, party in (('seller', seller[0]), ('buyer', buyer[0])):
        addr = d.f(f'{side}_address')
        if not addr:
            continue
        for key, name_cii, name_ubl, val in (('city', 'CityName', 'CityName', 'Berlin'), ('postcode', 'PostcodeCode', 'PostalZone', '10115')):
            if not d.f(f'{side}_{key}'):
                d.add(addr[0], d.E('ram', name_cii, val) if d.cii else d.E('cbc', name_ubl, val))
    if not d.f('payment_means'):
        if d.cii:
            pm = d.E('ram', 'SpecifiedTradeSettlementPaymentMeans')
            pm.append(d.E('ram', 'TypeCode', '10'))
            d.add(d.x('//ram:ApplicableHeaderTradeSettlement')[0], pm)
        else:
            pm = d.E('cac', 'PaymentMeans')
            pm.append(d.E('cbc', 'PaymentMeansCode', '10'))
            d.add(d.root, pm)
    return 'converted to XRechnung 3.0 (identifier, BT-10, BG-6, BT-34/BT-49, BG-16 added where missing)'


DERIVATIONS = {'reduce_to_minimum': derive_minimum, 'reduce_to_basicwl': derive_basicwl, 'convert_to_xrechnung': derive_xrechnung}


# ---------------------------------------------------------------------------------------------------------

RETIRED_UNITS = {'BO': 'XBO', 'CT': 'XCT', 'BC': 'XBC', 'PX': 'XPX'}
RETIRED_SCHEMES = {'9958': '0204'}


def modernize(tree):
    """Brings a seed to today's code lists (retired package units, the retired Leitweg scheme, charge reason
    codes on allowances, reference type codes outside invoiced objects), so that each mutant of it has one cause.
    The unchanged seeds stay in the corpus as they are. Returns the number of changes."""
    root, n = tree.getroot(), 0
    for el in root.iter():
        if not isinstance(el.tag, str):
            continue
        u = el.get('unitCode')
        if u in RETIRED_UNITS:
            el.set('unitCode', RETIRED_UNITS[u])
            n += 1
        sch = el.get('schemeID')
        if sch in RETIRED_SCHEMES:
            el.set('schemeID', RETIRED_SCHEMES[sch])
            n += 1
    for ac in root.iter(q(RAM, 'SpecifiedTradeAllowanceCharge')):
        ind = ac.findtext(f'{{{RAM}}}ChargeIndicator/{{{UDT}}}Indicator')
        rc = ac.find(q(RAM, 'ReasonCode'))
        if rc is None or ind is None:
            continue
        code = (rc.text or '').strip()
        if ind.strip() == 'false' and not code.isdigit():
            rc.text, n = '95', n + 1
        elif ind.strip() == 'true' and code.isdigit():
            rc.text, n = 'FC', n + 1
    for ad in root.iter(q(RAM, 'AdditionalReferencedDocument')):
        rt = ad.find(q(RAM, 'ReferenceTypeCode'))
        if rt is not None and (ad.findtext(q(RAM, 'TypeCode')) or '').strip() != '130':
            ad.remove(rt)
            n += 1
    return n


def syntax_of(root):
    t = root.tag
    if t == q(RSM, 'CrossIndustryInvoice'):
        return 'CII'
    if t in (q(INV, 'Invoice'), q(CRN, 'CreditNote')):
        return 'UBL'
    if t == q(ZF1, 'CrossIndustryDocument'):
        return 'ZF1'
    return None


def parse(path):
    parser = etree.XMLParser(remove_blank_text=False, resolve_entities=False, no_network=True, huge_tree=False)
    return etree.parse(path, parser)


def extract_hybrid_xml(pdf, out_dir):
    ls = subprocess.run(['qpdf', '--list-attachments', pdf], capture_output=True, text=True, errors='replace').stdout
    names = [l.split(' -> ')[0].strip() for l in ls.splitlines() if ' -> ' in l]
    pick = next((n for n in names if n.lower() in ('factur-x.xml', 'zugferd-invoice.xml', 'xrechnung.xml')), None)
    if pick is None:
        return None
    out = os.path.join(out_dir, os.path.splitext(os.path.basename(pdf))[0] + '.xml')
    with open(out, 'wb') as f:
        subprocess.run(['qpdf', f'--show-attachment={pick}', pdf], stdout=f, stderr=subprocess.DEVNULL, check=True)
    return out


class Seed:
    def __init__(self, rel, path, tree, syntax, origin):
        self.rel, self.path, self.tree, self.syntax, self.origin = rel, path, tree, syntax, origin
        self.doc_kind = local(tree.getroot())
        self.profile = Doc(tree, syntax, None).profile() if syntax in ('CII', 'UBL') else 'ZF1'


def load_seeds(shared, out):
    seeds = []
    ex = os.path.join(shared, 'examples')
    for dirpath, dirs, files in os.walk(ex):
        dirs.sort()
        for fn in sorted(files):
            if not fn.lower().endswith('.xml') or fn in KNOWN_LIMIT_SEEDS:
                continue
            p = os.path.join(dirpath, fn)
            try:
                tree = parse(p)
            except etree.XMLSyntaxError:
                continue
            syn = syntax_of(tree.getroot())
            if syn in ('CII', 'UBL'):
                seeds.append(Seed(os.path.relpath(p, shared), p, tree, syn, 'example'))
    seed_dir = os.path.join(out, 'seeds')
    os.makedirs(seed_dir, exist_ok=True)
    hy = os.path.join(shared, 'hybrids')
    for dirpath, dirs, files in os.walk(hy):
        dirs.sort()
        for fn in sorted(files):
            if not fn.lower().endswith('.pdf'):
                continue
            pdf = os.path.join(dirpath, fn)
            x = extract_hybrid_xml(pdf, seed_dir)
            if not x:
                continue
            tree = parse(x)
            syn = syntax_of(tree.getroot())
            if syn:
                seeds.append(Seed(os.path.relpath(pdf, shared), x, tree, syn, 'hybrid'))
    return seeds


def serialize(tree, transform=None):
    data = etree.tostring(tree, xml_declaration=True, encoding='UTF-8')
    return transform(data) if transform is not None else data


def as_read(data):
    """The tree a parser reads from the bytes: entities replaced, CDATA and text joined, comments apart."""
    parser = etree.XMLParser(resolve_entities=True, no_network=True, load_dtd=False, strip_cdata=True)
    return etree.ElementTree(etree.fromstring(data, parser))



def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.realpath(__file__))
    ap.add_argument('--out', required=True)
    ap.add_argument('--seed', type=int, default=4711)
    ap.add_argument('--count', type=int, default=1200, help='mutants of the kinds (derived bases come on top)')
    ap.add_argument('--hybrids', type=int, default=200, help='hybrid PDFs to plan')
    ap.add_argument('--kinds', default='', help='only these mutation kinds (comma-separated; default: all)')
    ap.add_argument('--shared', default=os.environ.get('QDX_SHARED_DIR', os.path.join(here, '..', '..', '..', 'shared')))
    a = ap.parse_args()
    shared = os.path.join(os.path.realpath(a.shared), 'einvoice') if os.path.isdir(os.path.join(a.shared, 'einvoice')) else os.path.realpath(a.shared)
    rng = random.Random(a.seed)
    schema = SchemaOrder(shared)
    xml_dir = os.path.join(a.out, 'xml')
    os.makedirs(xml_dir, exist_ok=True)
    for old in os.listdir(xml_dir):
        os.remove(os.path.join(xml_dir, old))

    seeds = load_seeds(shared, a.out)
    manifest = []
    n = 0

    def emit(tree, seed, base, kind_name, description, syntax, transform=None):
        nonlocal n
        n += 1
        data = serialize(tree, transform)
        # The profile as a reader sees it: a transform may have split or hidden the identifier's text.
        prof = Doc(as_read(data) if transform is not None else tree, syntax, schema).profile()
        name = f'm{n:05d}-{syntax.lower()}-{prof.lower()}-{kind_name}.xml'
        with open(os.path.join(xml_dir, name), 'wb') as f:
            f.write(data)
        manifest.append({'file': f'xml/{name}', 'seed': seed.rel, 'base': base, 'syntax': syntax, 'profile': prof,
                         'seed_modernized': bool(getattr(seed, 'modernized', 0)) and kind_name != 'seed',
                         'doc': local(tree.getroot()), 'kind': kind_name, 'description': description})
        return name

    # The hybrids' own invoices as plain XML.
    for s in seeds:
        if s.origin == 'hybrid' and s.syntax in ('CII', 'UBL'):
            emit(copy.deepcopy(s.tree), s, None, 'seed', 'invoice embedded in the shared hybrid, as plain XML', s.syntax)

    # Bases: the seeds (brought to today's code lists) plus derivations.
    for s in seeds:
        if s.syntax == 'CII' and s.origin == 'hybrid':
            s.tree = copy.deepcopy(s.tree)
            s.modernized = modernize(s.tree)
    bases = [(s, None, s.tree) for s in seeds if s.syntax in ('CII', 'UBL')]
    cii_rich = [s for s in seeds if s.syntax == 'CII' and s.profile in ('EN16931', 'BASIC', 'EXTENDED', 'XRECHNUNG')]
    for s in cii_rich:
        for dname in ('reduce_to_minimum', 'reduce_to_basicwl'):
            t = copy.deepcopy(s.tree)
            desc = DERIVATIONS[dname](Doc(t, 'CII', schema))
            emit(t, s, None, dname, desc, 'CII')
            bases.append((s, dname, t))
    for s in seeds:
        if s.syntax in ('CII', 'UBL') and s.profile == 'EN16931' and (s.syntax == 'UBL' or s.origin == 'example'):
            t = copy.deepcopy(s.tree)
            desc = derive_xrechnung(Doc(t, s.syntax, schema))
            if desc:
                emit(t, s, None, 'convert_to_xrechnung', desc, s.syntax)
                bases.append((s, 'convert_to_xrechnung', t))

    # Buckets by syntax, document kind and profile, so every profile gets every kind.
    buckets = {}
    for b in bases:
        tree = b[2]
        syn = b[0].syntax
        key = (syn, Doc(tree, syn, schema).profile(), local(tree.getroot()) if syn == 'UBL' else 'Invoice')
        buckets.setdefault(key, []).append(b)
    bucket_keys = sorted(buckets)
    kinds = sorted(k for k in KINDS if not a.kinds or k in a.kinds.split(','))
    if not kinds:
        sys.exit(f'mutate.py: no such kinds: {a.kinds} (known: {", ".join(sorted(KINDS))})')
    done = 0
    i = 0
    while done < a.count and i < a.count * 4:
        kname = kinds[i % len(kinds)]
        bkey = bucket_keys[(i // len(kinds) + i) % len(bucket_keys)]
        i += 1
        for _ in range(8):
            seed, base, tree = rng.choice(buckets[bkey])
            t = copy.deepcopy(tree)
            d = Doc(t, seed.syntax, schema)
            desc = KINDS[kname](d, rng)
            if desc:
                desc, transform = desc if isinstance(desc, tuple) else (desc, None)
                emit(t, seed, base, kname, desc, seed.syntax, transform)
                done += 1
                break

    with open(os.path.join(a.out, 'manifest.jsonl'), 'w') as f:
        for m in manifest:
            f.write(json.dumps(m, ensure_ascii=False) + '\n')
    plan_hybrids(a, rng, seeds, manifest)
    counts = {}
    for m in manifest:
        counts[m['kind']] = counts.get(m['kind'], 0) + 1
    print(f'mutate: {len(manifest)} files ({done} mutants of {len(kinds)} kinds, seed {a.seed}) in {xml_dir}', file=sys.stderr)


LEVELS = {'MINIMUM': 'MINIMUM', 'BASICWL': 'BASIC WL', 'BASIC': 'BASIC', 'EN16931': 'EN 16931', 'EXTENDED': 'EXTENDED',
          'XRECHNUNG': 'XRECHNUNG'}
FLAVOURS = {
    'facturx': dict(ns='urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#', prefix='fx', name='factur-x.xml', version='1.0',
                    schema='Factur-X PDFA Extension Schema'),
    'zugferd2': dict(ns='urn:zugferd:pdfa:CrossIndustryDocument:invoice:2p0#', prefix='fx', name='zugferd-invoice.xml', version='1.0',
                     schema='ZUGFeRD PDFA Extension Schema'),
    'zugferd1': dict(ns='urn:ferd:pdfa:CrossIndustryDocument:invoice:1p0#', prefix='zf', name='ZUGFeRD-invoice.xml', version='1.0',
                     schema='ZUGFeRD PDFA Extension Schema'),
    'zugferd1rc': dict(ns='urn:ferd:pdfa:invoice:rc#', prefix='zf', name='ZUGFeRD-invoice.xml', version='RC',
                       schema='ZUGFeRD PDFA Extension Schema'),
}


def zf1_level(tree):
    g = tree.getroot().xpath('//*[local-name()="GuidelineSpecifiedDocumentContextParameter"]/*[local-name()="ID"]')
    t = (g[0].text or '').lower() if g else ''
    return 'EXTENDED' if 'extended' in t else 'COMFORT' if 'comfort' in t else 'BASIC'


def plan_hybrids(a, rng, seeds, manifest):
    """Hybrid PDFs: every ZUGFeRD 1.0 invoice in both 1.0 XMP flavours, the CII seeds and a sample of CII mutants
    as Factur-X and ZUGFeRD 2.x hybrids, with the layout variations producers use."""
    rows = []
    pdf_dir = os.path.join(a.out, 'pdf')

    def row(xml, name, flavour, level, origin, kind_name):
        fl = FLAVOURS[flavour]
        rows.append({'xml': xml, 'out': os.path.join(pdf_dir, name), 'ns': fl['ns'], 'prefix': fl['prefix'], 'name': fl['name'],
                     'version': fl['version'], 'level': level, 'schema': fl['schema'],
                     'attrs': rng.choice(['1', '0']), 'tree': rng.choice(['0', '0', '1']),
                     'rel': rng.choice(['Alternative', 'Alternative', 'Data', 'Source']),
                     'subtype': rng.choice(['text/xml', 'text/xml', 'application/xml']),
                     'filter': rng.choice(['', '', '', '/FlateDecode', '/LZWDecode', '/RunLengthDecode', '/ASCII85Decode',
                                           '/ASCIIHexDecode', '[ /ASCII85Decode /FlateDecode ]', '[ /AHx /RL ]']),
                     'origin': origin, 'kind': kind_name, 'flavour': flavour})

    k = 0
    for s in seeds:
        if s.syntax == 'ZF1':
            for fl in ('zugferd1', 'zugferd1rc'):
                k += 1
                row(s.path, f'h{k:04d}-{fl}-{os.path.basename(s.path)[:-4]}.pdf', fl, zf1_level(s.tree), s.rel, 'seed')
    cii_seeds = [s for s in seeds if s.syntax == 'CII']
    for s in cii_seeds:
        fl = 'zugferd2' if s.origin == 'hybrid' and rng.random() < 0.5 else 'facturx'
        k += 1
        row(s.path, f'h{k:04d}-{fl}-{os.path.basename(s.path)[:-4]}.pdf', fl, LEVELS[s.profile], s.rel, 'seed')
    cii_mut = [m for m in manifest if m['syntax'] == 'CII' and m['kind'] != 'seed']
    rng.shuffle(cii_mut)
    take = max(0, a.hybrids - len(rows))
    for m in sorted(cii_mut[:take], key=lambda m: m['file']):
        fl = rng.choice(['facturx', 'facturx', 'zugferd2'])
        k += 1
        row(os.path.join(a.out, m['file']), f'h{k:04d}-{fl}-{os.path.basename(m["file"])[:-4]}.pdf', fl, LEVELS[m['profile']],
            m['file'], m['kind'])
    with open(os.path.join(a.out, 'hybrids.tsv'), 'w') as f:
        for r in rows:
            f.write('\t'.join(f'{k}={v}' for k, v in r.items()) + '\n')


if __name__ == '__main__':
    main()
