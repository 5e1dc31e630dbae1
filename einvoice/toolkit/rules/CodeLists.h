// Code lists that EN 16931 restricts business terms to.
#pragma once

#include <initializer_list>
#include <set>
#include <string>

namespace sx::rules {

class CodeList {
public:
    CodeList(std::initializer_list<const char*> codes) : codes_(codes.begin(), codes.end()) {}
    bool contains(const std::string& code) const { return codes_.count(code) != 0; }

private:
    std::set<std::string> codes_;
};

const CodeList& Countries();          // ISO 3166-1 alpha-2 (with 1A and XI)
const CodeList& Currencies();         // ISO 4217
const CodeList& InvoiceTypeCodes();   // UNTDID 1001, the invoice and credit note subset
const CodeList& PaymentMeansCodes();  // UNTDID 4461
const CodeList& VatCategories();      // UNTDID 5305, the EN 16931 subset
const CodeList& AllowanceReasons();   // UNTDID 5189
const CodeList& ChargeReasons();      // UNTDID 7161
const CodeList& MimeCodes();          // attachments

}  // namespace sx::rules
