#!/usr/bin/python3
"""make_inputs.py --out DIR --sizes N1,N2,... [--series lines,rates,empty] [--syntax cii,ubl]

Writes scaling inputs for the checker, one XML file per series, syntax and size:
  lines   N invoice lines at one VAT rate (a valid invoice)
  rates   N invoice lines, each at a VAT rate of its own, so N VAT breakdowns (a valid invoice)
  empty   a valid one-line invoice with N empty notes (PEPPOL-EN16931-R008 fires N times)
as DIR/{series}-{syntax}-{N}.xml, all XRechnung 3.0 (the largest rule sets), and DIR/hybrids.tsv, a plan for
make_hybrids that wraps every CII file into a Factur-X hybrid ({series}-hybrid-{N}.pdf).
"""
import argparse
import os
from decimal import Decimal

XR = 'urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0'


def rates_for(series, n):
    """The VAT rate of each line: 19 for all, or a rate of its own per line (0.01 apart, from 1.00)."""
    if series == 'rates':
        return [Decimal(100 + i).scaleb(-2) for i in range(n)]
    return [Decimal(19)] * (n if series == 'lines' else 1)


def cii(series, n):
    rates = rates_for(series, n)
    lines = []
    for i, rate in enumerate(rates, 1):
        lines.append(
            f'<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument><ram:LineID>{i}</ram:LineID>'
            f'</ram:AssociatedDocumentLineDocument><ram:SpecifiedTradeProduct><ram:Name>Artikel {i}</ram:Name></ram:SpecifiedTradeProduct>'
            '<ram:SpecifiedLineTradeAgreement><ram:NetPriceProductTradePrice><ram:ChargeAmount>100.00</ram:ChargeAmount>'
            '</ram:NetPriceProductTradePrice></ram:SpecifiedLineTradeAgreement><ram:SpecifiedLineTradeDelivery>'
            '<ram:BilledQuantity unitCode="H87">1</ram:BilledQuantity></ram:SpecifiedLineTradeDelivery><ram:SpecifiedLineTradeSettlement>'
            f'<ram:ApplicableTradeTax><ram:TypeCode>VAT</ram:TypeCode><ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>{rate}'
            '</ram:RateApplicablePercent></ram:ApplicableTradeTax><ram:SpecifiedTradeSettlementLineMonetarySummation>'
            '<ram:LineTotalAmount>100.00</ram:LineTotalAmount></ram:SpecifiedTradeSettlementLineMonetarySummation>'
            '</ram:SpecifiedLineTradeSettlement></ram:IncludedSupplyChainTradeLineItem>\n')
    breakdown = {}
    for rate in rates:
        breakdown[rate] = breakdown.get(rate, Decimal(0)) + Decimal('100.00')
    taxes = []
    tax_total = Decimal(0)
    for rate, basis in breakdown.items():
        tax = (basis * rate / 100).quantize(Decimal('0.01'))
        tax_total += tax
        taxes.append(f'<ram:ApplicableTradeTax><ram:CalculatedAmount>{tax}</ram:CalculatedAmount><ram:TypeCode>VAT</ram:TypeCode>'
                     f'<ram:BasisAmount>{basis:.2f}</ram:BasisAmount><ram:CategoryCode>S</ram:CategoryCode>'
                     f'<ram:RateApplicablePercent>{rate}</ram:RateApplicablePercent></ram:ApplicableTradeTax>\n')
    net = Decimal(100 * len(rates)).quantize(Decimal('0.01'))
    gross = net + tax_total
    notes = '<ram:IncludedNote><ram:Content></ram:Content></ram:IncludedNote>\n' * (n if series == 'empty' else 0)
    return f'''<?xml version="1.0" encoding="UTF-8"?>
<rsm:CrossIndustryInvoice xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100"
 xmlns:ram="urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100"
 xmlns:udt="urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100">
<rsm:ExchangedDocumentContext><ram:BusinessProcessSpecifiedDocumentContextParameter><ram:ID>urn:fdc:peppol.eu:2017:poacc:billing:01:1.0</ram:ID></ram:BusinessProcessSpecifiedDocumentContextParameter><ram:GuidelineSpecifiedDocumentContextParameter><ram:ID>{XR}</ram:ID></ram:GuidelineSpecifiedDocumentContextParameter></rsm:ExchangedDocumentContext>
<rsm:ExchangedDocument><ram:ID>R-SCALE-{n}</ram:ID><ram:TypeCode>380</ram:TypeCode><ram:IssueDateTime><udt:DateTimeString format="102">20240307</udt:DateTimeString></ram:IssueDateTime>
{notes}</rsm:ExchangedDocument>
<rsm:SupplyChainTradeTransaction>
{''.join(lines)}<ram:ApplicableHeaderTradeAgreement><ram:BuyerReference>04011000-12345-67</ram:BuyerReference>
<ram:SellerTradeParty><ram:Name>Lieferant GmbH</ram:Name><ram:DefinedTradeContact><ram:PersonName>Anna Muster</ram:PersonName><ram:TelephoneUniversalCommunication><ram:CompleteNumber>+49 30 123456</ram:CompleteNumber></ram:TelephoneUniversalCommunication><ram:EmailURIUniversalCommunication><ram:URIID>rechnung@lieferant.example</ram:URIID></ram:EmailURIUniversalCommunication></ram:DefinedTradeContact><ram:PostalTradeAddress><ram:PostcodeCode>10115</ram:PostcodeCode><ram:LineOne>Hauptstr. 1</ram:LineOne><ram:CityName>Berlin</ram:CityName><ram:CountryID>DE</ram:CountryID></ram:PostalTradeAddress><ram:URIUniversalCommunication><ram:URIID schemeID="EM">rechnung@lieferant.example</ram:URIID></ram:URIUniversalCommunication><ram:SpecifiedTaxRegistration><ram:ID schemeID="VA">DE123456789</ram:ID></ram:SpecifiedTaxRegistration></ram:SellerTradeParty>
<ram:BuyerTradeParty><ram:Name>Kunde AG</ram:Name><ram:PostalTradeAddress><ram:PostcodeCode>80331</ram:PostcodeCode><ram:LineOne>Marienplatz 1</ram:LineOne><ram:CityName>München</ram:CityName><ram:CountryID>DE</ram:CountryID></ram:PostalTradeAddress><ram:URIUniversalCommunication><ram:URIID schemeID="EM">einkauf@kunde.example</ram:URIID></ram:URIUniversalCommunication></ram:BuyerTradeParty>
</ram:ApplicableHeaderTradeAgreement><ram:ApplicableHeaderTradeDelivery><ram:ActualDeliverySupplyChainEvent><ram:OccurrenceDateTime><udt:DateTimeString format="102">20240301</udt:DateTimeString></ram:OccurrenceDateTime></ram:ActualDeliverySupplyChainEvent></ram:ApplicableHeaderTradeDelivery>
<ram:ApplicableHeaderTradeSettlement><ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>
<ram:SpecifiedTradeSettlementPaymentMeans><ram:TypeCode>58</ram:TypeCode><ram:PayeePartyCreditorFinancialAccount><ram:IBANID>DE02120300000000202051</ram:IBANID></ram:PayeePartyCreditorFinancialAccount></ram:SpecifiedTradeSettlementPaymentMeans>
{''.join(taxes)}<ram:SpecifiedTradePaymentTerms><ram:Description>Zahlbar innerhalb von 30 Tagen</ram:Description></ram:SpecifiedTradePaymentTerms>
<ram:SpecifiedTradeSettlementHeaderMonetarySummation><ram:LineTotalAmount>{net}</ram:LineTotalAmount><ram:TaxBasisTotalAmount>{net}</ram:TaxBasisTotalAmount><ram:TaxTotalAmount currencyID="EUR">{tax_total}</ram:TaxTotalAmount><ram:GrandTotalAmount>{gross}</ram:GrandTotalAmount><ram:DuePayableAmount>{gross}</ram:DuePayableAmount></ram:SpecifiedTradeSettlementHeaderMonetarySummation>
</ram:ApplicableHeaderTradeSettlement></rsm:SupplyChainTradeTransaction></rsm:CrossIndustryInvoice>
'''


