// Small invoices for tests, and where the shared example data lies.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qdxtest {

// ../shared/einvoice beside the project, or $QDX_SHARED_DIR/einvoice.
std::filesystem::path SharedEInvoiceDir();
bool HaveSharedData();

struct MiniCii {
    std::string specificationId = "urn:cen.eu:en16931:2017";
    std::string typeCode = "380";
    std::string number = "R-2024-001";
    std::string grandTotal = "119.00";  // also the amount due
    std::vector<std::pair<std::string, std::string>> sellerTaxRegistrations = {{"VA", "DE123456789"}};
    std::string iban = "DE02 1203 0000 0000 2020 51";
    std::string bic = "BYLADEM1001";
    std::string accountIdElement = "IBANID";  // or "ProprietaryID"
    std::string sellerEmail = "rechnung@lieferant.example";
    std::string paymentTerms = "Zahlbar innerhalb von 14 Tagen";
    bool withPaymentMeans = true;
    bool withBuyer = true;
};

// A small, valid EN 16931 invoice in CII (one line of 100.00 plus 19 % VAT).
std::string MakeCii(const MiniCii& c = {});

}  // namespace qdxtest
