#include "Rules.h"

namespace sx::pdfa {

void CheckDocument(Context&, std::vector<QPDFObjectHandle>&) {}

}  // namespace sx::pdfa
