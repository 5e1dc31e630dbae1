// What an XML file is as an invoice: syntax, profile, standard, status.
#pragma once

#include "base/Finding.h"
#include "base/Profiles.h"
#include "base/Statuses.h"
#include "model/Invoice.h"

#include <string_view>

namespace sx::xml {

enum class Kind { None, CiiInvoice, CiiOrder, Ubl };

struct XmlAnalysis {
    EInvoice_einv_status status = einv_status_not_xml;
    EInvoice_einv_standard standard = einv_standard_unknown;
    Kind kind = Kind::None;
    Profile profile = Profile::Other;
    bool hasModel = false;  // the invoice could be read into the model
    model::Invoice invoice;
    std::vector<Finding> findings;
    std::vector<std::string> ruleSets;  // the official rule sets that judged it
};

// Reads and judges an XML invoice. `fromPdf`: the XML came out of a hybrid
// PDF, which puts every CII document under its Factur-X profile's rules.
XmlAnalysis AnalyzeXml(std::string_view bytes, bool fromPdf = false);

// Reads the invoice into the model without judging it (no schema, no
// rules): for data imported to be shown or laid out.
XmlAnalysis ImportXml(std::string_view bytes);

// The CII profile by its specification identifier (BT-24): standard and
// profile, or false when the identifier is unknown.
bool CiiProfileOf(const std::string& specificationId, EInvoice_einv_standard& standard, Profile& profile);

}  // namespace sx::xml
