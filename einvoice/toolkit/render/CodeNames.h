// German names of the code values an invoice carries (units, payment means,
// VAT categories, reasons, countries, ...), from the code list data shipped
// in the toolkit folder (codes/codenames-de.tsv, see data/codes/SOURCES.md).
#pragma once

#include <string>
#include <string_view>

namespace sx::render {

// The lists of codenames-de.tsv.
namespace codes {
inline constexpr std::string_view kDocumentType = "1001", kTaxPointDate = "2005", kReferenceType = "1153",
                                  kNoteSubject = "4451", kScheme = "ICD", kItemClass = "7143", kCountry = "ISO3166",
                                  kCurrency = "ISO4217", kPaymentMeans = "4461", kVatCategory = "5305",
                                  kAllowanceReason = "5189", kChargeReason = "7161", kExemption = "VATEX",
                                  kUnit = "REC20", kAddressScheme = "EAS";
}

// The name of `code` in `list`; empty when the list does not know it (or
// the data are missing: the rendering then shows codes as they stand).
const std::string& CodeName(std::string_view list, std::string_view code);

// "name (code)", the code alone when it has no name, "" for no code.
std::string CodeWithName(std::string_view list, std::string_view code);

}  // namespace sx::render
