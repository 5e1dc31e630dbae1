/*
 * Wraps one compiled PCRE2 pattern together with a match context carrying the match and depth
 * limits. The constructor compiles the pattern, tries JIT, then creates the context, and the
 * destructor frees both. Each Match call makes its own match data, so matching changes no member
 * of the object.
 */
#include "Regex.h"
#include "PlainText.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <stdexcept>

namespace sx::base {

Regex::Regex(std::string_view pattern, Anchoring anchoring) {
    // Whole sets both anchors, so the pattern must cover the subject from its first byte to its
    // last. Search finds it anywhere.
    const uint32_t options = anchoring == Anchoring::Whole ? PCRE2_ANCHORED | PCRE2_ENDANCHORED : 0;
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &offset, nullptr);
    if (code_ == nullptr) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        throw std::logic_error("regular expression \"" + std::string(pattern) + "\" at " + plain::Digits(offset) + ": " +
                               reinterpret_cast<const char*>(message));
    }
    // Without JIT support (or memory for it) the interpreter runs, under the
    // same limits.
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
    context_ = pcre2_match_context_create(nullptr);
    if (context_ == nullptr) {
        // A constructor that throws runs no destructor, so code_ must be freed here.
        pcre2_code_free(code_);
        throw std::bad_alloc();
    }
    pcre2_set_match_limit(context_, kMatchLimit);
    pcre2_set_depth_limit(context_, kDepthLimit);
}

Regex::~Regex() {
    pcre2_match_context_free(context_);
    pcre2_code_free(code_);
}

Regex::Outcome Regex::Match(std::string_view subject) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code_, nullptr), pcre2_match_data_free);
    if (!data) return Outcome::Failed;
    // A default string_view has a null data pointer; a literal empty string gives PCRE2 a valid
    // pointer for the zero-length subject.
    const char* text = subject.data() != nullptr ? subject.data() : "";
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text), subject.size(), 0, 0, data.get(), context_);
    if (rc >= 0) return Outcome::Match;
    // Any negative result other than no-match counts as Failed, including hitting kMatchLimit or
    // kDepthLimit.
    return rc == PCRE2_ERROR_NOMATCH ? Outcome::NoMatch : Outcome::Failed;
}

}  // namespace sx::base
