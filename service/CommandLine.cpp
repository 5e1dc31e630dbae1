/*
 * Splits one command-line text into arguments in a single left-to-right pass. The index i is
 * shared by the loop that skips separators and "" pairs and the loop that collects one argument.
 */
#include "CommandLine.h"

namespace qdx {

namespace {
bool IsSeparator(char c) { return c >= 1 && c <= 32; }
}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view text) {
    std::vector<std::string> args;
    size_t i = 0;
    for (;;) {
        for (;;) {
            while (i < text.size() && IsSeparator(text[i])) ++i;
            // An empty quote pair where an argument would begin is dropped, so `a "" b` gives two
            // arguments, "a" and "b", not an empty one between them.
            if (i + 1 < text.size() && text[i] == '"' && text[i + 1] == '"') {
                i += 2;
                continue;
            }
            break;
        }
        // A NUL ends the whole text, even when more characters follow it.
        if (i >= text.size() || text[i] == '\0') break;
        std::string arg;
        while (i < text.size() && text[i] != '\0' && !IsSeparator(text[i])) {
            if (text[i] == '"') {
                ++i;
                while (i < text.size() && text[i] != '"' && text[i] != '\0') arg += text[i++];
                // A quote that is never closed runs to the end of the text (or to a NUL), and the
                // argument ends there.
                if (i < text.size() && text[i] == '"') ++i;
            } else {
                arg += text[i++];
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

}  // namespace qdx
