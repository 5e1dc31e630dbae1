// One unattended upload run over one folder.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qdx {

// Runs the console program with the arguments after its own path, writing to
// `out`. Always returns 0: everything worth saying is printed and logged.
int RunConsole(const std::vector<std::string>& args, std::ostream& out);

}  // namespace qdx
