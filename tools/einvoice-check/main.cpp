// Checks PDF and XML e-invoices the way the preview window does and prints,
// per file, the result code, the status text, the standard, the summary and
// the findings; with --json one JSON object per file and line.
//
//   einvoice-check [--json] FILE...
//   einvoice-check --render OUT.pdf XMLFILE   lays an XML invoice out as PDF
//
// Exit code: 0 when every file is a valid e-invoice (result 2 or 4), 1 when
// one is not, 2 when the command line or the toolkit is unusable.

#include "Std.h"
#include "uSoftXpansion.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>

using namespace qdx;

namespace {

bool LooksLikePdf(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    char head[5] = {};
    in.read(head, 5);
    return std::string(head, 5) == "%PDF-";
}

struct Outcome {
    int result = 0;
    std::map<std::string, std::string> summary;
    std::vector<sx::Finding> findings;
    std::optional<uint32_t> standard;
};

Outcome Check(const std::string& file) {
    Outcome o;
    const size_t dot = file.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : UpperAscii(file.substr(dot));
    const bool pdf = ext == ".PDF" || (ext != ".XML" && LooksLikePdf(file));
    einv::InvoiceXmlStream.reset();
    o.result = pdf ? einv::CheckEInvoice(file) : einv::CheckXmlInvoice(file);
    if (pdf && einv::InvoiceDocument) o.findings = einv::InvoiceDocument->Findings();
    if (!pdf && einv::InvoiceData) o.findings = einv::InvoiceData->Findings();
    if (o.result == 2 || o.result == 4) {
        o.standard = einv::InvoiceData->Standard();
        einv::InvoiceSummary = &o.summary;
        try {
            einv::GetInvoiceSummary();
        } catch (const std::exception& e) {
            o.findings.push_back({"SUMMARY", "error", e.what(), ""});
        }
        einv::InvoiceSummary = nullptr;
    }
    einv::ReleaseCheckObjects();
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    InitStartupValues();
    bool json = false;
    std::string renderTo;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--json") json = true;
        else if (a == "--render" && i + 1 < argc) renderTo = argv[++i];
        else if (a == "-h" || a == "--help") {
            std::cout << "usage: einvoice-check [--json] FILE...\n       einvoice-check --render OUT.pdf XMLFILE\n";
            return 0;
        } else files.push_back(a);
    }
    if (files.empty() || (!renderTo.empty() && files.size() != 1)) {
        std::cerr << "usage: einvoice-check [--json] FILE...\n       einvoice-check --render OUT.pdf XMLFILE\n";
        return 2;
    }
    try {
        einv::InitPdfXpansion();
    } catch (const std::exception& e) {
        std::cerr << "einvoice-check: " << ErrorLine(e) << "\n";
        return 2;
    }
    if (!renderTo.empty()) {
        try {
            einv::RenderXmlInvoice(files[0], renderTo);
        } catch (const std::exception& e) {
            std::cerr << "einvoice-check: " << e.what() << "\n";
            return 1;
        }
        return 0;
    }
    bool allValid = true;
    for (const std::string& file : files) {
        einv::InvoiceStatusText.clear();
        const Outcome o = Check(file);
        allValid = allValid && (o.result == 2 || o.result == 4);
        if (json) {
            nlohmann::json line = {{"file", file}, {"result", o.result}, {"status", einv::InvoiceStatusText}};
            line["standard"] = o.standard ? nlohmann::json(*o.standard) : nlohmann::json(nullptr);
            line["summary"] = o.summary;
            line["findings"] = nlohmann::json::array();
            for (const auto& f : o.findings) {
                line["findings"].push_back({{"rule", f.rule}, {"severity", f.severity}, {"message", f.message},
                                            {"path", f.path}, {"line", f.line}});
            }
            std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        } else {
            std::cout << file << ": " << o.result << " " << einv::InvoiceStatusText << "\n";
            if (o.standard) std::cout << "  Standard: " << *o.standard << "\n";
            for (const auto& [k, v] : o.summary) std::cout << "  " << k << ": " << v << "\n";
            for (const auto& f : o.findings) {
                std::cout << "  [" << f.severity << "] " << f.rule << " " << f.message;
                if (!f.path.empty() || f.line > 0) {
                    std::cout << " (" << f.path << (!f.path.empty() && f.line > 0 ? ", " : "");
                    if (f.line > 0) std::cout << "Zeile " << f.line;
                    std::cout << ")";
                }
                std::cout << "\n";
            }
        }
    }
    einv::ReleaseInvoiceState();
    return allValid ? 0 : 1;
}
