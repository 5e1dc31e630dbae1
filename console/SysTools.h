// The switch table of a program's arguments.
#pragma once

#include "Std.h"

#include <map>
#include <string>
#include <vector>

namespace qdx {

// A switch was given twice.
class EListError : public EQdxError {
public:
    using EQdxError::EQdxError;
    const char* typeName() const noexcept override { return "EListError"; }
};

class SwitchTable {
public:
    SwitchTable() = default;

    // Builds the table from the arguments after the program's own path.
    // "-x" is always a switch; "/x" is one unless a switch waits for its
    // value (so "-p /home/x" gives p = /home/x). A switch without value gets
    // "NaN"; other arguments are stored under "1", "2", ... Raises
    // EListError when a name occurs twice.
    static SwitchTable Build(const std::vector<std::string>& args);

    // The stored value, or the empty text when the name is not in the table.
    std::string SwitchValue(const std::string& name) const;
    bool Contains(const std::string& name) const { return values_.count(name) != 0; }

private:
    void Add(const std::string& name, const std::string& value);
    std::map<std::string, std::string> values_;
};

}  // namespace qdx
