/*
 * Finds the toolkit's data folder, once per process. A non-empty SX_DATA_DIR environment variable
 * comes first. Next is the folder of the loaded module holding this code, if it has a schemas or
 * rules subfolder. Last is the compiled-in SX_BUILD_DATA_DIR.
 */
#include "base/DataDir.h"

#include <dlfcn.h>

#include <cstdlib>
#include <system_error>

namespace sx::base {

namespace {

bool CarriesData(const std::filesystem::path& dir) {
    std::error_code ec;
    // With ec, a filesystem error counts as a missing folder instead of throwing.
    return std::filesystem::is_directory(dir / "schemas", ec) || std::filesystem::is_directory(dir / "rules", ec);
}

std::filesystem::path Locate() {
    if (const char* env = std::getenv("SX_DATA_DIR"); env != nullptr && *env != '\0') return env;
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&Locate), &info) != 0 && info.dli_fname != nullptr) {
        const std::filesystem::path dir = std::filesystem::path(info.dli_fname).parent_path();
        if (CarriesData(dir)) return dir;
    }
    return SX_BUILD_DATA_DIR;
}

}  // namespace

const std::filesystem::path& DataDirectory() {
    // The path is computed on the first call only, so later changes to SX_DATA_DIR are not seen.
    static const std::filesystem::path dir = Locate();
    return dir;
}

}  // namespace sx::base
