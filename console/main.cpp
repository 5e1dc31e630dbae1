#include "ConsoleRun.h"
#include "Std.h"

#include <iostream>

int main(int argc, char** argv) {
    qdx::IgnoreFileSizeSignal();
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return qdx::RunConsole(args, std::cout);
}
