/*
 * Locates the shared e-invoice example data and builds a small CII invoice as text from a MiniCii
 * description. MakeCii inserts the struct's strings into a fixed XML template verbatim, so tests
 * can supply oversized or malformed values as they are. The optional buyer and payment-means
 * blocks are included or left out whole by the two flags.
 */
#include "InvoiceFixtures.h"

#include <cstdlib>

namespace qdxtest {

std::filesystem::path SharedEInvoiceDir() {
    // The environment variable takes precedence over the compiled-in source path, and the einvoice
    // subfolder is appended in both cases.
    if (const char* dir = std::getenv("QDX_SHARED_DIR")) return std::filesystem::path(dir) / "einvoice";
    return std::filesystem::path(QDX_TEST_SOURCE_DIR) / ".." / "shared" / "einvoice";
}

// Only the examples subfolder is checked, so a shared folder without it counts as missing data.
bool HaveSharedData() { return std::filesystem::is_directory(SharedEInvoiceDir() / "examples"); }

std::string MakeCii(const MiniCii& c) {
    std::string taxRegs;
    // One registration element per pair, with the scheme as the schemeID attribute; an empty list
    // leaves the seller without tax registrations.
    for (const auto& [scheme, id] : c.sellerTaxRegistrations) {
        taxRegs += "<ram:SpecifiedTaxRegistration><ram:ID schemeID=\"" + scheme + "\">" + id +
                   "</ram:ID></ram:SpecifiedTaxRegistration>";
    }
    // The buyer block is fixed text, and withBuyer only decides whether it appears.
    const std::string buyer =
        c.withBuyer
            ? "<ram:BuyerTradeParty><ram:ID>K-77</ram:ID><ram:Name>Kunde AG</ram:Name>"
              "<ram:PostalTradeAddress><ram:PostcodeCode>80331</ram:PostcodeCode><ram:CityName>München</ram:CityName>"
              "<ram:CountryID>DE</ram:CountryID></ram:PostalTradeAddress>"
              "<ram:URIUniversalCommunication><ram:URIID schemeID=\"EM\">einkauf@kunde.example</ram:URIID></ram:URIUniversalCommunication></ram:BuyerTradeParty>"
            : "";
    // accountIdElement names both the opening and closing tag, so the one template yields IBANID
    // or ProprietaryID variants; account and BIC values are inserted as given.
    const std::string payment = c.withPaymentMeans
                                    ? "<ram:SpecifiedTradeSettlementPaymentMeans><ram:TypeCode>58</ram:TypeCode>"
                                      "<ram:PayeePartyCreditorFinancialAccount><ram:" +
                                          c.accountIdElement + ">" + c.iban + "</ram:" + c.accountIdElement +
                                          "></ram:PayeePartyCreditorFinancialAccount>"
                                          "<ram:PayeeSpecifiedCreditorFinancialInstitution><ram:BICID>" +
                                          c.bic +
                                          "</ram:BICID></ram:PayeeSpecifiedCreditorFinancialInstitution>"
                                          "</ram:SpecifiedTradeSettlementPaymentMeans>"
                                    : "";
    // All amounts are fixed text: one line of 100.00 with 19 % VAT and tax of 19.00. Only
    // grandTotal varies and is written as both the grand total and the amount due. Its default of
    // 119.00 agrees with the lines, and any other value produces totals that disagree with them.
    // The other inserted fields are the guideline identifier, number, type code, seller e-mail and
    // payment terms.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<rsm:CrossIndustryInvoice xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100"
 xmlns:ram="urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100"
 xmlns:udt="urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100">
<rsm:ExchangedDocumentContext><ram:BusinessProcessSpecifiedDocumentContextParameter><ram:ID>urn:fdc:peppol.eu:2017:poacc:billing:01:1.0</ram:ID></ram:BusinessProcessSpecifiedDocumentContextParameter><ram:GuidelineSpecifiedDocumentContextParameter><ram:ID>)" +
           c.specificationId +
           R"(</ram:ID></ram:GuidelineSpecifiedDocumentContextParameter></rsm:ExchangedDocumentContext>
<rsm:ExchangedDocument><ram:ID>)" +
           c.number + R"(</ram:ID><ram:TypeCode>)" + c.typeCode +
           R"(</ram:TypeCode><ram:IssueDateTime><udt:DateTimeString format="102">20240307</udt:DateTimeString></ram:IssueDateTime></rsm:ExchangedDocument>
