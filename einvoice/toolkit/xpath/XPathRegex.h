// Regular expressions of the rule expressions (matches, replace, tokenize):
// the XML Schema / XPath flavour run by PCRE2 with JIT, with match and
// depth limits, so no input can make a match run away. Compiled patterns
// are cached per thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace sx::xpath {

class Regex {
public:
    // Throws XPathError FORX0002 for an invalid pattern, FORX0001 for bad flags.
    static const Regex& Get(const std::string& pattern, const std::string& flags);

    // Throws XPathError when a match exceeds the limits.
    bool Search(const std::string& subject) const;
    std::string Replace(const std::string& subject, const std::string& replacement) const;
    std::vector<std::string> Split(const std::string& subject) const;

    Regex(const std::string& pattern, const std::string& flags);
    ~Regex();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sx::xpath
