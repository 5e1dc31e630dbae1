// In-process checks per second through the loaded toolkit module, the same
// path the preview window takes (file read, check, summary).
#include "Std.h"
#include "uSoftXpansion.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace {

// The QDX_SHARED_DIR environment variable wins when set; otherwise the folder is found relative to
// the build-time source directory. For example, QDX_SHARED_DIR=/data gives /data/einvoice.
std::filesystem::path Shared() {
    if (const char* dir = std::getenv("QDX_SHARED_DIR")) return std::filesystem::path(dir) / "einvoice";
    return std::filesystem::path(QDX_BENCH_SOURCE_DIR) / ".." / "shared" / "einvoice";
}

// Appending the empty path "" leaves a trailing separator on the folder path.
std::filesystem::path ToolkitFolder() { return std::filesystem::path(QDX_BENCH_APP_DIR) / "lib" / "softXpansion" / ""; }

void Bind() {
    // A function-local static runs InitPdfXpansion only on the first call in the process, so every
    // benchmark after the first reuses the toolkit it bound.
    static const bool bound = [] {
        qdx::einv::InitPdfXpansion(ToolkitFolder());
        return true;
    }();
    (void)bound;
}

void Check(benchmark::State& state, const std::string& relative, bool pdf) {
    Bind();
    const std::string file = (Shared() / relative).string();
    // The benchmark is skipped rather than failed when the shared example set is not present.
    if (!std::filesystem::exists(file)) {
        state.SkipWithError("example file missing");
        return;
    }
    // One checker serves every iteration. Each pass runs the check, reads the summary, then calls
    // ReleaseCheckObjects before the next check. The summary is therefore read while the objects
    // of the check just run are still held.
    qdx::einv::Checker checker;
    for (auto _ : state) {
        // The flag picks the entry point: hybrid PDFs go through CheckEInvoice and plain XML
        // through CheckXmlInvoice.
        const auto result = pdf ? checker.CheckEInvoice(file) : checker.CheckXmlInvoice(file);
        std::map<std::string, std::string> summary;
        checker.GetInvoiceSummary(summary);
        checker.ReleaseCheckObjects();
        if (!qdx::einv::IsValid(result)) state.SkipWithError("not a valid invoice");
        // Keeps the summary alive so the compiler cannot drop the work that filled it.
        benchmark::DoNotOptimize(summary);
    }
    state.SetItemsProcessed(state.iterations());
    // Bytes are counted as iterations times file size. For example, 100 iterations of a
    // 20,000-byte file report 2,000,000 bytes.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(file)));
}

}  // namespace

// The last argument is the pdf flag: false for the XML examples, true for the two hybrid PDFs
// below.
BENCHMARK_CAPTURE(Check, cii_example1, "examples/en16931/cii/CII_example1.xml", false);
BENCHMARK_CAPTURE(Check, cii_xrechnung_comprehensive,
                  "examples/xrechnung-testsuite/technical-cases/cius/01.01_comprehensive_test_uncefact.xml", false);
BENCHMARK_CAPTURE(Check, ubl_example1, "examples/en16931/ubl/ubl-tc434-example1.xml", false);
BENCHMARK_CAPTURE(Check, ubl_max_content, "examples/en16931/testfiles/Invoice-Max_content.xml", false);
BENCHMARK_CAPTURE(Check, hybrid_zugferd2_en16931,
                  "hybrids/ZUGFeRDv2/correct/intarsys/EN16931/zugferd_2p0_EN16931_Einfach.pdf", true);
BENCHMARK_CAPTURE(Check, hybrid_zugferd1_comfort, "hybrids/ZUGFeRDv1/correct/Intarsys/ZUGFeRD_1p0_COMFORT_Einfach.pdf",
                  true);

// Renderings per second: import, template, layout and PDF output.
void Render(benchmark::State& state, const std::string& relative) {
    Bind();
    const std::string file = (Shared() / relative).string();
    if (!std::filesystem::exists(file)) {
        state.SkipWithError("example file missing");
        return;
    }
    // Every iteration writes to the same fixed file in the temp folder, overwriting it each time.
    // The file is deleted after the loop.
    const std::string out = (std::filesystem::temp_directory_path() / "qdx-bench-render.pdf").string();
    for (auto _ : state) qdx::einv::RenderXmlInvoice(file, out, ToolkitFolder());
    state.SetItemsProcessed(state.iterations());
    std::filesystem::remove(out);
}

BENCHMARK_CAPTURE(Render, cii_example1, "examples/en16931/cii/CII_example1.xml");
BENCHMARK_CAPTURE(Render, ubl_example1, "examples/en16931/ubl/ubl-tc434-example1.xml");
BENCHMARK_CAPTURE(Render, xrechnung_comprehensive_ubl,
                  "examples/xrechnung-testsuite/technical-cases/cius/01.01_comprehensive_test_ubl.xml");

BENCHMARK_MAIN();
