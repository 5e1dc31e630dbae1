/*
 * Compiles XML Schema style patterns with PCRE2, after rewriting the name-character escapes PCRE2
 * lacks, and runs the three operations the rule functions need: search, replace with $n group
 * references, and split. Regex::Get caches compiled objects per thread under their flags and
 * pattern. Every match goes through Impl::Match, which applies the match and depth limits held in
 * the match context and turns any PCRE2 error into XPathError FORX0003; an empty match in Replace
 * or Split raises the same code.
 */
#include "xpath/XPathRegex.h"

#include "xpath/Value.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <unordered_map>

namespace sx::xpath {

namespace {

constexpr uint32_t kMatchLimit = 2'000'000;
constexpr uint32_t kDepthLimit = 20'000;

// XML Schema escapes PCRE2 lacks; the rest of the flavour is PCRE2's own.
std::string Translate(const std::string& p) {
    // Rewrites \i, \I, \c and \C into character classes and copies every other escape as its two
    // characters, so the character after a backslash is never read as the start of another escape:
    // the pattern \\i stays a literal backslash followed by i. A backslash at the very end is
    // copied alone.
    std::string out;
    out.reserve(p.size() + 8);
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] == '\\' && i + 1 < p.size()) {
            const char c = p[i + 1];
            if (c == 'i') {
                out += "[\\p{L}_:]";
                ++i;
                continue;
            }
            if (c == 'I') {
                out += "[^\\p{L}_:]";
                ++i;
                continue;
            }
            if (c == 'c') {
                out += "[\\p{L}\\p{Nd}._:\\-]";
                ++i;
                continue;
            }
            if (c == 'C') {
                out += "[^\\p{L}\\p{Nd}._:\\-]";
                ++i;
                continue;
            }
            out += p[i];
            out += c;
            ++i;
            continue;
        }
        out += p[i];
    }
    return out;
}

}  // namespace

struct Regex::Impl {
    pcre2_code* code = nullptr;
    pcre2_match_context* mctx = nullptr;
    pcre2_jit_stack* stack = nullptr;

    ~Impl() {
        if (stack) pcre2_jit_stack_free(stack);
        if (mctx) pcre2_match_context_free(mctx);
        if (code) pcre2_code_free(code);
    }

    // Next match at or after `start`; false when none.
    bool Match(const std::string& s, size_t start, pcre2_match_data* md) const {
        // Any negative code other than no-match, a hit limit included, is raised as FORX0003
        // instead of being read as a failed match.
        const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), start, 0, md, mctx);
        if (rc >= 0) return true;
        if (rc == PCRE2_ERROR_NOMATCH) return false;
        throw XPathError("FORX0003", "Regulärer Ausdruck überschreitet die Grenzen der Auswertung");
    }
};

Regex::Regex(const std::string& pattern, const std::string& flags) : impl_(std::make_unique<Impl>()) {
    uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_NO_UTF_CHECK;
    bool multiline = false;
    // An empty flag string keeps the defaults; any letter other than i, m, s or x throws FORX0001
    // before anything is compiled.
    for (char f : flags) {
        switch (f) {
            case 'i': options |= PCRE2_CASELESS; break;
            case 'm':
                options |= PCRE2_MULTILINE;
                multiline = true;
                break;
            case 's': options |= PCRE2_DOTALL; break;
            case 'x': options |= PCRE2_EXTENDED; break;
            default: throw XPathError("FORX0001", std::string("Unbekanntes Flag ") + f);
        }
    }
    // Without m, $ matches only at the very end of the subject, not before a final newline.
    if (!multiline) options |= PCRE2_DOLLAR_ENDONLY;
    // Clearing this bit leaves PCRE2's UTF-8 check on at compile time, so a pattern that is not
    // valid UTF-8 fails to compile and raises FORX0002.
    options &= ~PCRE2_NO_UTF_CHECK;
    int error = 0;
    PCRE2_SIZE offset = 0;
    const std::string translated = Translate(pattern);
    impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(), options, &error,
                                &offset, nullptr);
    if (impl_->code == nullptr) throw XPathError("FORX0002", "Ungültiger regulärer Ausdruck: " + pattern);
    impl_->mctx = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(impl_->mctx, kMatchLimit);
    pcre2_set_depth_limit(impl_->mctx, kDepthLimit);
    // If JIT compilation fails, the pattern is still matched by the interpreter under the same
    // limits; only a JIT-compiled pattern gets a stack starting at 32 KiB that may grow to 1 MiB.
    if (pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE) == 0) {
        impl_->stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
        pcre2_jit_stack_assign(impl_->mctx, nullptr, impl_->stack);
    }
}

