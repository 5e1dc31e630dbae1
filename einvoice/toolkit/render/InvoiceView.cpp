#include "render/InvoiceView.h"
#include "PlainText.h"

#include "render/CodeNames.h"
#include "render/PaymentTerms.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace sx::render {

using namespace sx::model;

namespace {

// "1234567" -> "1.234.567"
std::string GroupThousands(std::string_view whole) {
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += '.';
        grouped += whole[i];
    }
    return grouped;
}

// A number of more characters is no sensible invoice value; it is cut.
constexpr size_t kMaxNumberChars = 40;

size_t Characters(std::string_view text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Words filled into lines as wide as the longest word, at least `minWidth`
// characters: for narrow columns that never wrap by themselves (a unit
// name, a price base), so that the column keeps its width and the rest of
// the table its room.
std::string WordsInLines(std::string_view text, size_t minWidth) {
    std::vector<std::string_view> words;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find_first_of(" \t\r\n", start), text.size());
        if (end > start) words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    size_t width = minWidth;
    for (const auto& w : words) width = std::max(width, Characters(w));
    std::string out;
    size_t used = 0;
    for (const auto& w : words) {
        const size_t n = Characters(w);
        if (used > 0 && used + 1 + n <= width) {
            out += ' ';
            used += 1;
        } else if (used > 0) {
            out += '\n';
            used = 0;
        }
        out += w;
        used += n;
    }
    return out;
}

// The longest line id that its column holds; a longer one stands whole on a
// line of its own in the item's cell instead.
constexpr size_t kIdColumnChars = 8;

// A line id fits its narrow column when it takes one line there, and holds
// more than single characters between spaces: text extraction cannot tell
// "1 1" in a column of its own from "11", and takes the lines of a wrapped
// id for lines of the item's text beside it.
bool IdFitsColumn(const std::string& id) {
    if (Characters(id) > kIdColumnChars || id.find_first_of("\t\r\n") != std::string::npos) return false;
    bool longerWord = false;
    size_t words = 0;
    for (size_t start = 0; start < id.size();) {
        const size_t end = std::min(id.find(' ', start), id.size());
        if (end > start) ++words;
        if (end > start + 1) longerWord = true;
        start = end + 1;
    }
    return words <= 1 || longerWord;
}

std::string Percent(const Decimal& d) { return d.present() ? GermanNumber(d) + " %" : ""; }