def ubl(series, n):
    rates = rates_for(series, n)
    lines = []
    for i, rate in enumerate(rates, 1):
        lines.append(
            f'<cac:InvoiceLine><cbc:ID>{i}</cbc:ID><cbc:InvoicedQuantity unitCode="H87">1</cbc:InvoicedQuantity>'
            f'<cbc:LineExtensionAmount currencyID="EUR">100.00</cbc:LineExtensionAmount><cac:Item><cbc:Name>Artikel {i}</cbc:Name>'
            f'<cac:ClassifiedTaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>{rate}</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID>'
            '</cac:TaxScheme></cac:ClassifiedTaxCategory></cac:Item><cac:Price><cbc:PriceAmount currencyID="EUR">100.00</cbc:PriceAmount>'
            '</cac:Price></cac:InvoiceLine>\n')
    breakdown = {}
    for rate in rates:
        breakdown[rate] = breakdown.get(rate, Decimal(0)) + Decimal('100.00')
    subtotals = []
    tax_total = Decimal(0)
    for rate, basis in breakdown.items():
        tax = (basis * rate / 100).quantize(Decimal('0.01'))
        tax_total += tax
        subtotals.append(f'<cac:TaxSubtotal><cbc:TaxableAmount currencyID="EUR">{basis:.2f}</cbc:TaxableAmount><cbc:TaxAmount currencyID="EUR">{tax}'
                         f'</cbc:TaxAmount><cac:TaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>{rate}</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID>'
                         '</cac:TaxScheme></cac:TaxCategory></cac:TaxSubtotal>\n')
    net = Decimal(100 * len(rates)).quantize(Decimal('0.01'))
    gross = net + tax_total
    notes = '<cbc:Note></cbc:Note>\n' * (n if series == 'empty' else 0)
    return f'''<?xml version="1.0" encoding="UTF-8"?>
<ubl:Invoice xmlns:ubl="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2" xmlns:cac="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2" xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2">
<cbc:CustomizationID>{XR}</cbc:CustomizationID><cbc:ProfileID>urn:fdc:peppol.eu:2017:poacc:billing:01:1.0</cbc:ProfileID>
<cbc:ID>R-SCALE-{n}</cbc:ID><cbc:IssueDate>2024-03-07</cbc:IssueDate><cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>
{notes}<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode><cbc:BuyerReference>04011000-12345-67</cbc:BuyerReference>
<cac:AccountingSupplierParty><cac:Party><cbc:EndpointID schemeID="EM">rechnung@lieferant.example</cbc:EndpointID><cac:PostalAddress><cbc:StreetName>Hauptstr. 1</cbc:StreetName><cbc:CityName>Berlin</cbc:CityName><cbc:PostalZone>10115</cbc:PostalZone><cac:Country><cbc:IdentificationCode>DE</cbc:IdentificationCode></cac:Country></cac:PostalAddress><cac:PartyTaxScheme><cbc:CompanyID>DE123456789</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme><cac:PartyLegalEntity><cbc:RegistrationName>Lieferant GmbH</cbc:RegistrationName></cac:PartyLegalEntity><cac:Contact><cbc:Name>Anna Muster</cbc:Name><cbc:Telephone>+49 30 123456</cbc:Telephone><cbc:ElectronicMail>rechnung@lieferant.example</cbc:ElectronicMail></cac:Contact></cac:Party></cac:AccountingSupplierParty>
<cac:AccountingCustomerParty><cac:Party><cbc:EndpointID schemeID="EM">einkauf@kunde.example</cbc:EndpointID><cac:PostalAddress><cbc:StreetName>Marienplatz 1</cbc:StreetName><cbc:CityName>München</cbc:CityName><cbc:PostalZone>80331</cbc:PostalZone><cac:Country><cbc:IdentificationCode>DE</cbc:IdentificationCode></cac:Country></cac:PostalAddress><cac:PartyLegalEntity><cbc:RegistrationName>Kunde AG</cbc:RegistrationName></cac:PartyLegalEntity></cac:Party></cac:AccountingCustomerParty>
<cac:Delivery><cbc:ActualDeliveryDate>2024-03-01</cbc:ActualDeliveryDate></cac:Delivery>
<cac:PaymentMeans><cbc:PaymentMeansCode>58</cbc:PaymentMeansCode><cac:PayeeFinancialAccount><cbc:ID>DE02120300000000202051</cbc:ID></cac:PayeeFinancialAccount></cac:PaymentMeans>
<cac:PaymentTerms><cbc:Note>Zahlbar innerhalb von 30 Tagen</cbc:Note></cac:PaymentTerms>
<cac:TaxTotal><cbc:TaxAmount currencyID="EUR">{tax_total}</cbc:TaxAmount>
{''.join(subtotals)}</cac:TaxTotal>
<cac:LegalMonetaryTotal><cbc:LineExtensionAmount currencyID="EUR">{net}</cbc:LineExtensionAmount><cbc:TaxExclusiveAmount currencyID="EUR">{net}</cbc:TaxExclusiveAmount><cbc:TaxInclusiveAmount currencyID="EUR">{gross}</cbc:TaxInclusiveAmount><cbc:PayableAmount currencyID="EUR">{gross}</cbc:PayableAmount></cac:LegalMonetaryTotal>
{''.join(lines)}</ubl:Invoice>
'''


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--out', required=True)
    ap.add_argument('--sizes', default='10,100,1000,10000')
    ap.add_argument('--series', default='lines,rates,empty')
    ap.add_argument('--syntax', default='cii,ubl')
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    plan = []
    for series in a.series.split(','):
        for n in (int(s) for s in a.sizes.split(',')):
            for syntax in a.syntax.split(','):
                path = os.path.join(a.out, f'{series}-{syntax}-{n}.xml')
                with open(path, 'w', encoding='utf-8') as f:
                    f.write(cii(series, n) if syntax == 'cii' else ubl(series, n))
                if syntax == 'cii':
                    plan.append({'xml': path, 'out': os.path.join(a.out, f'{series}-hybrid-{n}.pdf'),
                                 'ns': 'urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#', 'prefix': 'fx',
                                 'name': 'factur-x.xml', 'version': '1.0', 'level': 'XRECHNUNG',
                                 'schema': 'Factur-X PDFA Extension Schema', 'attrs': '1', 'tree': '0', 'rel': 'Alternative',
                                 'subtype': 'text/xml'})
    with open(os.path.join(a.out, 'hybrids.tsv'), 'w') as f:
        for r in plan:
            f.write('\t'.join(f'{k}={v}' for k, v in r.items()) + '\n')


if __name__ == '__main__':
    main()