Regex::~Regex() = default;

const Regex& Regex::Get(const std::string& pattern, const std::string& flags) {
    thread_local std::unordered_map<std::string, std::unique_ptr<Regex>> cache;
    // Flags can only be i, m, s and x, so the first newline always separates them from the pattern
    // and two different pairs never share a key.
    const std::string key = flags + '\n' + pattern;
    auto it = cache.find(key);
    if (it != cache.end()) return *it->second;
    // Past 256 entries the whole cache is dropped; a reference returned by an earlier Get on this
    // thread is valid only until then.
    if (cache.size() > 256) cache.clear();
    auto re = std::make_unique<Regex>(pattern, flags);
    return *cache.emplace(key, std::move(re)).first->second;
}

namespace {
struct MatchData {
    explicit MatchData(const pcre2_code* code) : md(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    ~MatchData() { pcre2_match_data_free(md); }
    pcre2_match_data* md;
};
}  // namespace

bool Regex::Search(const std::string& subject) const {
    MatchData m(impl_->code);
    return impl_->Match(subject, 0, m.md);
}

std::string Regex::Replace(const std::string& subject, const std::string& replacement) const {
    MatchData m(impl_->code);
    std::string out;
    size_t pos = 0;
    // Worked case: subject a1b2, pattern \d, replacement [$0] copies a, writes [1], resumes at 2,
    // copies b, writes [2], and finds no tail, giving a[1]b[2].
    while (pos <= subject.size() && impl_->Match(subject, pos, m.md)) {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m.md);
        if (ov[0] == ov[1]) throw XPathError("FORX0003", "Regulärer Ausdruck passt auf die leere Zeichenkette");
        out.append(subject, pos, ov[0] - pos);
        const uint32_t groups = pcre2_get_ovector_count(m.md);
        for (size_t i = 0; i < replacement.size(); ++i) {
            const char c = replacement[i];
            if (c == '\\' && i + 1 < replacement.size()) {
                out += replacement[++i];
            } else if (c == '$' && i + 1 < replacement.size() && replacement[i + 1] >= '0' &&
                       replacement[i + 1] <= '9') {
                const uint32_t g = static_cast<uint32_t>(replacement[++i] - '0');
                if (g < groups && ov[2 * g] != PCRE2_UNSET) out.append(subject, ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
            } else {
                out += c;
            }
        }
        pos = ov[1];
    }
    if (pos < subject.size()) out.append(subject, pos, std::string::npos);
    return out;
}

std::vector<std::string> Regex::Split(const std::string& subject) const {
    MatchData m(impl_->code);
    std::vector<std::string> out;
    size_t pos = 0;
    // Subject a,b, split on a comma gives a, b and a final empty string: the text after the last
    // match is always added, so an empty subject yields one empty string.
    while (pos <= subject.size() && impl_->Match(subject, pos, m.md)) {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m.md);
        if (ov[0] == ov[1]) throw XPathError("FORX0003", "Regulärer Ausdruck passt auf die leere Zeichenkette");
        out.emplace_back(subject, pos, ov[0] - pos);
        pos = ov[1];
    }
    out.emplace_back(subject, pos < subject.size() ? pos : subject.size(), std::string::npos);
    return out;
}

}  // namespace sx::xpath
