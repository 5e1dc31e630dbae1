/*
 * Loads a symbol from a shared library beside the module that holds this function. dladdr on this
 * function's own address gives that module's path, dlopen opens the sibling file with the caller's
 * flags, and dlsym finds the symbol. Each failing step leaves its reason in problem.
 */
#include "base/SiblingModule.h"

#include <dlfcn.h>

#include <filesystem>

namespace sx::base {

void* LoadSiblingSymbol(const char* file, const char* symbol, const char* what, int dlopenFlags, std::string& problem) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&LoadSiblingSymbol), &info) == 0 || info.dli_fname == nullptr) {
        problem = "Ort des Moduls unbekannt";
        return nullptr;
    }
    const std::filesystem::path path = std::filesystem::path(info.dli_fname).parent_path() / file;
    void* handle = dlopen(path.c_str(), dlopenFlags);
    if (handle == nullptr) {
        const char* why = dlerror();
        problem = std::string(what) + " nicht ladbar: " + (why ? why : path.string());
        return nullptr;
    }
    // The handle is not closed here, because the returned address lies in that library.
    void* address = dlsym(handle, symbol);
    if (address == nullptr) problem = std::string(what) + " ohne Einsprung";
    return address;
}

}  // namespace sx::base
