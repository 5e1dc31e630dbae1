/*
 * Looks up German names of codes, per list, in a tab-separated data file that is loaded once into
 * a map keyed by "list\tcode". CodeName trims the code and retries exemption codes in upper case;
 * CodeWithName builds its "name (code)" text on top of it.
 */
#include "render/CodeNames.h"

#include "base/DataDir.h"

#include <fstream>
#include <map>

namespace sx::render {

namespace {

using Table = std::map<std::string, std::string, std::less<>>;  // "list\tcode" -> name

std::string Key(std::string_view list, std::string_view code) {
    std::string key(list);
    key += '\t';
    key += code;
    return key;
}

Table Load() {
    Table table;
    // When the file cannot be opened, getline fails at once and the table stays empty, so every
    // lookup yields no name.
    std::ifstream in(base::DataDirectory() / "codes" / "codenames-de.tsv", std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t a = line.find('\t');
        // A line needs two tabs: "5305\tS\tStandard" gives key "5305\tS" and name "Standard";
        // anything after a third tab stays in the name.
        const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos) continue;
        table.emplace(line.substr(0, b), line.substr(b + 1));
    }
    return table;
}

const Table& Names() {
    static const Table table = Load();
    return table;
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

const std::string& CodeName(std::string_view list, std::string_view code) {
    // A reference is returned, so the empty result must outlive the call.
    static const std::string none;
    code = Trimmed(code);
    if (code.empty()) return none;
    auto it = Names().find(Key(list, code));
    if (it == Names().end() && list == codes::kExemption) {
        // Exemption codes are written in either case ("vatex-eu-132-1a").
        std::string upper(code);
        for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        it = Names().find(Key(list, upper));
    }
    return it == Names().end() ? none : it->second;
}

std::string CodeWithName(std::string_view list, std::string_view code) {
    const std::string& name = CodeName(list, code);
    // Without a name the code comes back untrimmed; only the named form trims it.
    if (name.empty()) return std::string(code);
    return name + " (" + std::string(Trimmed(code)) + ")";
}

}  // namespace sx::render
