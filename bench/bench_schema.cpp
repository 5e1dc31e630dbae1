// XML Schema validation: the cost of compiling each shipped schema (paid
// once per process, by the first document of that syntax) and of validating
// one document against the compiled schema (paid per document).
#include "xml/SchemaValidator.h"
#include "xml/XmlDoc.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using sx::xml::Schema;

// The QDX_SHARED_DIR environment variable overrides the default folder next to the source tree;
// either way "einvoice" is appended.
fs::path Shared() {
    if (const char* dir = std::getenv("QDX_SHARED_DIR")) return fs::path(dir) / "einvoice";
    return fs::path(QDX_BENCH_SOURCE_DIR) / ".." / "shared" / "einvoice";
}

// Reads the file as raw bytes with no error check, so an unreadable file yields an empty string.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The schema is compiled anew in every iteration, so each iteration measures the one-time cost a
// process pays. On failure the compiler's error text becomes the skip message and the loop ends.
void Compile(benchmark::State& state, Schema schema) {
    for (auto _ : state) {
        std::string error;
        sx::xml::SchemaPtr compiled = sx::xml::CompileSchema(schema, &error);
        if (!compiled) {
            state.SkipWithError(error.c_str());
            return;
        }
        // Passes the raw pointer so the compiled schema is not optimized away before it is freed.
        benchmark::DoNotOptimize(compiled.get());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(Compile, cii_d16b, Schema::CiiD16B)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compile, ubl_invoice, Schema::UblInvoice)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Compile, ubl_creditnote, Schema::UblCreditNote)->Unit(benchmark::kMillisecond);

// Validation of an already parsed document against the compiled schema.
void Validate(benchmark::State& state, const std::string& relative) {
    // Reading, parsing, choosing the schema and compiling it all happen once, outside the timed
    // loop. Only ValidateWith is measured.
    const fs::path file = Shared() / relative;
    const std::string bytes = ReadFile(file);
    sx::xml::DocPtr doc = sx::xml::Parse(bytes);
    // A failed parse maps to Schema::None. The single !compiled check below then stands for both a
    // bad document and a schema that could not be compiled, as its message says.
    const Schema schema = doc ? sx::xml::SchemaFor(doc.get()) : Schema::None;
    sx::xml::SchemaPtr compiled = sx::xml::CompileSchema(schema);
    if (!compiled) {
        state.SkipWithError("document or schema missing");
        return;
    }
    for (auto _ : state) {
        const sx::xml::SchemaCheck check = sx::xml::ValidateWith(compiled.get(), doc.get());
        // Every example used here is expected to be schema-valid; a failed check marks the run as
        // skipped.
        if (!check.valid) state.SkipWithError("document not schema-valid");
        benchmark::DoNotOptimize(check);
    }
    state.SetItemsProcessed(state.iterations());
    // Bytes are counted as the size of the document text, not the size of the parsed tree.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

BENCHMARK_CAPTURE(Validate, cii_example1, "examples/en16931/cii/CII_example1.xml");
BENCHMARK_CAPTURE(Validate, cii_xrechnung_comprehensive,
                  "examples/xrechnung-testsuite/technical-cases/cius/01.01_comprehensive_test_uncefact.xml");
BENCHMARK_CAPTURE(Validate, ubl_example1, "examples/en16931/ubl/ubl-tc434-example1.xml");
BENCHMARK_CAPTURE(Validate, ubl_max_content, "examples/en16931/testfiles/Invoice-Max_content.xml");

// Every shared example (CII and UBL, 149 files) validated once per
// iteration: items per second is documents per second.
void ValidateAllExamples(benchmark::State& state) {
    std::vector<sx::xml::DocPtr> docs;
    const fs::path examples = Shared() / "examples";
    // The error_code overload means a missing examples folder does not throw. The loop then sees
    // no entries and the empty check below skips the run.
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(examples, ec)) {
        if (!e.is_regular_file()) continue;
        const std::string ext = e.path().extension().string();
        // Only the exact extensions .xml and .XML are taken; a mixed-case one such as .Xml is
        // passed over.
        if (ext != ".xml" && ext != ".XML") continue;
        // Files that fail to parse, or for which SchemaFor finds no schema, are dropped. They are
        // never timed.
        if (sx::xml::DocPtr doc = sx::xml::Parse(ReadFile(e.path()));
            doc && sx::xml::SchemaFor(doc.get()) != Schema::None) {
            docs.push_back(std::move(doc));
        }
    }
    if (docs.empty()) {
        state.SkipWithError("no examples");
        return;
    }
    for (auto _ : state) {
        for (auto& doc : docs) {
            // Unlike Validate, this passes only the document, so ValidateSchema picks the schema
            // itself. The validity result is not checked.
            const sx::xml::SchemaCheck check = sx::xml::ValidateSchema(doc.get());
            benchmark::DoNotOptimize(check);
        }
    }
    // Items are iterations times documents. For example, 149 documents over 5 iterations count
    // 745.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(docs.size()));
}

BENCHMARK(ValidateAllExamples)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
