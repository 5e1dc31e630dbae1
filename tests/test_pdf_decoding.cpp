// The bounded stream decoders of the PDF reader against QPDF's own, and the
// limits they keep.
#include "StreamEncodings.h"
#include "pdf/BoundedDecoding.h"

#include <qpdf/QPDF.hh>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

using namespace qdxtest;

namespace {

// Deterministic pseudo-random bytes from a linear congruential step. The same seed always yields
// the same string, so QPDF's decoders and the bounded ones are fed identical input.
std::string Bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Each byte is bits 16 to 23 of the new state. Unsigned arithmetic wraps modulo 2^32, so
        // the sequence is defined for every seed.
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

// Rows of PNG-predicted data with every filter type, and one unknown.
std::string PngRows(size_t rowBytes, size_t rows, size_t cut) {
    std::string s;
    // Each row is one filter-type byte followed by rowBytes data bytes. Row r gets type r % 5,
    // except rows with r % 6 == 5, which get 7: rows 0 to 4 carry types 0 to 4, row 5 carries 7,
    // row 6 type 1.
    for (size_t r = 0; r < rows; ++r) s += static_cast<char>(r % 6 == 5 ? 7 : r % 5) + Bytes(rowBytes, unsigned(r));
    // Dropping cut bytes from the end leaves a short last row. With rowBytes 21 and cut 9, the
    // last 22-byte row keeps 13 bytes.
    return s.substr(0, s.size() - cut);
}

// One test stream: the encoded bytes plus its /Filter and /DecodeParms as PDF source text for QPDF
// to parse.
struct StreamCase {
    const char* name;
    std::string raw;
    std::string filter, parms;  // PDF syntax
};

// Decodes through whichever decoders QPDF has registered at the time. The same function therefore
// gives QPDF's result before InstallBoundedDecoders and the bounded decoders' result after it.
std::string Decode(const StreamCase& c) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
    // An empty parms string means no /DecodeParms at all, passed as a null object.
    stream.replaceStreamData(c.raw, QPDFObjectHandle::parse(c.filter),
                             c.parms.empty() ? QPDFObjectHandle::newNull() : QPDFObjectHandle::parse(c.parms));
    // The specialized decode level also undoes run-length encoding, which the general level leaves
    // in place. A stream that cannot be decoded makes the call throw.
    auto b = stream.getStreamData(qpdf_dl_specialized);
    return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

TEST(BoundedDecoding, DecodesAsQpdfDoes) {
    // A readable head, a long run of one letter, 20000 random bytes and a tail: long matches and
    // incompressible data in one stream.
    const std::string text = "Rechnung 4711 " + std::string(3000, 'x') + Bytes(20000, 7) + "Ende";
    // Pins the LZW encoder helper to a fixed output. The LZW cases then compare decoders on a
    // known encoding, not on one that merely round-trips with itself.
    ASSERT_EQ(Lzw("-----A---B", true), std::string("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9));
    const std::vector<StreamCase> cases = {
        {"Flate", Deflate(text), "/FlateDecode", ""},
        {"Flate, abbreviated", Deflate(text), "/Fl", ""},
        {"PNG predictors", Deflate(PngRows(5, 300, 0)), "/FlateDecode", "<< /Predictor 12 /Columns 5 >>"},
        {"PNG, 3 colours, short last row", Deflate(PngRows(21, 50, 9)), "/FlateDecode",
         "<< /Predictor 15 /Colors 3 /Columns 7 >>"},
        {"PNG, 16 bits", Deflate(PngRows(12, 40, 0)), "/FlateDecode",
         "<< /Predictor 11 /Colors 2 /BitsPerComponent 16 /Columns 3 >>"},
        {"PNG, 4 bits", Deflate(PngRows(3, 40, 0)), "/FlateDecode",
         "<< /Predictor 10 /BitsPerComponent 4 /Columns 5 >>"},
        {"TIFF, short last row", Deflate(Bytes(200, 3)), "/FlateDecode", "<< /Predictor 2 /Colors 3 /Columns 7 >>"},
        {"LZW", Lzw(text + text, true), "/LZWDecode", ""},
        {"LZW, late change", Lzw(text + text, false), "/LZWDecode", "<< /EarlyChange 0 >>"},
        {"LZW and PNG", Lzw(PngRows(5, 300, 0), true), "/LZWDecode", "<< /Predictor 12 /Columns 5 >>"},
        {"run length", RunLength(text), "/RunLengthDecode", ""},
        {"ASCII85", Ascii85(text + std::string(9, '\0') + "abc"), "/ASCII85Decode", ""},
        {"ASCII85 of Flate", Ascii85(Deflate(text)), "[ /ASCII85Decode /FlateDecode ]", ""},
        {"ASCIIHex", AsciiHex(text), "/ASCIIHexDecode", ""},
        {"ASCIIHex of run length", AsciiHex(RunLength(text)), "[ /AHx /RL ]", ""},
        {"Flate of run length", Deflate(RunLength(text)), "[ /FlateDecode /RunLengthDecode ]", ""},
    };
    // QPDF's own decoders first, then ours for the same streams.
    std::vector<std::string> expected;
    // QPDF must decode every case on its own. A failure here means the test data is broken, not
    // the bounded decoders.
    for (const auto& c : cases) {
        try {
            expected.push_back(Decode(c));
        } catch (const std::exception& e) {
            FAIL() << c.name << ": " << e.what();
        }
    }
    // From here on Decode goes through the bounded decoders, and each result must equal QPDF's
    // byte for byte.
    sx::pdf::InstallBoundedDecoders();
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(Decode(cases[i]), expected[i]) << cases[i].name;
    }
    // Checks the plain Flate case against the text itself, so two decoders cannot agree on a wrong
    // result unnoticed.
    EXPECT_EQ(expected[0], text);
}

TEST(BoundedDecoding, StreamsBeyondTheLimitsAreRefused) {
    sx::pdf::InstallBoundedDecoders();
    // 3 MiB (3 << 20 bytes) of blanks that deflate to a small stream, past the 1 MB the refusal
    // text names.
    const std::string big = Deflate(std::string(3u << 20, ' '));
    const StreamCase bomb{"3 MB of blanks", big, "/FlateDecode", ""};
    {
        // The refusal is both thrown and recorded in the scope, where Exceeded and Reason read it
        // back.
        sx::pdf::BoundedScope scope;
        EXPECT_THROW(Decode(bomb), std::exception);
        EXPECT_TRUE(scope.Exceeded());
        EXPECT_NE(scope.Reason().find("entpackt sich auf mehr als 1 MB"), std::string::npos) << scope.Reason();
        // Once refused, every further decoding in the scope is refused too.
        EXPECT_THROW(Decode({"small", Deflate("x"), "/FlateDecode", ""}), std::exception);
    }
    {
        sx::pdf::BoundedScope scope;
        // An extraction limit of 4 MiB lets the 3 MiB stream decode in full within this scope.
        sx::pdf::BoundedScope::Extraction extraction(4u << 20);
        EXPECT_EQ(Decode(bomb).size(), 3u << 20);
        EXPECT_FALSE(scope.Exceeded());
    }
    {
        // One stream may reach 8 MiB, all streams together 5 MiB. The first 3 MiB decoding passes;
        // the second would bring the total to 6 MiB and is refused.
        sx::pdf::BoundedScope scope({.structureStream = 8u << 20, .total = 5u << 20});
        Decode(bomb);
        EXPECT_THROW(Decode(bomb), std::exception);
        EXPECT_NE(scope.Reason().find("mehr als 5 MB"), std::string::npos) << scope.Reason();
    }
    EXPECT_EQ(Decode(bomb).size(), 3u << 20);  // no scope, no limit
}

// einvoice-check works on several files side by side: the memory bound of one
// file's check counts what that check holds, not what the other threads take.
TEST(BoundedDecoding, TheMemoryBoundCountsOnlyTheCheckingThread) {
    // Writing every byte makes the block's pages really used, so a measure of memory in use sees
    // them, which an allocation alone may not.
    auto touched = [](size_t bytes) {
        auto block = std::make_unique<char[]>(bytes);
        std::memset(block.get(), 'x', bytes);
        return block;
    };
    // Working is where the scope compares memory growth with its bound; 512 calls give it many
    // chances to do so.
    auto work = [](sx::pdf::BoundedScope& scope) {
        for (int i = 0; i < 512; ++i) scope.Working();
    };
    sx::pdf::BoundedScope scope({.memoryGrowth = 64u << 20});
    {
        std::mutex m;
        std::condition_variable cv;
        bool held = false, done = false;
        // The other thread keeps its 300 MiB until the main thread sets done, so the block exists
        // the whole time work runs.
        std::thread other([&] {
            auto block = touched(300u << 20);
            std::unique_lock lock(m);
            held = true;
            cv.notify_all();
            cv.wait(lock, [&] { return done; });
        });
        {
            std::unique_lock lock(m);
            // Waits until the other thread's block is written before measuring.
            cv.wait(lock, [&] { return held; });
        }
        EXPECT_NO_THROW(work(scope)) << "300 MB of another thread counted against this check";
        {
            std::lock_guard lock(m);
            done = true;
        }
        cv.notify_all();
        other.join();
    }
    EXPECT_FALSE(scope.Exceeded());
    // 100 MiB touched by this thread itself goes past the 64 MiB bound.
    auto own = touched(100u << 20);
    EXPECT_THROW(work(scope), sx::pdf::ELimitExceeded);
    EXPECT_NE(scope.Reason().find("mehr als 64 MB Arbeitsspeicher"), std::string::npos) << scope.Reason();
}

}  // namespace
