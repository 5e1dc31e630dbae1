// Parts of the toolkit that live in modules of their own beside the module
// holding this code (the Qt renderer, the QPDF reader), loaded on first use
// so that checks start without their libraries.
#pragma once

#include <string>

namespace sx::base {

// Opens `file` from the folder of the module that holds this code and
// returns the address of its `symbol`; null with a German reason in
// `problem` ("<what> nicht ladbar: …", "<what> ohne Einsprung").
void* LoadSiblingSymbol(const char* file, const char* symbol, const char* what, int dlopenFlags, std::string& problem);

}  // namespace sx::base