<rsm:SupplyChainTradeTransaction>
<ram:IncludedSupplyChainTradeLineItem>
 <ram:AssociatedDocumentLineDocument><ram:LineID>1</ram:LineID></ram:AssociatedDocumentLineDocument>
 <ram:SpecifiedTradeProduct><ram:Name>Beratung</ram:Name></ram:SpecifiedTradeProduct>
 <ram:SpecifiedLineTradeAgreement><ram:NetPriceProductTradePrice><ram:ChargeAmount>100.00</ram:ChargeAmount></ram:NetPriceProductTradePrice></ram:SpecifiedLineTradeAgreement>
 <ram:SpecifiedLineTradeDelivery><ram:BilledQuantity unitCode="HUR">1</ram:BilledQuantity></ram:SpecifiedLineTradeDelivery>
 <ram:SpecifiedLineTradeSettlement><ram:ApplicableTradeTax><ram:TypeCode>VAT</ram:TypeCode><ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>19</ram:RateApplicablePercent></ram:ApplicableTradeTax>
 <ram:SpecifiedTradeSettlementLineMonetarySummation><ram:LineTotalAmount>100.00</ram:LineTotalAmount></ram:SpecifiedTradeSettlementLineMonetarySummation></ram:SpecifiedLineTradeSettlement>
</ram:IncludedSupplyChainTradeLineItem>
<ram:ApplicableHeaderTradeAgreement>
 <ram:BuyerReference>04011000-12345-67</ram:BuyerReference>
 <ram:SellerTradeParty><ram:Name>Lieferant GmbH</ram:Name>
 <ram:DefinedTradeContact><ram:PersonName>Erika Muster</ram:PersonName><ram:TelephoneUniversalCommunication><ram:CompleteNumber>+49 30 1234567</ram:CompleteNumber></ram:TelephoneUniversalCommunication><ram:EmailURIUniversalCommunication><ram:URIID>)" +
           c.sellerEmail + R"(</ram:URIID></ram:EmailURIUniversalCommunication></ram:DefinedTradeContact>
 <ram:PostalTradeAddress><ram:PostcodeCode>10115</ram:PostcodeCode><ram:LineOne>Hauptstr. 1</ram:LineOne><ram:CityName>Berlin</ram:CityName><ram:CountryID>DE</ram:CountryID></ram:PostalTradeAddress>
 <ram:URIUniversalCommunication><ram:URIID schemeID="EM">rechnung@lieferant.example</ram:URIID></ram:URIUniversalCommunication>)" +
           taxRegs + R"(</ram:SellerTradeParty>)" + buyer + R"(
</ram:ApplicableHeaderTradeAgreement>
<ram:ApplicableHeaderTradeDelivery><ram:ActualDeliverySupplyChainEvent><ram:OccurrenceDateTime><udt:DateTimeString format="102">20240307</udt:DateTimeString></ram:OccurrenceDateTime></ram:ActualDeliverySupplyChainEvent></ram:ApplicableHeaderTradeDelivery>
<ram:ApplicableHeaderTradeSettlement>
 <ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>)" +
           payment + R"(
 <ram:ApplicableTradeTax><ram:CalculatedAmount>19.00</ram:CalculatedAmount><ram:TypeCode>VAT</ram:TypeCode><ram:BasisAmount>100.00</ram:BasisAmount><ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>19</ram:RateApplicablePercent></ram:ApplicableTradeTax>
 <ram:SpecifiedTradePaymentTerms><ram:Description>)" +
           c.paymentTerms + R"(</ram:Description></ram:SpecifiedTradePaymentTerms>
 <ram:SpecifiedTradeSettlementHeaderMonetarySummation>
  <ram:LineTotalAmount>100.00</ram:LineTotalAmount><ram:TaxBasisTotalAmount>100.00</ram:TaxBasisTotalAmount>
  <ram:TaxTotalAmount currencyID="EUR">19.00</ram:TaxTotalAmount><ram:GrandTotalAmount>)" +
           c.grandTotal + R"(</ram:GrandTotalAmount><ram:DuePayableAmount>)" + c.grandTotal + R"(</ram:DuePayableAmount>
 </ram:SpecifiedTradeSettlementHeaderMonetarySummation>
</ram:ApplicableHeaderTradeSettlement>
</rsm:SupplyChainTradeTransaction>
</rsm:CrossIndustryInvoice>
)";
}

}  // namespace qdxtest
