// 6.2.8.3 JPEG2000: the header boxes of JPXDecode images.
#include "PlainText.h"
#include "pdfa/Rules.h"

#include <qpdf/Buffer.hh>

#include <cstdint>

namespace sx::pdfa {

namespace {

constexpr size_t kMaxImageBytes = 64u << 20;

uint32_t Be32(std::string_view d, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(d[at]) << 24 | static_cast<unsigned char>(d[at + 1]) << 16 |
                                 static_cast<unsigned char>(d[at + 2]) << 8 | static_cast<unsigned char>(d[at + 3]));
}

struct JpxHeader {
    bool found = false;
    int components = 0;
    int bitDepth = 0;  // 0: varies per component (bpcc)
    bool bitDepthsOk = true;  // every component 1..38 bits
    struct Colour {
        int method = 0, approx = 0;
        uint32_t enumerated = 0;
    };
    std::vector<Colour> colours;
};

void ReadBoxes(std::string_view d, JpxHeader& h, int depth) {
    size_t p = 0;
    for (int n = 0; p + 8 <= d.size() && n < 1000; ++n) {
        uint64_t length = Be32(d, p);
        const std::string_view type = d.substr(p + 4, 4);
        size_t header = 8;
        if (length == 1) {
            if (p + 16 > d.size()) return;
            length = static_cast<uint64_t>(Be32(d, p + 8)) << 32 | Be32(d, p + 12);
            header = 16;
        } else if (length == 0) {
            length = d.size() - p;
        }
        if (length < header || p + length > d.size()) return;
        const std::string_view body = d.substr(p + header, static_cast<size_t>(length) - header);
        if (type == "jp2h" && depth == 0) {
            ReadBoxes(body, h, depth + 1);
        } else if (type == "ihdr" && body.size() >= 14) {
            h.found = true;
            h.components = static_cast<unsigned char>(body[8]) << 8 | static_cast<unsigned char>(body[9]);
            const int bpc = static_cast<unsigned char>(body[10]);
            h.bitDepth = bpc == 255 ? 0 : (bpc & 0x7F) + 1;
        } else if (type == "bpcc") {
            for (unsigned char b : body) {
                const int bits = (b & 0x7F) + 1;
                if (bits > 38) h.bitDepthsOk = false;
            }
        } else if (type == "colr" && body.size() >= 3) {
            JpxHeader::Colour c;
            c.method = static_cast<unsigned char>(body[0]);
            c.approx = static_cast<unsigned char>(body[2]);
            if (c.method == 1 && body.size() >= 7) c.enumerated = Be32(body, 3);
            h.colours.push_back(c);
        } else if (type == "jp2c") {
            return;
        }
        p += static_cast<size_t>(length);
    }
}

}  // namespace

void CheckJpx(Context& c, QPDFObjectHandle image, const std::string& what) {
    QPDFObjectHandle d = image.getDict();
    QPDFObjectHandle filter = d.getKey("/Filter");
    const bool jpx = filter.isNameAndEquals("/JPXDecode") ||
                     (filter.isArray() && filter.getArrayNItems() > 0 &&
                      filter.getArrayItem(filter.getArrayNItems() - 1).isNameAndEquals("/JPXDecode"));
    if (!jpx) return;
    // JPXDecode is the image's only filter, or QPDF undoes those before it.
    std::string data;
    if (filter.isName()) {
        QPDFObjectHandle length = d.getKey("/Length");
        if (!length.isInteger() || length.getIntValue() < 0 ||
            static_cast<unsigned long long>(length.getIntValue()) > kMaxImageBytes)
            return;
        std::shared_ptr<Buffer> raw = image.getRawStreamData();
        data.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
    } else if (!c.StreamData(image, data, kMaxImageBytes)) {
        return;  // not judged
    }
    JpxHeader h;
    if (data.size() >= 4 && static_cast<unsigned char>(data[0]) == 0xFF &&
        static_cast<unsigned char>(data[1]) == 0x4F) {
        // A bare codestream: components and depths from the SIZ marker.
        if (data.size() >= 42 && static_cast<unsigned char>(data[2]) == 0xFF &&
            static_cast<unsigned char>(data[3]) == 0x51) {
            h.found = true;
            h.components = static_cast<unsigned char>(data[40]) << 8 | static_cast<unsigned char>(data[41]);
            for (int i = 0; i < h.components && 42 + 3 * i < static_cast<int>(data.size()); ++i) {
                if ((static_cast<unsigned char>(data[42 + 3 * i]) & 0x7F) + 1 > 38) h.bitDepthsOk = false;
            }
            h.bitDepth = 0;
        }
    } else {
        ReadBoxes(data, h, 0);
    }
    if (!h.found) {
        c.findings.Error("6.2.8.3", "Das JPEG2000-Bild " + what + " hat keinen lesbaren Bildkopf");
        return;
    }
    if (h.components != 1 && h.components != 3 && h.components != 4) {
        c.findings.Error("6.2.8.3", "Das JPEG2000-Bild " + what + " hat " + plain::Digits(h.components) +
                                        " Farbkomponenten (erlaubt sind 1, 3 und 4)");
    }
    if ((h.bitDepth != 0 && h.bitDepth > 38) || !h.bitDepthsOk) {
        c.findings.Error("6.2.8.3", "Das JPEG2000-Bild " + what + " hat mehr als 38 Bit je Komponente");
    }
    if (d.hasKey("/ColorSpace")) return;
    int approx = 0;
    for (const auto& col : h.colours) approx += col.approx == 1;
    if (h.colours.size() > 1 && approx != 1) {
        c.findings.Error("6.2.8.3", "Das JPEG2000-Bild " + what + " ohne /ColorSpace hat " +
                                        plain::Digits(h.colours.size()) +
                                        " Farbraumangaben, aber nicht genau eine mit APPROX 1");
    }
    for (const auto& col : h.colours) {
        if (col.method < 1 || col.method > 3) {
            c.findings.Error("6.2.8.3", "Das JPEG2000-Bild " + what +
                                            " ohne /ColorSpace hat eine Farbraumangabe mit METH " +
                                            plain::Digits(col.method) + " (erlaubt sind 1, 2 und 3)");
        }
        if (col.method == 1 && col.enumerated == 19) {
            c.findings.Error("6.2.8.3",
                             "Das JPEG2000-Bild " + what + " ohne /ColorSpace verwendet den Farbraum CIEJab");
        }
    }
}

}  // namespace sx::pdfa