std::string Join(std::initializer_list<std::string> parts, const char* separator) {
    std::string out;
    for (const auto& p : parts) {
        if (p.empty()) continue;
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

// An identifier with its scheme and the scheme's name:
// "4000001123452 (0088 – GLN (GS1 Global Location Number))".
std::string IdentifierText(const Identifier& id, std::string_view list = codes::kScheme) {
    if (!id.present()) return "";
    if (id.scheme.empty()) return id.value;
    const std::string& name = CodeName(list, id.scheme);
    return id.value + " (" + id.scheme + (name.empty() ? "" : " – " + name) + ")";
}

// Several identifiers of one kind, each as above, separated by commas.
std::string IdentifiersText(const std::vector<Identifier>& ids, std::string_view list) {
    std::string text;
    for (const Identifier& id : ids) text += (text.empty() ? "" : ", ") + IdentifierText(id, list);
    return text;
}

// The amount as its effect on the sum: one sign, a minus sign for what is
// taken off. `negate`: the amount is taken off (an allowance, a payment).
std::string Effect(const Decimal& d, bool negate) {
    if (!d.present()) return "";
    std::string shown = GermanAmount(d);
    bool negative = !shown.empty() && shown[0] == '-';
    if (negative) shown.erase(0, 1);
    if (shown.find_first_not_of("0.,") == std::string::npos) return shown;  // zero has no sign
    if (negate) negative = !negative;
    return negative ? "−\u00A0" + shown : shown;  // the sign never apart from its number
}

// A total row worth a line: present and not zero.
std::string NonZero(const std::string& shown) {
    return shown.find_first_of("123456789") == std::string::npos ? "" : shown;
}

Object AddressView(const Address& a) {
    const std::string& country = CodeName(codes::kCountry, a.country);
    return {{"line1", a.line1},
            {"line2", a.line2},
            {"line3", a.line3},
            {"city", Join({a.postcode, a.city}, " ")},
            {"subdivision", a.subdivision},
            {"country", country.empty() ? a.country : country},
            {"countryCode", a.country},
            {"oneLine", Join({a.line1, a.line2, a.line3, Join({a.postcode, a.city}, " "), a.subdivision,
                              country.empty() ? a.country : country},
                             ", ")}};
}

Object PartyView(const Party& p) {
    Object o = {{"name", p.name},
                {"tradingName", p.tradingName == p.name ? "" : p.tradingName},
                {"legalInfo", p.legalInfo},
                {"address", Value::Of(AddressView(p.address))},
                {"contactName", p.contact.name},
                {"phone", p.contact.phone},
                {"email", p.contact.email},
                {"legalId", IdentifierText(p.legalId)},
                {"electronicAddress", IdentifierText(p.electronicAddress, codes::kAddressScheme)}};
    std::string ids;
    for (const auto& id : p.ids) ids += (ids.empty() ? "" : ", ") + IdentifierText(id);
    o["ids"] = ids;
    std::string vat, tax;
    for (const auto& reg : p.taxRegistrations) {
        std::string& into = reg.scheme == "VA" ? vat : tax;
        if (!reg.id.empty()) into += (into.empty() ? "" : ", ") + reg.id;
    }
    o["vatId"] = vat;
    o["taxNumber"] = tax;
    // The sender line above the address field (DIN 5008): name, street, place.
    o["senderLine"] = Join({p.name, p.address.line1, Join({p.address.postcode, p.address.city}, " ")}, " · ");
    o["present"] = p.present() ? "1" : "";
    return o;
}

std::string ReasonText(const AllowanceCharge& ac) {
    const std::string coded = CodeWithName(ac.charge ? codes::kChargeReason : codes::kAllowanceReason, ac.reasonCode);
    if (ac.reason.empty()) return coded;
    if (coded.empty()) return ac.reason;
    return ac.reason + " – " + coded;
}

std::string VatText(const std::string& category, const Decimal& rate) {
    return Join({CodeWithName(codes::kVatCategory, category), Percent(rate)}, " ");
}

Object AllowanceChargeView(const AllowanceCharge& ac, const std::string& currency) {
    return {{"kind", ac.charge ? "Zuschlag" : "Nachlass"},
            {"reason", ReasonText(ac)},
            {"amount", Effect(ac.amount, !ac.charge)},
            {"base", ac.base.present() ? GermanAmount(ac.base) + " " + currency : ""},
            {"percent", Percent(ac.percent)},
            {"vat", VatText(ac.vatCategory, ac.vatRate)}};
}

// A BIC has 8 or 11 letters and digits, letters 5 and 6 a country.
bool BicForm(const std::string& s) {
    if (s.size() != 8 && s.size() != 11) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool letter = c >= 'A' && c <= 'Z', digit = c >= '0' && c <= '9';
        if (i < 6 ? !letter : !(letter || digit)) return false;
    }
    return true;
}

Object PaymentMeansView(const PaymentMeans& p) {
    const std::string& name = CodeName(codes::kPaymentMeans, p.typeCode);
    std::string kind = name.empty() ? p.typeCode : name;
    if (!p.text.empty() && p.text != name) kind = Join({kind, p.text}, " – ");
    if (!name.empty()) kind += " (" + p.typeCode + ")";
    // Labelled as the summary decides: an IBAN only when it is one.
    std::string accountLabel = "IBAN";
    if (!p.accountIsIban) accountLabel = p.accountScheme.empty() ? "Konto" : "Konto (" + p.accountScheme + ")";
    return Object{{"kind", kind},
                  {"accountLabel", accountLabel},
                  {"iban", p.iban},
                  {"accountName", p.accountName},
                  {"bicLabel", p.bic.empty() || BicForm(p.bic) ? "BIC" : "Zahlungsdienstleister"},
                  {"bic", p.bic},
                  {"remittance", p.remittance},
                  {"card", p.cardNumber.empty() ? "" : Join({p.cardNumber, p.cardHolder}, ", ")},
                  {"mandate", p.mandateId},
                  {"debitedAccount", p.debitedAccount}};
}

// The name of the item that stands for the items left out while the view was
// built; no template can name it. The limits below turn it into the closing item.
const std::string kOmitted = "\x01omitted";

// The lists of the view, in the order in which they share the rows a
// rendering shows: the small, essential ones first. Items past those rows are
// not even built (an invoice may hold hundreds of thousands), only counted.
const char* const kListOrder[] = {
    "vat",   "paymentMeans", "allowancesCharges", "thirdPartyPayments", "precedingInvoices",
    "notes", "lines",        "attachments"};

template <class View>
List Items(size_t count, size_t& rowsLeft, View view) {
    List out;
    size_t i = 0;
    for (; i < count && rowsLeft > 0; ++i) {
        --rowsLeft;
        out.push_back(view(i));
    }
    if (i < count) {
        // The next item's names, empty: the closing item needs them.
        Object omitted = view(i);
        for (auto& entry : omitted) entry.second = Value();
        omitted[kOmitted] = plain::Digits(count - i);
        out.push_back(std::move(omitted));
    }
    return out;
}

// Cuts the view to the limits. Values outside lists (the invoice's head,
// parties, totals) keep everything up to their own limit; lists share one
// budget of characters and rows, spent on the small, essential lists first.
// A cut text ends in the cut mark; a cut list ends in an item that says how
// many items are left out.
class Fitter {
public:
    explicit Fitter(const ViewLimits& limits) : limits_(limits) {}

    void Fit(Object& view) {
        FitValues(view, nullptr);
        std::set<std::string> done;
        for (const char* key : kListOrder) {
            auto it = view.find(key);
            if (it != view.end() && it->second.list) FitList(*it->second.list, key);
            done.insert(key);
        }
        for (auto& [key, value] : view) {
            if (value.list && !done.count(key)) FitList(*value.list, key);
        }
    }

private:
    // A line break costs as much as a full line of characters.
    static constexpr size_t kLineBreakCost = 100;

    static bool LongText(const std::string& key) {
        static const std::set<std::string> keys = {"text", "note", "description", "paymentTerms"};
        return keys.count(key) > 0;
    }

    // The text within `budget`, or its beginning and the cut mark; `spent`
    // gets what the kept text costs.
    static std::string Cut(const std::string& text, size_t budget, size_t& spent) {
        spent = 0;
        for (size_t i = 0; i < text.size();) {
            const auto lead = static_cast<unsigned char>(text[i]);
            size_t next = i + 1;
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
            const size_t cost = lead == '\n' ? kLineBreakCost : 1;
            if (spent + cost > budget) return text.substr(0, i) + kCutMark;
            spent += cost;
            i = next;
        }
        return text;
    }

    // Every text value of the object (and of the objects inside it) within
    // its own limit and, inside lists, within what the lists have left.
    void FitValues(Object& object, size_t* listBudgetSpent) {
        for (auto& [key, value] : object) {
            if (value.object) FitValues(*value.object, listBudgetSpent);
            if (value.list) {
                if (listBudgetSpent != nullptr) FitList(*value.list, key);
                continue;
            }
            if (value.text.empty()) continue;
            size_t budget = LongText(key) ? limits_.longFieldChars : limits_.fieldChars;
            if (listBudgetSpent != nullptr) budget = std::min(budget, limits_.listChars - *listBudgetSpent);
            size_t spent = 0;
            value.text = Cut(value.text, budget, spent);
            if (listBudgetSpent != nullptr) *listBudgetSpent += spent;
        }
    }

    void FitList(List& list, const std::string& key) {
        static const std::map<std::string, std::string> mainKeys = {{"lines", "name"},
                                                                    {"notes", "text"},
                                                                    {"vat", "category"},
                                                                    {"allowancesCharges", "reason"},
                                                                    {"paymentMeans", "kind"},
                                                                    {"attachments", "description"},
                                                                    {"thirdPartyPayments", "description"},
                                                                    {"precedingInvoices", "id"},
                                                                    {"attributes", "name"}};
        // The closing item has every name the items have, empty, so that the
        // template finds nothing of the outer levels in it.
        Object closing;
        size_t omitted = 0;
        if (!list.empty() && list.back().count(kOmitted) > 0) {
            closing = std::move(list.back());
            omitted = plain::ParseInt<size_t>(closing.at(kOmitted).text).value_or(0);
            closing.erase(kOmitted);
            list.pop_back();
        }
        size_t kept = 0;
        for (; kept < list.size(); ++kept) {
            if (rows_ >= limits_.listRows || listChars_ >= limits_.listChars) break;
            ++rows_;
            FitValues(list[kept], &listChars_);
        }
        const size_t left = list.size() - kept + omitted;
        if (left == 0) return;
        if (!list.empty()) {
            for (const auto& entry : list.front()) closing[entry.first] = Value();
        }
        const auto main = mainKeys.find(key);
        const std::string mainKey = main != mainKeys.end() ? main->second
                                    : closing.empty()      ? "text"
                                                           : closing.begin()->first;
        closing[mainKey] = std::string(kCutMark) + " – " + GroupThousands(plain::Digits(left)) +
                           (left == 1 ? " weiterer Eintrag" : " weitere Einträge") + " nicht dargestellt";
        list.resize(kept);
        list.push_back(std::move(closing));
    }

    const ViewLimits limits_;
    size_t rows_ = 0;
    size_t listChars_ = 0;
};

// A line and its sub-lines (XRechnung extension), in the order of the table.
void Flatten(const std::vector<Line>& lines, size_t depth, std::vector<std::pair<const Line*, size_t>>& out) {
    for (const Line& l : lines) {
        out.emplace_back(&l, depth);
        if (depth < 20) Flatten(l.subLines, depth + 1, out);
    }
}

// One line of the lines table; its own lists take from the same rows, in the
// order of their names, as the limits below walk them.
Object LineView(const Line& l, size_t depth, const std::string& currency, size_t& rows) {
    const std::string& unit = CodeName(codes::kUnit, l.unit);
    const std::string& baseUnit = CodeName(codes::kUnit, l.priceBaseUnit);
    const std::string& origin = CodeName(codes::kCountry, l.originCountry);
    const bool idInColumn = IdFitsColumn(l.id);
    Object line = {
        {"id", idInColumn ? l.id : ""},
        {"longId", idInColumn ? "" : l.id},
        {"sub", depth > 0 ? "1" : ""},
        {"name", l.itemName},
        {"description", l.itemDescription},
        {"note", l.note},
        {"sellerItemId", l.sellerItemId},
        {"buyerItemId", l.buyerItemId},
        {"standardItemId", IdentifierText(l.standardItemId)},
        {"classification", IdentifiersText(l.classifications, codes::kItemClass)},
        {"objectId", IdentifierText(l.objectId, codes::kReferenceType)},
        {"accountingRef", l.accountingRef},
        {"quantity", GermanNumber(l.quantity)},
        {"unit", WordsInLines(unit.empty() ? l.unit : unit, 6)},
        {"netPrice", GermanNumber(l.netPrice)},
        {"priceBase", l.priceBaseQuantity.present() && (l.priceBaseQuantity.value != 1.0 || l.priceBaseUnit != l.unit)
                          ? WordsInLines("je " + GermanNumber(l.priceBaseQuantity) + " " +
                                             (baseUnit.empty() ? l.priceBaseUnit : baseUnit),
                                         12)
                          : ""},
        {"grossPrice", l.grossPrice.present() ? GermanNumber(l.grossPrice) : ""},
        {"netAmount", GermanAmount(l.netAmount)},
        {"vatRate", l.vatRate.present() ? Percent(l.vatRate) : l.vatCategory},
        {"vatCategory",
         l.vatCategory.empty() || l.vatCategory == "S" ? "" : CodeWithName(codes::kVatCategory, l.vatCategory)},
        {"period", l.period.present() ? Join({GermanDate(l.period.start), GermanDate(l.period.end)}, " – ") : ""},
        {"orderLineRef", l.orderLineRef},
        {"originCountry", origin.empty() ? l.originCountry : origin}};
    line["allowancesCharges"] = Value::Of(Items(l.allowancesCharges.size(), rows, [&](size_t i) {
        return AllowanceChargeView(l.allowancesCharges[i], currency);
    }));
    line["priceAdjustments"] = Value::Of(Items(l.priceAdjustments.size(), rows, [&](size_t i) {
        const PriceAdjustment& a = l.priceAdjustments[i];
        return Object{{"kind", a.charge ? "Zuschlag" : "Rabatt"}, {"amount", GermanNumber(a.amount)}};
    }));
    line["attributes"] = Value::Of(Items(l.attributes.size(), rows, [&](size_t i) {
        return Object{{"name", l.attributes[i].name}, {"value", l.attributes[i].value}};
    }));
    return line;
}

}  // namespace

