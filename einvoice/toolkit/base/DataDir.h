// Where the toolkit finds the files it ships beside its module: schemas,
// rule data and code lists.
#pragma once

#include <filesystem>

namespace sx::base {

// The toolkit folder: SX_DATA_DIR when set; else the folder of the module
// that holds this code when it carries the data; else the build's toolkit
// folder (static builds such as tests and fuzz targets).
const std::filesystem::path& DataDirectory();

}  // namespace sx::base
