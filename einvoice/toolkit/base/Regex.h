// Regular expressions for untrusted text: PCRE2, compiled once, matched with
// limits on backtracking and depth, so that no value (however long) can take
// the stack or unbounded time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct pcre2_real_code_8;
struct pcre2_real_match_context_8;

namespace sx::base {

class Regex {
public:
    enum class Anchoring { Search, Whole };
    enum class Outcome { NoMatch, Match, Failed };   // Failed: a limit was hit or the engine refused

    // Byte-wise matching (no UTF mode): the patterns are ASCII and a value's
    // other bytes are simply not among the pattern's characters. Raises
    // std::logic_error for a pattern that does not compile.
    explicit Regex(std::string_view pattern, Anchoring anchoring = Anchoring::Whole);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    Outcome Match(std::string_view subject) const;
    // Match, counting a failed match as no match.
    bool Matches(std::string_view subject) const { return Match(subject) == Outcome::Match; }

    static constexpr uint32_t kMatchLimit = 1'000'000;
    static constexpr uint32_t kDepthLimit = 10'000;

private:
    pcre2_real_code_8* code_ = nullptr;
    pcre2_real_match_context_8* context_ = nullptr;
};

}  // namespace sx::base