std::string GermanAmount(const Decimal& d) {
    if (!d.present()) return "";
    // Two decimals, rounded half away from zero from the decimal text the
    // invoice carries; a value that is no plain decimal goes through its
    // binary value. Never through the C locale.
    std::string_view t = d.text;
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    const size_t dot = t.find('.');
    std::string whole(t.substr(0, dot));
    std::string fraction = dot == std::string_view::npos ? "" : std::string(t.substr(dot + 1));
    const auto digits = [](std::string_view s) { return s.find_first_not_of("0123456789") == std::string_view::npos; };
    if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction) || whole.size() > kMaxNumberChars) {
        const std::string fixed = plain::Fixed(std::fabs(d.value), 2);
        negative = d.value < 0;
        const size_t point = fixed.find('.');
        if (point == std::string::npos) return d.text;
        whole = fixed.substr(0, point);
        fraction = fixed.substr(point + 1);
    }
    if (whole.empty()) whole = "0";
    const bool up = fraction.size() > 2 && fraction[2] >= '5';
    fraction.resize(2, '0');
    fraction.resize(2);
    std::string number = whole + fraction;  // in cents
    if (up) {
        size_t i = number.size();
        while (i > 0 && number[i - 1] == '9') number[--i] = '0';
        if (i == 0) number.insert(number.begin(), '1');
        else ++number[i - 1];
    }
    whole = number.substr(0, number.size() - 2);
    fraction = number.substr(number.size() - 2);
    const size_t nonZero = whole.find_first_not_of('0');
    whole = nonZero == std::string::npos ? "0" : whole.substr(nonZero);
    if (whole == "0" && fraction == "00") negative = false;
    return (negative ? "-" : "") + GroupThousands(whole) + "," + fraction;
}

