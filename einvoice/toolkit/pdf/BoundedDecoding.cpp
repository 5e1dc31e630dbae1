/*
 * Replaces QPDF's Flate, LZW, RunLength and ASCII85 stream filters with ones that count their
 * output against the limits of the thread's current BoundedScope. The PDF's bytes are read through
 * an input source that checks the same scope on each read. While a BoundedScope is alive it is its
 * thread's current scope: the Counted stages call Produced, Input calls Reading, and QPDF's logger
 * lines go to Warned. A breach of the per-stream, total or memory-growth limit throws
 * ELimitExceeded and keeps the first reason. InstallBoundedDecoders must run before QPDF decodes
 * streams; without a scope, decoding and reading go unchecked.
 */
#include "pdf/BoundedDecoding.h"
#include "PlainText.h"
#include "ThreadHeap.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_RunLength.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFStreamFilter.hh>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace sx::pdf {

namespace {

// There is one scope per thread at a time: any scope's destructor leaves the thread with none,
// even if another scope was made before it.
thread_local BoundedScope* current = nullptr;

// Rounds up to whole mebibytes, so 1 byte gives "1 MB" and 1048577 bytes give "2 MB".
std::string Megabytes(size_t bytes) { return plain::Digits((bytes + (1u << 20) - 1) >> 20) + " MB"; }

// Resident memory of the process; 0 where it cannot be read.
size_t ResidentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    unsigned long size = 0, resident = 0;
    const int n = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    // The second field of statm is resident pages, so it is multiplied by the page size.
    return n == 2 ? static_cast<size_t>(resident) * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

// What the reading thread holds on the heap where the program counts it;
// otherwise the resident memory of the process (then other threads' work
// counts too).
size_t MemoryInUse() {
    // A negative heap count is read as 0.
    if (const std::optional<long long> heap = qdx::ThreadHeapBytes()) return *heap > 0 ? static_cast<size_t>(*heap) : 0;
    return ResidentBytes();
}

// Counts what one decoding stage produces against the scope's limits.
class Counted : public Pipeline {
public:
    explicit Counted(Pipeline* next) : Pipeline("bounded stage", next) {}
    // produced_ is this stream's running output. The scope sees both the new bytes and that total
    // before they are passed on, so a breach throws before the bytes reach the next stage.
    void write(unsigned char const* data, size_t len) override {
        produced_ += len;
        if (BoundedScope* scope = BoundedScope::Current()) scope->Produced(len, produced_);
        getNext()->write(data, len);
    }
    void finish() override { getNext()->finish(); }

private:
    size_t produced_ = 0;
};

// ---- predictors -------------------------------------------------------------

struct PredictorParameters {
    int predictor = 1;
    int columns = 0, colors = 1, bitsPerComponent = 8;
    size_t bytesPerRow = 0, bytesPerPixel = 0;
};

// PNG predictors (10 to 15): each row starts with its filter type.
class PngPredictor : public Pipeline {
public:
    // Each buffered row is one filter-type byte followed by bpr_ bytes. previous_ starts zeroed
    // and acts as the row above the first row.
    PngPredictor(Pipeline* next, const PredictorParameters& p)
            : Pipeline("png predictor", next),
              bpr_(p.bytesPerRow),
              bpp_(p.bytesPerPixel),
              row_(bpr_ + 1),
              previous_(bpr_ + 1) {}
    // Input is buffered across writes, so a row may arrive in any number of pieces.
    void write(unsigned char const* data, size_t len) override {
        while (len > 0) {
            const size_t n = std::min(len, row_.size() - filled_);
            std::memcpy(row_.data() + filled_, data, n);
            filled_ += n;
            data += n;
            len -= n;
            if (filled_ == row_.size()) EmitRow();
        }
    }
    void finish() override {
        // row_ is zero-filled after each emitted row, so the missing tail of a short row decodes
        // as zeros. previous_ is cleared so that a restarted stream begins from a zero row again.
        if (filled_ > 0) EmitRow();  // the rest of a short last row is zeros
        std::fill(previous_.begin(), previous_.end(), 0);
        getNext()->finish();
    }

private:
    void EmitRow() {
        unsigned char* cur = row_.data() + 1;
        const unsigned char* up = previous_.data() + 1;
        // Type 1 adds the left byte and starts at bpp_, because the first pixel has no left
        // neighbour. Type 2 adds the byte above. Type 3 adds the floor of the mean of left and
        // above. Type 4 is Paeth: for a=10, b=20, c=5 it gives p=25, pa=15, pb=5, pc=20, so b is
        // chosen.
        switch (row_[0]) {
            case 1:
                for (size_t i = bpp_; i < bpr_; ++i) cur[i] = static_cast<unsigned char>(cur[i] + cur[i - bpp_]);
                break;
            case 2:
                for (size_t i = 0; i < bpr_; ++i) cur[i] = static_cast<unsigned char>(cur[i] + up[i]);
                break;
            case 3:
                for (size_t i = 0; i < bpr_; ++i) {
                    const int left = i >= bpp_ ? cur[i - bpp_] : 0;
                    cur[i] = static_cast<unsigned char>(cur[i] + (left + up[i]) / 2);
                }
                break;
            case 4:
                for (size_t i = 0; i < bpr_; ++i) {
                    const int a = i >= bpp_ ? cur[i - bpp_] : 0, b = up[i], c = i >= bpp_ ? up[i - bpp_] : 0;
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    cur[i] = static_cast<unsigned char>(cur[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
                }
                break;
            default:  // 0, and unknown types, pass unchanged
                break;
        }
        getNext()->write(cur, bpr_);
        // The swap makes the decoded row the row above for the next one, and the fill then clears
        // the old buffer for reuse.
        std::swap(row_, previous_);
        std::fill(row_.begin(), row_.end(), 0);
        filled_ = 0;
    }

    size_t bpr_, bpp_;
    std::vector<unsigned char> row_, previous_;
    size_t filled_ = 0;
};

// TIFF predictor 2 with 8 bits per component: each byte adds the same
// component of the pixel before it in the row.
class TiffPredictor : public Pipeline {
public:
    TiffPredictor(Pipeline* next, const PredictorParameters& p)
            : Pipeline("tiff predictor", next), colors_(static_cast<size_t>(p.colors)), row_(p.bytesPerRow) {}
    void write(unsigned char const* data, size_t len) override {
        while (len > 0) {
            const size_t n = std::min(len, row_.size() - filled_);
            std::memcpy(row_.data() + filled_, data, n);
            filled_ += n;
            data += n;
            len -= n;
            if (filled_ == row_.size()) EmitRow();
        }
    }
    void finish() override {
        if (filled_ > 0) EmitRow();
        getNext()->finish();
    }

private:
    void EmitRow() {
        // A short last row is padded with zeros before the differences are undone.
        std::fill(row_.begin() + static_cast<std::ptrdiff_t>(filled_), row_.end(), 0);
        // With colors 3, byte 3 adds byte 0 and byte 4 adds byte 1, while the first pixel stays
        // unchanged. Bytes already restored feed the next ones.
        for (size_t i = colors_; i < row_.size(); ++i)
            row_[i] = static_cast<unsigned char>(row_[i] + row_[i - colors_]);
        getNext()->write(row_.data(), row_.size());
        filled_ = 0;
    }

    size_t colors_;
    std::vector<unsigned char> row_;
    size_t filled_ = 0;
};

// Returns false for parameters that should be refused and true for usable ones. Keys not handled
// here are ignored, and EarlyChange is read only for LZW and only as 0 or 1.
bool ReadPredictorParameters(QPDFObjectHandle parms, bool lzw, PredictorParameters& p, bool& earlyChange) {
    if (!parms.isDictionary()) return true;  // as QPDF: no parameters
    for (const std::string& key : parms.getKeys()) {
        QPDFObjectHandle value = parms.getKey(key);
        int* target = key == "/Predictor"          ? &p.predictor
                      : key == "/Columns"          ? &p.columns
                      : key == "/Colors"           ? &p.colors
                      : key == "/BitsPerComponent" ? &p.bitsPerComponent
                                                   : nullptr;
        if (target != nullptr) {
            if (!value.isInteger()) return false;
            *target = value.getIntValueAsInt();
        } else if (lzw && key == "/EarlyChange") {
            if (!value.isInteger() || (value.getIntValue() != 0 && value.getIntValue() != 1)) return false;
            earlyChange = value.getIntValue() == 1;
        }
    }
    // Without a predictor the other values are not checked.
    if (p.predictor == 1) return true;
    const bool png = p.predictor >= 10 && p.predictor <= 15;
    if (!png && p.predictor != 2) return false;
    const int bpc = p.bitsPerComponent;
    // PNG predictors take 1, 2, 4, 8 or 16 bits per component, while the TIFF predictor here takes
    // only 8.
    if (p.columns <= 0 || p.colors < 1 || !(bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8 || bpc == 16)) return false;
    if (!png && bpc != 8) return false;
    // The product is taken in 64 bits so that large ints cannot overflow. For example, 100
    // columns, 3 colors and 8 bits give 2400 bits, 300 bytes per row and 3 per pixel. With 10
    // columns, 1 color and 1 bit: 2 bytes per row, and bytesPerPixel rounds up to 1. Rows over 16
    // MiB are refused.
    const uint64_t bits = uint64_t(p.columns) * uint64_t(p.colors) * uint64_t(bpc);
    p.bytesPerRow = static_cast<size_t>((bits + 7) / 8);
    p.bytesPerPixel = static_cast<size_t>((uint64_t(p.colors) * uint64_t(bpc) + 7) / 8);
    return p.bytesPerRow <= (16u << 20);
}

// ---- decoders -----------------------------------------------------------------

// LZW as PDF uses it: codes of 9 to 12 bits, most significant bit first,
// 256 clears the table, 257 ends the data.
class LzwDecoder : public Pipeline {
public:
    LzwDecoder(Pipeline* next, bool earlyChange) : Pipeline("lzw decoder", next), earlyChange_(earlyChange ? 1 : 0) {}
    void write(unsigned char const* data, size_t len) override {
        // Before each byte fewer than codeSize_ bits wait, so after adding 8 at most one code is
        // complete. Bytes after the end code are ignored.
        for (size_t i = 0; i < len && !ended_; ++i) {
            bits_ = (bits_ << 8) | data[i];
            available_ += 8;
            if (available_ >= codeSize_) {
                available_ -= codeSize_;
                const unsigned code = static_cast<unsigned>(bits_ >> available_) & ((1u << codeSize_) - 1);
                // Only the bits not yet consumed are kept, so bits_ never holds more than a few
                // bytes.
                bits_ &= (uint64_t{1} << available_) - 1;
                Handle(code);
            }
        }
    }
    void finish() override { getNext()->finish(); }

private:
    // A code's string is its prefix's string followed by last. The first byte and the length are
    // cached, so a string is written back to front without recursion.
    struct Entry {
        unsigned prefix;
        unsigned char last, first;
        unsigned length;
    };

    unsigned char FirstOf(unsigned code) const {
        // Table entries start at code 258, because 256 (clear) and 257 (end) have no string.
        return code < 256 ? static_cast<unsigned char>(code) : table_[code - 258].first;
    }
    unsigned LengthOf(unsigned code) const { return code < 256 ? 1 : table_[code - 258].length; }

    void Handle(unsigned code) {
        if (code == 256) {
            table_.clear();
            codeSize_ = 9;
            last_ = 256;
            return;
        }
        if (code == 257) {
            ended_ = true;
            return;
        }
        const size_t known = table_.size();
        // A code may be at most one past the table: the code being defined right now.
        if (code > 257 && code - 258 > known) throw std::runtime_error("LZW: unbekannter Code");
        // last_ is 256 at the start and after a clear, when there is no previous code and nothing
        // is added.
        if (last_ != 256) {
            // The new entry is the previous string plus the first byte of the current one. When
            // the current code is the entry being defined, that byte is the previous string's
            // first byte.
            const unsigned char next = code < 256            ? static_cast<unsigned char>(code)
                                       : code - 258 == known ? FirstOf(last_)
                                                             : FirstOf(code);
            const unsigned index = static_cast<unsigned>(258 + known);
            if (index == 4096) throw std::runtime_error("LZW: Tabelle voll");
            table_.push_back({last_, next, FirstOf(last_), LengthOf(last_) + 1});
            // The code width grows once the table reaches 511, 1023 or 2047, one entry sooner with
            // early change. With earlyChange 1, adding index 510 gives 511, so the next code is
            // read with 10 bits; without it that happens at index 511.
            const unsigned change = index + earlyChange_;
            if (change == 511 || change == 1023 || change == 2047) ++codeSize_;
        }
        // Right after a clear the table is empty, so only a literal byte is accepted.
        if (code > 257 && code - 258 >= table_.size()) throw std::runtime_error("LZW: unbekannter Code");
        // The string of a code, from its last byte back to its first.
        const unsigned length = LengthOf(code);
        out_.resize(length);
        unsigned c = code;
        // The prefix chain is walked from the last byte, filling out_ from its end.
        for (unsigned i = length; i-- > 0;) {
            if (c < 256) {
                out_[i] = static_cast<unsigned char>(c);
            } else {
                out_[i] = table_[c - 258].last;
                c = table_[c - 258].prefix;
            }
        }
        getNext()->write(out_.data(), out_.size());
        last_ = code;
    }

    unsigned earlyChange_;
    unsigned codeSize_ = 9;
    uint64_t bits_ = 0;
    unsigned available_ = 0;
    unsigned last_ = 256;
    bool ended_ = false;
    std::vector<Entry> table_;
    std::vector<unsigned char> out_;
};

// ASCII85: groups of five characters '!'..'u' for four bytes, "z" for four
// zeros, white space ignored, "~>" at the end.
class Ascii85Decoder : public Pipeline {
public:
    explicit Ascii85Decoder(Pipeline* next) : Pipeline("ascii85 decoder", next) {}
    void write(unsigned char const* data, size_t len) override {
        for (size_t i = 0; i < len && !ended_; ++i) {
            const unsigned char ch = data[i];
            if (tilde_) {
                if (ch != '>') throw std::runtime_error("ASCII85: ~ ohne >");
                ended_ = true;
                Flush();
            } else if (ch == '~') {
                tilde_ = true;
            } else if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\f' || ch == '\v' || ch == '\0') {
                continue;
            } else if (ch == 'z') {
                if (count_ != 0) throw std::runtime_error("ASCII85: z innerhalb einer Gruppe");
                static const unsigned char zeros[4] = {0, 0, 0, 0};
                getNext()->write(zeros, 4);
            } else if (ch >= '!' && ch <= 'u') {
                group_[count_++] = static_cast<unsigned char>(ch - '!');
                // Digits are 0 to 84, and five of them make one group.
                if (count_ == 5) Flush();
            } else {
                throw std::runtime_error("ASCII85: unzulässiges Zeichen");
            }
        }
    }
    void finish() override {
        Flush();
        getNext()->finish();
    }

private:
    void Flush() {
        if (count_ == 0) return;
        // A group of n characters gives n−1 bytes. For example, 4 characters, padded to five with
        // 'u', give 3 bytes, and a lone character gives none.
        const size_t bytes = count_ - 1;
        for (size_t i = count_; i < 5; ++i) group_[i] = 84;  // a short group counts as padded with 'u'
        uint64_t value = 0;
        for (unsigned char digit : group_) value = value * 85 + digit;
        unsigned char out[4];
        for (int i = 3; i >= 0; --i, value >>= 8) out[i] = static_cast<unsigned char>(value & 0xFF);
        count_ = 0;
        getNext()->write(out, bytes);
    }

    unsigned char group_[5] = {};
    size_t count_ = 0;
    bool tilde_ = false, ended_ = false;
};

enum class Kind { Flate, Lzw, RunLength, Ascii85 };

class BoundedFilter : public QPDFStreamFilter {
public:
    explicit BoundedFilter(Kind kind) : kind_(kind) {}
    bool setDecodeParms(QPDFObjectHandle parms) override {
        if (kind_ == Kind::Flate || kind_ == Kind::Lzw)
            return ReadPredictorParameters(parms, kind_ == Kind::Lzw, predictor_, earlyChange_);
        // RunLength and ASCII85 accept only absent parameters.
        return parms.isNull();
    }
    // As QPDF: run length is "specialized" (decoded from qpdf_dl_specialized on).
    bool isSpecializedCompression() override { return kind_ == Kind::RunLength; }
    Pipeline* getDecodePipeline(Pipeline* next) override {
        // The pipeline runs decoder, then Counted, then the optional predictor, then next. The
        // limits therefore count the decoder's output before the predictor.
        if (predictor_.predictor >= 10) next = Keep(std::make_shared<PngPredictor>(next, predictor_));
        else if (predictor_.predictor == 2) next = Keep(std::make_shared<TiffPredictor>(next, predictor_));
        next = Keep(std::make_shared<Counted>(next));
        switch (kind_) {
            case Kind::Flate: return Keep(std::make_shared<Pl_Flate>("bounded inflate", next, Pl_Flate::a_inflate));
            case Kind::Lzw: return Keep(std::make_shared<LzwDecoder>(next, earlyChange_));
            case Kind::RunLength:
                return Keep(std::make_shared<Pl_RunLength>("bounded run length", next, Pl_RunLength::a_decode));
            case Kind::Ascii85: return Keep(std::make_shared<Ascii85Decoder>(next));
        }
        // This is reached by no Kind value.
        return nullptr;
    }

private:
    // QPDF gets raw pointers, so the filter keeps each stage alive for as long as it exists
    // itself.
    Pipeline* Keep(std::shared_ptr<Pipeline> p) {
        pipelines_.push_back(p);
        return p.get();
    }

