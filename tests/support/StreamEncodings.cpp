/*
 * Produces encoded test input for PDF stream filters: Flate and run length go through qpdf
 * pipelines, while ASCII85, ASCIIHex and LZW are built by hand here. EncodedFor chains these
 * encoders in reverse order of a /Filter list, so decoding with the filters in their listed order
 * gives the input back. Each encoder takes and returns raw bytes in a std::string and keeps no
 * state between calls.
 */
#include "StreamEncodings.h"

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_RunLength.hh>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>

namespace qdxtest {

namespace {

// Writes all of `in` into the head of a pipeline whose last stage is `out`, then calls finish so
// every stage flushes. Only after that does the buffer hold the whole encoded result.
std::string Through(Pipeline& p, Pl_Buffer& out, const std::string& in) {
    p.write(reinterpret_cast<const unsigned char*>(in.data()), in.size());
    p.finish();
    auto b = out.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

}  // namespace

std::string Deflate(const std::string& in) {
    Pl_Buffer out("out");
    Pl_Flate flate("deflate", &out, Pl_Flate::a_deflate);
    return Through(flate, out, in);
}

std::string RunLength(const std::string& in) {
    Pl_Buffer out("out");
    Pl_RunLength rl("rl", &out, Pl_RunLength::a_encode);
    return Through(rl, out, in);
}

std::string Ascii85(const std::string& in) {
    std::string out;
    for (size_t i = 0; i < in.size(); i += 4) {
        // The last group may be short, with n from 1 to 3. The missing bytes count as zero in v,
        // so "A" alone gives v = 0x41000000.
        const size_t n = std::min<size_t>(4, in.size() - i);
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(in[i + k]) : 0u);
        // 'z' stands only for a full group of four zero bytes; a short group of zeros is written
        // out as digits.
        if (n == 4 && v == 0) {
            out += 'z';
            continue;
        }
        char group[5];
        for (int k = 4; k >= 0; --k, v /= 85) group[k] = static_cast<char>('!' + v % 85);
        // A group of n input bytes keeps n + 1 of its five digits, so one byte becomes two
        // characters.
        out.append(group, n + 1);
        if (i % 40 == 0) out += "\n ";
    }
    return out + "~>";
}

// LZW as PDF writes it; a clear code every 3,000 codes.
std::string Lzw(const std::string& in, bool earlyChange) {
    std::string out;
    uint32_t bits = 0;
    int pending = 0;
    int count = 0;  // codes since the last clear
    auto put = [&](unsigned code) {
        ++count;
        int width = 9;
        // The width grows from 9 to 12 bits as the decoder's table fills. With earlyChange, the
        // code with count 255 after a clear is the first of 10 bits (count - 1 >= 511 - 256 - 1);
        // without it, count 256 is the first. 11 bits start at count 767 or 768, and 12 bits at
        // 1791 or 1792.
        for (int t : {511, 1023, 2047}) width += count - 1 >= t - 256 - (earlyChange ? 1 : 0);
        // At most 7 bits wait from before, and a code has at most 12, so the 32-bit accumulator
        // keeps every bit not yet written.
        bits = bits << width | code;
        pending += width;
        while (pending >= 8) {
            out += static_cast<char>((bits >> (pending - 8)) & 0xFF);
            pending -= 8;
        }
    };
    std::map<std::string, unsigned> table;
    unsigned next = 258;
    auto codeOf = [&](const std::string& w) { return w.size() == 1 ? static_cast<unsigned char>(w[0]) : table.at(w); };
    // The stream opens with a clear code. count is reset so that the first data code is count 1.
    put(256);
    count = 0;
    std::string w;
    for (char c : in) {
        if (w.empty() || table.count(w + c)) {
            w += c;
            continue;
        }
        put(codeOf(w));
        // After 3,000 codes the table has grown by at most 2,999 entries past 258. It stays below
        // 4096, the most a 12-bit code can name. The clear code itself goes out at the current
        // width.
        if (count >= 3000) {
            put(256);
            count = 0;
            table.clear();
            next = 258;
        } else {
            table[w + c] = next++;
        }
        w = std::string(1, c);
    }
    if (!w.empty()) put(codeOf(w));
    put(257);
    // The last partial byte is padded with zero bits on the right.
    if (pending > 0) out += static_cast<char>((bits << (8 - pending)) & 0xFF);
    return out;
}

std::string AsciiHex(const std::string& in) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        const auto b = static_cast<unsigned char>(in[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
        if (i % 32 == 31) out += '\n';
    }
    return out + ">";
}

std::string EncodedFor(const std::string& in, const std::vector<std::string>& filters) {
    std::string data = in;
    for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
        const std::string& f = *it;
        // Filters name decoders in the order they run, so the encoders run from the last one back:
        // {"/A85", "/Fl"} deflates first and then writes ASCII85. LZW is always written with
        // earlyChange on, and an empty list returns `in` unchanged.
        if (f == "/FlateDecode" || f == "/Fl") data = Deflate(data);
        else if (f == "/LZWDecode" || f == "/LZW") data = Lzw(data, true);
        else if (f == "/RunLengthDecode" || f == "/RL") data = RunLength(data);
        else if (f == "/ASCII85Decode" || f == "/A85") data = Ascii85(data);
        else if (f == "/ASCIIHexDecode" || f == "/AHx") data = AsciiHex(data);
        else throw std::invalid_argument("no encoder for " + f);
    }
    return data;
}

}  // namespace qdxtest
