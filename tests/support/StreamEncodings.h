// Encoders for the stream filters of PDF, to build test streams that each
// decoder must read back: what QPDF offers (Flate, run length) and small ones
// of our own where it only decodes (ASCII85, ASCIIHex, LZW).
#pragma once

#include <string>
#include <vector>

namespace qdxtest {

std::string Deflate(const std::string& in);
std::string RunLength(const std::string& in);
std::string Ascii85(const std::string& in);
std::string AsciiHex(const std::string& in);
// LZW as PDF writes it; a clear code every 3,000 codes.
std::string Lzw(const std::string& in, bool earlyChange);

// `in` encoded so that the PDF filters named, applied in order, decode it
// ("/FlateDecode", "/Fl", "/LZWDecode", "/RunLengthDecode", "/ASCII85Decode",
// "/ASCIIHexDecode" and their abbreviations).
std::string EncodedFor(const std::string& in, const std::vector<std::string>& filters);

}  // namespace qdxtest
