// The toolkit's objects behind the interfaces of EInvoiceApi.h.
#pragma once

#include "api/EInvoiceApi.h"

namespace sx {

// Streams: a read stream holds the file's bytes, a write stream writes its
// file completely when released, a sequential stream lives in memory.
Ref<SX_ISequentialStream> OpenReadStream(const std::string& path);  // null when the file cannot be opened
Ref<SX_ISequentialStream> OpenWriteStream(const std::string& path);  // raises ESxError when it cannot be created
Ref<SX_ISequentialStream> NewMemoryStream();

Ref<EInvoice_IInvoiceDocument> NewInvoiceDocument();

// A new application object, owned by the caller.
IApplication* CreateApplication();

inline constexpr size_t kMaxInputBytes = 256u << 20;

}  // namespace sx
