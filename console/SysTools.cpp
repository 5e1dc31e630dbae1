/*
 * Turns the argument list into a name-to-value map in one pass, holding each switch name until the
 * next argument shows whether it is that switch's value.
 */
#include "SysTools.h"
#include "PlainText.h"

#include <optional>

namespace qdx {

void SwitchTable::Add(const std::string& name, const std::string& value) {
    if (!values_.emplace(name, value).second) {
        throw EListError("Der Schalter \"" + name + "\" ist mehrfach angegeben");
    }
}

SwitchTable SwitchTable::Build(const std::vector<std::string>& args) {
    SwitchTable table;
    std::optional<std::string> pending;
    int positional = 0;
    for (const std::string& arg : args) {
        // An empty argument is never a switch. Example: "-v /tmp a" gives v = /tmp and 1 = a; "-v
        // -q" gives both "NaN".
        const bool isSwitch = !arg.empty() && (arg[0] == '-' || (arg[0] == '/' && !pending));
        if (isSwitch) {
            if (pending) table.Add(*pending, "NaN");
            pending = arg.substr(1);
        } else if (pending) {
            table.Add(*pending, arg);
            pending.reset();
        } else {
            table.Add(plain::Digits(++positional), arg);
        }
    }
    if (pending) table.Add(*pending, "NaN");
    return table;
}

std::string SwitchTable::SwitchValue(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? std::string() : it->second;
}

}  // namespace qdx
