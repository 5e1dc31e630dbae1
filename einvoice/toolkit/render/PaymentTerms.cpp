/*
 * Turns each payment term of an invoice into one German text. PaymentTermSentences splits a term's
 * description into lines. Each line goes through CodedLine, which rewrites lines starting with
 * #SKONTO# or #VERZUG# into a sentence via RateSentence and keeps all other lines as they are. It
 * then adds the due date, puts a partial amount in front and appends the structured discount and
 * penalty. RateSentence fills in a missing amount with PercentOf, which computes exactly on
 * decimal digits and falls back to doubles when a number has more than 17 significant digits.
 */
#include "render/PaymentTerms.h"

#include "PlainText.h"
#include "base/TextForms.h"
#include "render/InvoiceView.h"

#include <chrono>
#include <cmath>
#include <optional>

namespace sx::render {

using namespace sx::model;

namespace {

// Strips spaces, tabs and carriage returns, so lines of a CRLF description compare cleanly;
// newlines are left alone because callers split on them first.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The trimmed text is kept even when it is no decimal, so callers can still test it. A leading '+'
// is skipped because from_chars does not accept it.
Decimal Number(std::string_view text) {
    Decimal d;
    d.text = std::string(Trim(text));
    if (!sx::base::IsDecimal(d.text)) return d;
    const char* first = d.text.data() + (d.text[0] == '+' ? 1 : 0);
    std::from_chars(first, d.text.data() + d.text.size(), d.value);
    return d;
}

// "2024-03-07" plus `days`, as "14.03.2024"; empty when either is unusable.
std::string DatePlusDays(const std::string& iso, const Decimal& days) {
    // Accepts only whole, non-negative day counts up to 100000, which keeps the sum within the
    // chrono calendar's range.
    if (!sx::base::IsIsoDate(iso) || !days.present() || days.value < 0 || days.value > 100000 ||
        days.value != std::floor(days.value))
        return {};
    int y = 0;
    unsigned m = 0, d = 0;
    std::from_chars(iso.data(), iso.data() + 4, y);
    std::from_chars(iso.data() + 5, iso.data() + 7, m);
    std::from_chars(iso.data() + 8, iso.data() + 10, d);
    using namespace std::chrono;
    // Going through sys_days carries days across month and year ends, so "2024-02-28" plus 2 gives
    // "01.03.2024".
    const year_month_day date{sys_days{year{y} / month{m} / day{d}} + std::chrono::days{static_cast<int>(days.value)}};
    char out[11];
    const auto two = [](char* at, unsigned v) {
        at[0] = static_cast<char>('0' + v / 10);
        at[1] = static_cast<char>('0' + v % 10);
    };
    two(out, static_cast<unsigned>(date.day()));
    out[2] = '.';
    two(out + 3, static_cast<unsigned>(date.month()));
    out[5] = '.';
    const int year = static_cast<int>(date.year());
    // The year is written as two two-digit halves, so 2024 gives "20" and then "24".
    two(out + 6, static_cast<unsigned>(year / 100 % 100));
    two(out + 8, static_cast<unsigned>(year % 100));
    return std::string(out, 10);
}

std::string Days(const Decimal& days) {
    // Whole counts keep their text, and decimal counts go through GermanNumber ("1.5" gives "1,50
    // Tagen"). Only the exact text "1" is singular.
    const std::string n = days.text.find('.') == std::string::npos ? days.text : GermanNumber(days);
    return n + (days.text == "1" ? " Tag" : " Tagen");
}

// A plain decimal ("-12.345") as its digits without the point and the number
// of digits after it; nothing when it has more digits than fit exactly.
struct Scaled {
    unsigned __int128 digits = 0;
    int scale = 0;
    bool negative = false;
};
std::optional<Scaled> ScaledOf(std::string_view t) {
    Scaled s;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        s.negative = t[0] == '-';
        t.remove_prefix(1);
    }
    int significant = 0;
    bool point = false;
    for (char c : t) {
        if (c == '.') {
            point = true;
            continue;
        }
        // Leading zeros are not significant, so "0.02580" counts 4.
        if (s.digits != 0 || c != '0') ++significant;
        // With at most 17 significant digits per factor, a product stays below 10^34 and fits in
        // 128 bits.
        if (significant > 17) return std::nullopt;
        s.digits = s.digits * 10 + static_cast<unsigned>(c - '0');
        if (point) ++s.scale;
    }
    return s;
}

// base × percent / 100, rounded half away from zero to cents, computed
// exactly from the decimal texts (10.10 × 5 % is 0.51, not 0.50).
Decimal PercentOf(const Decimal& base, const Decimal& percent) {
    Decimal d;
    if (!base.present() || !percent.present() || !sx::base::IsDecimal(base.text) || !sx::base::IsDecimal(percent.text))
        return d;
    const auto b = ScaledOf(base.text);
    const auto p = ScaledOf(percent.text);
    if (!b || !p) {
        // Double fallback: rounds base × percent to a whole number, which is cents after dividing
        // by 100.
        d.value = std::round(base.value * percent.value) / 100.0;
        d.text = plain::Fixed(d.value, 2);
        return d;
    }
    // product has scale b.scale + p.scale; cents = product / 10^(scale) (the
    // division by 100 of the percent and the multiplication by 100 of the
    // cents cancel).
    unsigned __int128 product = b->digits * p->digits;
    unsigned __int128 divisor = 1;
    for (int i = 0; i < b->scale + p->scale; ++i) divisor *= 10;
    // Worked example: 10.10 × 5 gives digits 1010 (scale 2) times 5 (scale 0), so product 5050 and
    // divisor 100. Cents are 50 with remainder 50, and 50 × 2 ≥ 100 raises them to 51, giving
    // "0.51".
    unsigned __int128 cents = product / divisor;
    // The rounding works on the magnitude and the sign is applied afterwards, so halves round away
    // from zero.
    if ((product % divisor) * 2 >= divisor) ++cents;
    // A zero result carries no sign, which avoids "-0.00".
    const bool negative = (b->negative != p->negative) && cents != 0;
    std::string digits;
    // Pads to at least three digits, so 5 cents gives "005" and then "0.05".
    for (unsigned __int128 c = cents; c != 0 || digits.size() < 3; c /= 10)
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(c % 10)));
    d.text = (negative ? "-" : "") + digits.substr(0, digits.size() - 2) + "." + digits.substr(digits.size() - 2);
    d.value = plain::ParseDouble(d.text).value_or(0.0);
    return d;
}

