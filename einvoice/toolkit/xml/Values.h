// Reading values of the model from element text.
#pragma once

#include "base/TextForms.h"
#include "model/Invoice.h"
#include "xml/XmlDoc.h"

namespace sx::xml {

// A decimal number as XML Schema writes it ("-12.50", "+3", ".5"); the
// value is 0 and `text` keeps the raw text when it is not one.
model::Decimal DecimalOf(const xmlNode* node);
using base::IsDecimal;

// "YYYY-MM-DD" from CII's format 102 (YYYYMMDD), 610 (YYYYMM) or 616 (YYYYWW
// stays as written), or from an ISO date; other text is kept as written.
std::string DateOf(const xmlNode* node);

model::Identifier IdentifierOf(const xmlNode* node, const char* schemeAttribute = "schemeID");

}  // namespace sx::xml
