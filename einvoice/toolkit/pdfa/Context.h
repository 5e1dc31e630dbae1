// What the rules of the PDF/A check share while they run over one document:
// the document, its bytes, the part it is judged as, the findings, and the
// facts one rule learns for another (the output intent's colour space).
#pragma once

#include "pdfa/Check.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace sx::pdfa {

// Findings of one check: one per distinct text, at most kMaxPerClause per
// clause (then one more that counts the rest).
class Findings {
public:
    static constexpr size_t kMaxPerClause = 10;

    void Error(const std::string& clause, std::string message) { Add(clause, Severity::Error, std::move(message)); }
    void Warning(const std::string& clause, std::string message) { Add(clause, Severity::Warning, std::move(message)); }
    bool Has(const std::string& clause) const { return perClause_.count(clause) > 0; }
    std::vector<Finding> Take();

private:
    void Add(const std::string& clause, Severity severity, std::string message);

    std::vector<Finding> findings_;
    std::set<std::pair<std::string, std::string>> seen_;
    std::map<std::string, size_t> perClause_;
    std::map<std::string, size_t> dropped_;
};

// The colour model of the PDF/A output intent's profile.
enum class Model { None, Gray, Rgb, Cmyk, Lab, Other };

struct Context {
    QPDF& pdf;
    const Input& input;
    Part part;
    Findings& findings;
    Model outputIntent = Model::None;  // Model::None: the document has no PDF/A output intent
    // Objects whose text names /EF, /Filespec or /AF, as the file-structure
    // pass saw them: what 6.8 reads, without QPDF parsing every object.
    std::vector<QPDFObjGen> attachmentObjects;

    bool StreamData(QPDFObjectHandle stream, std::string& out, size_t limit) const {
        try {
            return input.streamData(stream, out, limit);
        } catch (const std::exception&) {
            return false;
        }
    }
};

// "„text“" for messages, cut after 80 bytes.
std::string Quote(std::string_view text);
// A PDF name without its slash, for messages.
std::string NameText(const std::string& pdfName);

}  // namespace sx::pdfa
