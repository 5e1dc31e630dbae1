#pragma once

#include "api/EInvoiceApi.h"

namespace sx {

// Views on an invoice model; null for no model.
Ref<EInvoice_IInvoiceDescription> MakeDescription(const std::shared_ptr<const model::Invoice>& m);
Ref<EInvoice_ITransaction> MakeTransaction(const std::shared_ptr<const model::Invoice>& m);

}  // namespace sx