// The discount (Skonto) or penalty in words.
std::string RateSentence(bool discount, const Decimal& percent, const Decimal& days, const Decimal& base,
                         const Decimal& amount, const std::string& from, const Invoice& inv) {
    const std::string currency = inv.currency.empty() ? "" : " " + inv.currency;
    std::string s;
    if (percent.present()) s = GermanNumber(percent) + " % ";
    s += discount ? "Skonto" : "Verzugszuschlag";
    // A discount reads "innerhalb von" and also gets its end date; a penalty reads "nach". The end
    // date counts from the basis date, or from the issue date when there is none, but "ab" is
    // written only for an explicit basis date.
    if (days.present()) {
        s += discount ? " bei Zahlung innerhalb von " + Days(days) : " bei Zahlung nach " + Days(days);
        const std::string start = from.empty() ? inv.issueDate : from;
        const std::string until = DatePlusDays(start, days);
        if (!from.empty()) s += " ab " + GermanDate(from);
        if (!until.empty() && discount) s += " (bis " + until + ")";
    } else if (!from.empty()) {
        s += " ab " + GermanDate(from);
    }
    // A given amount wins. Otherwise PercentOf computes one, and it stays empty when the base or
    // the percent is missing.
    const Decimal value = amount.present() ? amount : PercentOf(base, percent);
    if (value.present()) s += ": " + GermanAmount(value) + currency;
    if (base.present()) s += (value.present() ? " auf " : " auf den Betrag von ") + GermanAmount(base) + currency;
    return s;
}