std::string GermanNumber(const Decimal& d) {
    if (!d.present()) return "";
    std::string_view t = d.text;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    const size_t dot = t.find('.');
    std::string_view whole = t.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view() : t.substr(dot + 1);
    const auto digits = [](std::string_view s) { return s.find_first_not_of("0123456789") == std::string_view::npos; };
    // What is not a plain decimal is shown as it stands.
    if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction)) return d.text;
    while (whole.size() > 1 && whole[0] == '0') whole.remove_prefix(1);
    while (fraction.size() > 2 && fraction.back() == '0') fraction.remove_suffix(1);
    std::string decimals(fraction);
    decimals.resize(std::max<size_t>(decimals.size(), 2), '0');
    if (whole.find_first_not_of('0') == std::string_view::npos && decimals.find_first_not_of('0') == std::string::npos)
        negative = false;
    std::string out = (negative ? "-" : "") + GroupThousands(whole.empty() ? "0" : whole) + "," + decimals;
    // Numbers stay on one line: one of absurd length is cut, visibly.
    if (out.size() > kMaxNumberChars) out = out.substr(0, kMaxNumberChars) + kCutMark;
    return out;
}

std::string GermanDate(const std::string& iso) {
    if (iso.size() == 10 && iso[4] == '-' && iso[7] == '-')
        return iso.substr(8, 2) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4);
    return iso;
}

