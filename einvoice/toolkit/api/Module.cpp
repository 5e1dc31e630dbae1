// The module's one export: hands out the application object, which the
// caller owns.
#include "api/Objects.h"

extern "C" __attribute__((visibility("default"))) sx::IApplication* EntryPoint() { return sx::CreateApplication(); }
