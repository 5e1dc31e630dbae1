// The mark of a visualisation: producers of renderings of XML invoices (our
// renderer) put this key with the value true into the document information
// dictionary; the PDF check recognises a rendering by it.
#pragma once

namespace sx {

inline constexpr const char* kVisualizationKey = "/QDXInvoiceVisualization";

}  // namespace sx
