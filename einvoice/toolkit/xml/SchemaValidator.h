// XML Schema validation of invoices against the official schemas shipped in
// the toolkit folder (schemas/): CII D16B (uncoupled code lists) and UBL 2.1
// Invoice and CreditNote. ZUGFeRD 1.0 has no schema here.
//
// Each schema is compiled at most once per process, when the first document
// that needs it arrives; compiled schemas are shared by all threads, every
// validation has a context of its own. Findings carry rule "XSD", a German
// message with the line, and the node's path.
#pragma once

#include "base/Finding.h"
#include "base/Statuses.h"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace sx::xml {

enum class Schema { None, CiiD16B, UblInvoice, UblCreditNote };

// The schema a document answers to, by its root element; None for ZUGFeRD 1.0
// and for anything that is no CII or UBL invoice.
Schema SchemaFor(const xmlDoc* doc);

// The entry point of a schema below the schemas folder, e.g.
// "ubl-2.1/maindoc/UBL-Invoice-2.1.xsd"; empty for Schema::None.
std::string SchemaEntry(Schema schema);

inline constexpr size_t kMaxSchemaFindings = 20;

struct SchemaCheck {
    bool checked = false;  // a schema applied to the document
    bool valid = false;  // checked and without schema errors
    size_t errorCount = 0;  // every schema error, also those not listed
    std::vector<Finding> findings;  // the first kMaxSchemaFindings errors, then one line for the rest
};

// Validates against the document's own schema (SchemaFor), compiling it on
// first use. A schema that cannot be loaded makes the check fail with a
// finding that says so; it is not retried within the process.
SchemaCheck ValidateSchema(xmlDoc* doc);
SchemaCheck ValidateSchema(xmlDoc* doc, Schema schema);

// Starts compiling the schema on a thread of its own, so that the caller can
// read and judge the document meanwhile; the next ValidateSchema waits for
// it. An empty future when there is nothing left to compile.
std::future<void> PrepareSchema(Schema schema);

// A freshly compiled schema (no caching), for benchmarks and tests; null with
// a reason in `error` when it cannot be compiled.
struct SchemaDeleter {
    void operator()(xmlSchema* s) const { xmlSchemaFree(s); }
};
using SchemaPtr = std::unique_ptr<xmlSchema, SchemaDeleter>;
SchemaPtr CompileSchema(Schema schema, std::string* error = nullptr);
SchemaCheck ValidateWith(const xmlSchema* compiled, xmlDoc* doc);

// Used by the parser's external-entity loader: opens the file a schema
// document refers to when it lies inside the toolkit's schemas folder (after
// resolving links), and nothing else; null otherwise.
xmlParserInputPtr OpenSchemaFile(const char* url, xmlParserCtxtPtr ctxt);

}  // namespace sx::xml
