// The invoice template language of act.invtpl: an HTML page with
//   {{name}}                      the value, HTML-escaped (line breaks become <br>)
//   {{#if name}}...{{else}}...{{/if}}   shown when the value is not empty / the list has items
//   {{#each name}}...{{/each}}    repeated for every item of a list; inside, names
//                                 refer to the item first, then to the outer levels
//   {{! comment }}
// Names may be dotted: {{seller.name}}.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sx::render {

class EInvalidTemplate : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Value;
using Object = std::map<std::string, Value>;
using List = std::vector<Object>;

struct Value {
    std::string text;
    std::shared_ptr<Object> object;  // a group of named values
    std::shared_ptr<List> list;  // repeated groups

    Value() = default;
    Value(std::string t) : text(std::move(t)) {}
    Value(const char* t) : text(t) {}
    static Value Of(Object o) {
        Value v;
        v.object = std::make_shared<Object>(std::move(o));
        return v;
    }
    static Value Of(List l) {
        Value v;
        v.list = std::make_shared<List>(std::move(l));
        return v;
    }
    bool truthy() const { return !text.empty() || (object && !object->empty()) || (list && !list->empty()); }
};

// Expands the template with the data; raises EInvalidTemplate for unbalanced
// or unknown sections.
std::string Expand(std::string_view templ, const Object& data);

std::string EscapeHtml(std::string_view text);

}  // namespace sx::render
