#include "ConsoleRun.h"
#include "Std.h"

#include <csignal>
#include <iostream>

int main(int argc, char** argv) {
    // A reader that goes away (QDXAPIClientConsole ... | head -n 1) and a
    // file-size limit reached while logging end a write with an error, not
    // the run: every document is still sent, journaled and deleted.
    std::signal(SIGPIPE, SIG_IGN);
    qdx::IgnoreFileSizeSignal();
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return qdx::RunConsole(args, std::cout);
}