    Kind kind_;
    PredictorParameters predictor_;
    // This matches PDF's default EarlyChange of 1 when no parameters give one.
    bool earlyChange_ = true;
    std::vector<std::shared_ptr<Pipeline>> pipelines_;
};

// The file's bytes, checking the reading thread's scope on each read.
class Input : public BufferInputSource {
public:
    Input(const std::string& name, std::unique_ptr<Buffer> buffer)
            : BufferInputSource(name, buffer.get()), buffer_(std::move(buffer)) {}
    size_t read(char* data, size_t length) override {
        // Reading may throw ELimitExceeded, which ends QPDF's parse in the middle of a read.
        if (BoundedScope* scope = BoundedScope::Current()) scope->Reading();
        return BufferInputSource::read(data, length);
    }
    qpdf_offset_t findAndSkipNextEOL() override {
        if (BoundedScope* scope = BoundedScope::Current()) scope->Reading();
        return BufferInputSource::findAndSkipNextEOL();
    }

private:
    std::unique_ptr<Buffer> buffer_;  // does not own the bytes
};

// QPDF's default logger output: to the scope of the writing thread, line by
// line, or to standard error outside a scope.
class ScopedWarnings : public Pipeline {
public:
    ScopedWarnings() : Pipeline("scoped warnings", nullptr) {}
    void write(unsigned char const* data, size_t len) override {
        BoundedScope* scope = BoundedScope::Current();
        if (scope == nullptr) {
            std::fwrite(data, 1, len, stderr);
            return;
        }
        // Per thread, the buffer carries partial lines across writes and keeps at most 1000
        // characters of a line. Text without a closing newline stays buffered.
        static thread_local std::string line;
        for (size_t i = 0; i < len; ++i) {
            if (data[i] != '\n') {
                if (line.size() < 1000) line += static_cast<char>(data[i]);
                continue;
            }
            scope->Warned(line);
            line.clear();
        }
    }
    void finish() override {}
};

}  // namespace

// The per-stream limit starts at the structure-stream limit, memory is measured from what is in
// use at construction, and countsHeap_ chooses how often reads check memory.
BoundedScope::BoundedScope(const DecodeLimits& limits)
        : limits_(limits),
          streamLimit_(limits.structureStream),
          baselineMemory_(MemoryInUse()),
          countsHeap_(qdx::ThreadHeapBytes().has_value()) {
    current = this;
}

BoundedScope::~BoundedScope() { current = nullptr; }

BoundedScope* BoundedScope::Current() { return current; }

// For its lifetime an Extraction sets the per-stream limit of the current scope. Its destructor
// restores the saved limit if a scope is still current.
BoundedScope::Extraction::Extraction(size_t limit) {
    if (current == nullptr) return;
    saved_ = current->streamLimit_;
    current->streamLimit_ = limit;
}

BoundedScope::Extraction::~Extraction() {
    if (current != nullptr && saved_ != 0) current->streamLimit_ = saved_;
}

void BoundedScope::Refuse(std::string reason) {
    // Only the first reason is kept, and any later breach throws that first reason again.
    if (reason_.empty()) reason_ = std::move(reason);
    throw ELimitExceeded(reason_);
}

void BoundedScope::CheckMemory() {
    const size_t now = MemoryInUse();
    // Memory below the baseline never counts; only growth beyond memoryGrowth is refused.
    if (now > baselineMemory_ && now - baselineMemory_ > limits_.memoryGrowth) {
        Refuse("das Lesen des PDF bräuchte mehr als " + Megabytes(limits_.memoryGrowth) + " Arbeitsspeicher");
    }
}

void BoundedScope::Produced(size_t bytes, size_t streamTotal) {
    // Once Exceeded() reports a breach, every further output throws the stored reason again.
    if (Exceeded()) throw ELimitExceeded(reason_);
    if (streamTotal > streamLimit_) {
        Refuse("ein komprimierter Datenstrom des PDF entpackt sich auf mehr als " + Megabytes(streamLimit_));
    }
    produced_ += bytes;
    if (produced_ > limits_.total) {
        Refuse("die komprimierten Datenströme des PDF entpacken sich auf mehr als " + Megabytes(limits_.total));
    }
    bytesSinceCheck_ += bytes;
    // The memory check runs after each mebibyte of output in all.
    if (bytesSinceCheck_ >= (1u << 20)) {
        bytesSinceCheck_ = 0;
        CheckMemory();
    }
}

void BoundedScope::Reading() { Working(); }

void BoundedScope::Working() {
    if (Exceeded()) throw ELimitExceeded(reason_);
    // A read is at most a few kilobytes. The thread's heap count is cheap to
    // read: every call. The process's resident memory: every 256th covers
    // QPDF's parsing closely enough (it gains at most some megabytes between).
    if (countsHeap_ || ++readsSinceCheck_ % 256 == 0) CheckMemory();
}

void BoundedScope::Warned(std::string_view line) {
    // Empty lines are dropped. Every other line is counted, but only the first kFirstWarnings are
    // kept.
    if (line.empty()) return;
    ++warningCount_;
    if (firstWarnings_.size() < kFirstWarnings) firstWarnings_.emplace_back(line);
}

void InstallBoundedDecoders() {
    static std::once_flag once;
    // Registration and the logger redirection happen once per process, on whichever thread calls
    // first.
    std::call_once(once, [] {
        QPDF::registerStreamFilter("/FlateDecode", [] { return std::make_shared<BoundedFilter>(Kind::Flate); });
        QPDF::registerStreamFilter("/LZWDecode", [] { return std::make_shared<BoundedFilter>(Kind::Lzw); });
        QPDF::registerStreamFilter("/RunLengthDecode", [] { return std::make_shared<BoundedFilter>(Kind::RunLength); });
        QPDF::registerStreamFilter("/ASCII85Decode", [] { return std::make_shared<BoundedFilter>(Kind::Ascii85); });
        auto warnings = std::make_shared<ScopedWarnings>();
        // QPDF's warnings and errors both go to the same per-thread sink.
        QPDFLogger::defaultLogger()->setWarn(warnings);
        QPDFLogger::defaultLogger()->setError(warnings);
    });
}

std::shared_ptr<InputSource> BoundedInput(std::string_view bytes, const std::string& name) {
    // Buffer takes a non-const pointer, but these bytes are only read. The caller must keep them
    // alive while the input source is in use.
    auto buffer =
        std::make_unique<Buffer>(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())), bytes.size());
    return std::make_shared<Input>(name, std::move(buffer));
}

}  // namespace sx::pdf