std::string DocumentTypeName(const std::string& code) {
    static const std::map<std::string, std::string> names = {{"380", "Rechnung"},
                                                             {"381", "Gutschrift"},
                                                             {"383", "Belastungsanzeige"},
                                                             {"384", "Korrigierte Rechnung"},
                                                             {"386", "Vorauszahlungsrechnung"},
                                                             {"389", "Gutschrift (Selbstfakturierung)"},
                                                             {"326", "Teilrechnung"},
                                                             {"261", "Gutschrift"},
                                                             {"262", "Gutschrift"},
                                                             {"396", "Gutschrift"},
                                                             {"751", "Rechnungsinformation"},
                                                             {"875", "Teilrechnung (Bau)"},
                                                             {"876", "Teilschlussrechnung (Bau)"},
                                                             {"877", "Schlussrechnung (Bau)"},
                                                             {"82", "Rechnung über Messdienstleistungen"},
                                                             {"71", "Teilrechnung"}};
    const auto it = names.find(code);
    if (it != names.end()) return it->second;
    return code.empty() ? "Rechnung" : "Rechnung (Art " + code + ")";
}

Object BuildView(const Invoice& inv, const ViewLimits& limits) {
    const std::string currency = inv.currency;
    Object v;
    v["documentType"] = DocumentTypeName(inv.typeCode);
    v["documentTypeCode"] = CodeWithName(codes::kDocumentType, inv.typeCode);
    v["number"] = inv.number;
    v["issueDate"] = GermanDate(inv.issueDate);
    v["dueDate"] = GermanDate(inv.dueDate);
    v["taxPointDate"] = GermanDate(inv.taxPointDate);
    v["taxPointCode"] = CodeWithName(codes::kTaxPointDate, inv.taxPointCode);
    v["currency"] = currency;
    v["currencyName"] = CodeWithName(codes::kCurrency, currency);
    v["taxCurrency"] = inv.taxCurrency;
    v["taxCurrencyName"] = CodeWithName(codes::kCurrency, inv.taxCurrency);
    v["period"] = inv.period.present() ? Join({GermanDate(inv.period.start), GermanDate(inv.period.end)}, " – ") : "";
    v["buyerReference"] = inv.buyerReference;
    v["orderRef"] = inv.orderRef;
    v["salesOrderRef"] = inv.salesOrderRef;
    v["contractRef"] = inv.contractRef;
    v["projectRef"] = inv.projectRef;
    v["tenderRef"] = inv.tenderRef;
    v["despatchAdviceRef"] = inv.despatchAdviceRef;
    v["receivingAdviceRef"] = inv.receivingAdviceRef;
    v["invoicedObjectRef"] = IdentifiersText(inv.invoicedObjectRefs, codes::kReferenceType);
    v["accountingRef"] = inv.accountingRef;
    v["specificationId"] = inv.specificationId;
    v["businessProcess"] = inv.businessProcess;
    v["seller"] = Value::Of(PartyView(inv.seller));
    v["buyer"] = Value::Of(PartyView(inv.buyer));
    v["payee"] = Value::Of(PartyView(inv.payee));
    v["taxRepresentative"] = Value::Of(PartyView(inv.taxRepresentative));
    v["hasPayee"] = inv.payee.present() ? "1" : "";
    v["hasTaxRepresentative"] = inv.taxRepresentative.present() ? "1" : "";
    if (inv.delivery.present()) {
        // The place (BT-70, BT-71, BG-15), when given, has a line of its own;
        // the date alone stands in the header.
        const bool place =
            !inv.delivery.partyName.empty() || inv.delivery.locationId.present() || inv.delivery.address.present();
        Object address = AddressView(inv.delivery.address);
        v["delivery"] = Value::Of(Object{{"place", place ? "1" : ""},
                                         {"name", inv.delivery.partyName},
                                         {"location", IdentifierText(inv.delivery.locationId)},
                                         {"date", GermanDate(inv.delivery.date)},
                                         {"where", Join({inv.delivery.partyName, address["oneLine"].text}, ", ")},
                                         {"address", Value::Of(std::move(address))}});
    }
    const Totals& t = inv.totals;
    // Totals the invoice states as zero have no row; one small line names them.
    std::string zero;
    for (const auto& [amount, name] :
         {std::pair{&t.allowanceTotal, "Nachlässe"}, std::pair{&t.chargeTotal, "Zuschläge"},
          std::pair{&t.prepaid, "Vorauszahlungen"}, std::pair{&t.rounding, "Rundung"}}) {
        if (amount->present() && NonZero(GermanAmount(*amount)).empty())
            zero += (zero.empty() ? "" : ", ") + std::string(name);
    }
    v["totals"] =
        Value::Of(Object{{"zero", zero},
                         {"lineTotal", GermanAmount(t.lineTotal)},
                         {"allowanceTotal", NonZero(Effect(t.allowanceTotal, true))},
                         {"chargeTotal", NonZero(Effect(t.chargeTotal, false))},
                         {"taxExclusive", GermanAmount(t.taxExclusive)},
                         {"taxTotal", GermanAmount(t.taxTotal)},
                         {"taxTotalAccounting", t.taxTotalAccounting.present() ? GermanAmount(t.taxTotalAccounting) +
                                                                                     " " + t.taxTotalAccounting.currency
                                                                               : ""},
                         {"taxInclusive", GermanAmount(t.taxInclusive)},
                         {"prepaid", NonZero(Effect(t.prepaid, true))},
                         {"rounding", NonZero(Effect(t.rounding, false))},
                         {"payable", GermanAmount(t.payable)}});
    std::string terms;
    for (const std::string& sentence : PaymentTermSentences(inv)) terms += (terms.empty() ? "" : "\n") + sentence;
    v["paymentTerms"] = inv.terms.empty() ? inv.paymentTerms : terms;
    v["creditorId"] = inv.creditorId;
    v["hasPayment"] =
        !inv.paymentMeans.empty() || !v["paymentTerms"].text.empty() || !inv.creditorId.empty() || inv.payee.present()
            ? "1"
            : "";
    // Lists in the order of kListOrder, within the rows a rendering shows.
    size_t rows = limits.listRows;
    v["vat"] = Value::Of(Items(inv.vat.size(), rows, [&](size_t i) {
        const VatBreakdown& b = inv.vat[i];
        return Object{
            {"category", CodeWithName(codes::kVatCategory, b.category)},
            {"rate", Percent(b.rate)},
            {"taxable", GermanAmount(b.taxable)},
            {"tax", GermanAmount(b.tax)},
            {"exemption", Join({b.exemptionReason, CodeWithName(codes::kExemption, b.exemptionCode)}, " – ")}};
    }));
    v["paymentMeans"] = Value::Of(
        Items(inv.paymentMeans.size(), rows, [&](size_t i) { return PaymentMeansView(inv.paymentMeans[i]); }));
    // Logistics service charges are charges too, only held apart by the syntax.
    const size_t allowances = inv.allowancesCharges.size();
    v["allowancesCharges"] = Value::Of(Items(allowances + inv.logisticsCharges.size(), rows, [&](size_t i) {
        if (i < allowances) return AllowanceChargeView(inv.allowancesCharges[i], currency);
        Object logistics = AllowanceChargeView(inv.logisticsCharges[i - allowances], currency);
        if (logistics["reason"].text.empty()) logistics["reason"] = "Logistikleistung";
        return logistics;
    }));
    v["thirdPartyPayments"] = Value::Of(Items(inv.thirdPartyPayments.size(), rows, [&](size_t i) {
        const ThirdPartyPayment& p = inv.thirdPartyPayments[i];
        return Object{{"description", Join({p.description, p.type}, " – ")}, {"amount", GermanAmount(p.amount)}};
    }));
    v["precedingInvoices"] = Value::Of(Items(inv.precedingInvoices.size(), rows, [&](size_t i) {
        return Object{{"id", inv.precedingInvoices[i].id}, {"date", GermanDate(inv.precedingInvoices[i].issueDate)}};
    }));
    std::vector<const Note*> notes;
    for (const auto& n : inv.notes) {
        if (!n.text.empty()) notes.push_back(&n);
    }
    v["notes"] = Value::Of(Items(notes.size(), rows, [&](size_t i) {
        return Object{{"text", notes[i]->text}, {"subject", CodeWithName(codes::kNoteSubject, notes[i]->subjectCode)}};
    }));
    std::vector<std::pair<const Line*, size_t>> lines;
    Flatten(inv.lines, 0, lines);
    v["lines"] = Value::Of(Items(lines.size(), rows,
                                 [&](size_t i) { return LineView(*lines[i].first, lines[i].second, currency, rows); }));
    v["attachments"] = Value::Of(Items(inv.attachments.size(), rows, [&](size_t i) {
        const DocumentReference& a = inv.attachments[i];
        const std::string size =
            a.binarySize ? GroupThousands(plain::Digits((a.binarySize + 1023) / 1024)) + " KB" : "";
        return Object{
            {"id", a.scheme.empty() ? a.id : a.id + " (" + CodeWithName(codes::kReferenceType, a.scheme) + ")"},
            {"description", a.description},
            {"file", a.filename},
            {"fileInfo", Join({a.mimeCode, size}, ", ")},
            {"uri", a.uri}};
    }));
    Fitter(limits).Fit(v);
    return v;
}

}  // namespace sx::render