// One line of an XRechnung term: "#SKONTO#TAGE=7#PROZENT=2.00#BASISBETRAG=100.00#"
// in words; other lines as they stand.
std::string CodedLine(std::string_view line, const Invoice& inv) {
    line = Trim(line);
    // rfind at position 0 is a prefix test. Both prefixes are 8 characters long, hence substr(8).
    const bool discount = line.rfind("#SKONTO#", 0) == 0;
    if (!discount && line.rfind("#VERZUG#", 0) != 0) return std::string(line);
    Decimal days, percent, base;
    std::string_view rest = line.substr(8);
    // '#'-separated KEY=VALUE parts, where a repeated key keeps its last value and empty parts are
    // skipped. An unknown key or a bare word returns the line untouched, so no text is lost.
    while (!rest.empty()) {
        const size_t end = rest.find('#');
        const std::string_view part = rest.substr(0, end);
        const size_t eq = part.find('=');
        if (eq != std::string_view::npos) {
            const std::string_view key = part.substr(0, eq), value = part.substr(eq + 1);
            if (key == "TAGE") days = Number(value);
            else if (key == "PROZENT") percent = Number(value);
            else if (key == "BASISBETRAG") base = Number(value);
            else return std::string(line);
        } else if (!Trim(part).empty()) {
            return std::string(line);
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    // Worked example with issue date 2024-03-07 and currency EUR:
    // "#SKONTO#TAGE=7#PROZENT=2.00#BASISBETRAG=100.00#" gives "2,00 % Skonto bei Zahlung innerhalb
    // von 7 Tagen (bis 14.03.2024): 2,00 EUR auf 100,00 EUR".
    if (!days.present() || !percent.present() || !sx::base::IsDecimal(days.text) || !sx::base::IsDecimal(percent.text))
        return std::string(line);
    return RateSentence(discount, percent, days, base, {}, {}, inv);
}

// True only for a whole word at the end, ignoring trailing spaces and colons: "Zahlbar bis:"
// matches, "Abis" does not.
bool EndsWithWord(std::string_view text, std::string_view word) {
    text = Trim(text);
    while (!text.empty() && (text.back() == ':' || text.back() == ' ')) text.remove_suffix(1);
    return text.size() >= word.size() && text.substr(text.size() - word.size()) == word &&
           (text.size() == word.size() || text[text.size() - word.size() - 1] == ' ');
}

}  // namespace

std::vector<std::string> PaymentTermSentences(const Invoice& inv) {
    std::vector<std::string> out;
    const std::string currency = inv.currency.empty() ? "" : " " + inv.currency;
    for (const PaymentTerm& t : inv.terms) {
        std::string text;
        std::string_view rest = t.description;
        // Blank lines trim to nothing in CodedLine and are dropped.
        while (!rest.empty()) {
            const size_t end = rest.find('\n');
            const std::string line = CodedLine(rest.substr(0, end), inv);
            if (!line.empty()) text += (text.empty() ? "" : "\n") + line;
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
        if (!t.dueDate.empty()) {
            const std::string due = GermanDate(t.dueDate);
            // "Zahlbar mit 2 % Skonto bis" ends in its date.
            if (EndsWithWord(text, "bis") || EndsWithWord(text, "zum") || EndsWithWord(text, "am")) {
                while (!text.empty() && (text.back() == ' ' || text.back() == ':')) text.pop_back();
                // Example: "Zahlbar bis:" with due date 2024-03-07 becomes "Zahlbar bis
                // 07.03.2024".
                text += " " + due;
            } else {
                text += (text.empty() ? "Fällig am " : " – fällig am ") + due;
            }
        }
        // The partial amount leads, followed by the rest after a colon.
        if (t.partialAmount.present())
            text = "Teilbetrag " + GermanAmount(t.partialAmount) + currency + (text.empty() ? "" : ": " + text);
        for (const auto* rate : {&t.discount, &t.penalty}) {
            if (!rate->present()) continue;
            // The discount comes before the penalty; comparing the address tells which one is
            // being written.
            const std::string s = RateSentence(rate == &t.discount, rate->percent, rate->days, rate->base, rate->amount,
                                               rate->basisDate, inv);
            text += (text.empty() ? "" : " – ") + s;
        }
        // A term that yields no text at all adds no entry, so the result can be shorter than the
        // list of terms.
        if (!text.empty()) out.push_back(std::move(text));
    }
    return out;
}

}  // namespace sx::render
