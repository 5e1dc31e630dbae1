// QPDF's work on a PDF, held to limits: what its stream decoders may
// produce, and how much memory the process may gain while QPDF reads and
// parses the file. QPDF 11 has no such limits of its own: it decodes object
// and cross-reference streams whole while opening a file, and a small Flate
// stream can inflate to gigabytes.
//
// The decoders of FlateDecode, LZWDecode, RunLengthDecode and ASCII85Decode
// (the filters that expand) are replaced, for the whole process, by ours,
// which count what they produce. Outside a scope they decode without limits.
//
// QPDF writes some warnings straight to its default logger (those about
// objects without an owning document, once per object: a damaged name tree
// gives tens of thousands). Within a scope they are counted by the scope
// instead; outside one they go to standard error as before.
#pragma once

#include <qpdf/InputSource.hh>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sx::pdf {

struct DecodeLimits {
    // A stream QPDF decodes of its own accord (object and cross-reference
    // streams). QPDF parses a whole object stream at once, at up to 170
    // bytes of memory per byte of text, out of our sight.
    size_t structureStream = 1u << 20;
    // The output of all decoding stages of all streams of one analysis.
    size_t total = 256u << 20;
    // Memory the thread may gain on the heap while the scope lives (where
    // the program counts the thread's heap; otherwise the resident memory of
    // the process).
    size_t memoryGrowth = 224u << 20;
};

// Raised where a limit stops QPDF's work. QPDF catches some errors and goes
// on with what it has; the scope remembers the refusal either way.
class ELimitExceeded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The limits for QPDF's work on this thread while alive. Scopes do not nest.
class BoundedScope {
public:
    explicit BoundedScope(const DecodeLimits& limits = {});
    ~BoundedScope();
    BoundedScope(const BoundedScope&) = delete;
    BoundedScope& operator=(const BoundedScope&) = delete;

    bool Exceeded() const { return !reason_.empty(); }
    const std::string& Reason() const { return reason_; }  // German, for a finding

    // While alive, a stream may decode to `limit` bytes (per stage): an
    // extraction whose caller bounds the result itself.
    class Extraction {
    public:
        explicit Extraction(size_t limit);
        ~Extraction();
        Extraction(const Extraction&) = delete;
        Extraction& operator=(const Extraction&) = delete;

    private:
        size_t saved_ = 0;
    };

    // For the decoders and the input: the scope of this thread, or null.
    static BoundedScope* Current();
    // A decoding stage produced `bytes` more, `streamTotal` in all.
    void Produced(size_t bytes, size_t streamTotal);
    // Called on each read of the file.
    void Reading();
    // Called by work on the document that may hold memory without reading.
    void Working();

    // A warning of QPDF's about the document, one line.
    void Warned(std::string_view line);
    size_t WarningCount() const { return warningCount_; }
    // The first kFirstWarnings of them.
    static constexpr size_t kFirstWarnings = 10;
    const std::vector<std::string>& FirstWarnings() const { return firstWarnings_; }

private:
    [[noreturn]] void Refuse(std::string reason);
    void CheckMemory();

    DecodeLimits limits_;
    size_t streamLimit_;
    size_t produced_ = 0;
    size_t bytesSinceCheck_ = 0;
    size_t readsSinceCheck_ = 0;
    size_t baselineMemory_ = 0;
    bool countsHeap_ = false;
    size_t warningCount_ = 0;
    std::vector<std::string> firstWarnings_;
    std::string reason_;
};

// Registers the bounded decoders with QPDF and routes its default logger's
// warnings and errors to the scopes (once per process).
void InstallBoundedDecoders();

// The file for QPDF, without a copy: `bytes` must outlive it. Each read
// checks the scope of the reading thread.
std::shared_ptr<InputSource> BoundedInput(std::string_view bytes, const std::string& name);

}  // namespace sx::pdf
