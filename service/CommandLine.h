// Turning a command-line text into arguments, the way the programs' command
// lines are split on systems that hand over one text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qdx {

// Characters 1 to 32 separate arguments; a pair of double quotes where an
// argument would begin is skipped; inside an argument a double quote opens a
// stretch up to the next one (or the end) in which blanks belong to the
// argument; the quotes themselves are dropped; backslashes are plain.
std::vector<std::string> SplitCommandLine(std::string_view text);

}  // namespace qdx
