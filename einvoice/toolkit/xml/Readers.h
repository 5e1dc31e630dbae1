// Fill the invoice model from a parsed CII or UBL document.
#pragma once

#include "model/Invoice.h"
#include "xml/XmlDoc.h"

namespace sx::xml {

// Root rsm:CrossIndustryInvoice (D16B) or rsm:CrossIndustryDocument (ZUGFeRD 1.0).
void ReadCii(const xmlNode* root, model::Invoice& invoice);
// Root Invoice or CreditNote of UBL 2.1.
void ReadUbl(const xmlNode* root, model::Invoice& invoice);

}  // namespace sx::xml
