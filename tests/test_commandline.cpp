/*
 * Table-driven checks of how one command-line text is split into arguments, and of how a list of
 * arguments becomes named switches and numbered positional values. A repeated switch name must
 * throw EListError. Each table row is checked on its own, and the failure message names that row's
 * input.
 */
#include "CommandLine.h"
#include "SysTools.h"

#include <gtest/gtest.h>
#include <map>

using namespace qdx;
using Args = std::vector<std::string>;

namespace {

TEST(SplitCommandLine, Table) {
    const struct {
        const char* text;
        Args expected;
    } cases[] = {
        {R"(C:\App\QDXAPIClientConsole.exe -p "C:\Belege\")",
         {R"(C:\App\QDXAPIClientConsole.exe)", "-p", R"(C:\Belege\)"}},
        {R"(prog -p "C:\Meine Belege")", {"prog", "-p", R"(C:\Meine Belege)"}},
        {R"(prog  ""  -p x)", {"prog", "-p", "x"}},  // an empty pair where an argument begins
        {R"(prog ""x)", {"prog", "x"}},
        {R"(prog a"b c"d)", {"prog", "ab cd"}},
        {R"(prog "open to the end)", {"prog", "open to the end"}},
        {"prog\t-p\x01x\n", {"prog", "-p", "x"}},  // codes 1 to 32 separate
        {"", {}},
        {R"("")", {}},
    };
    // The last two rows give no arguments at all: an empty text, and a lone pair of quotes.
    for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.text), c.expected) << c.text;
}

TEST(SwitchTable, Table) {
    using Values = std::map<std::string, std::string>;
    const struct {
        Args args;
        Values expected;
    } cases[] = {
        {{"-p", "C:\\Belege"}, {{"p", "C:\\Belege"}}},
        {{"/p", "/home/x/Belege"}, {{"p", "/home/x/Belege"}}},
        {{"-p", "/home/x/Belege"}, {{"p", "/home/x/Belege"}}},  // a waiting switch takes a "/" value
        {{"-P", "folder"}, {{"P", "folder"}, {"p", ""}}},  // names are case-sensitive
        {{"-p"}, {{"p", "NaN"}}},
        {{"-p", "-x"}, {{"p", "NaN"}, {"x", "NaN"}}},
        {{"a", "-p", "d", "b"}, {{"1", "a"}, {"p", "d"}, {"2", "b"}}},
        {{"/home/x"}, {{"home/x", "NaN"}, {"1", ""}}},
        {{}, {{"p", ""}}},
    };
    for (const auto& c : cases) {
        const SwitchTable table = SwitchTable::Build(c.args);
        for (const auto& [name, value] : c.expected) {
            // An absent switch reads as "" and a switch with no value as "NaN". Positional
            // arguments are named "1", "2" and so on in order, skipping switch values.
            EXPECT_EQ(table.SwitchValue(name), value)
                << "switch " << name << " of case starting " << (c.args.empty() ? "" : c.args[0]);
        }
    }
}

TEST(SwitchTable, ASwitchGivenTwiceIsRefused) {
    EXPECT_THROW(SwitchTable::Build({"-p", "a", "-p", "b"}), EListError);
    EXPECT_THROW(SwitchTable::Build({"-p", "a", "/p", "b"}), EListError);
    // Names differ by case, so -p and -P do not clash.
    EXPECT_NO_THROW(SwitchTable::Build({"-p", "a", "-P", "b"}));
}

}  // namespace
