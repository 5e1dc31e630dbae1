/*
 * Reads a settings file into a list of lines without their line ends, remembering whether it began
 * with a UTF-8 or UTF-16 byte order mark, and writes it back in that same encoding with CRLF line
 * ends. Sections and keys are found by scanning the lines again on each call, ignoring case; a
 * section runs from its header to the next header line. Writing replaces an existing key's line in
 * place or inserts a new line, so comments, blank lines and order stay as they were. The usual
 * order is Load, then ReadString or WriteString, then Save.
 */
#include "IniFile.h"

#include "FileIO.h"
#include "Std.h"

namespace qdx {

namespace {

bool IsSectionLine(std::string_view trimmed) {
    return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']';
}

// Pairs bytes into 16-bit units in the given byte order; an odd trailing byte is dropped.
std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        units += bigEndian ? char16_t((a << 8) | b) : char16_t((b << 8) | a);
    }
    return units;
}

// Each unit becomes two bytes, the high byte first only when big-endian.
std::string EncodeUtf16(std::u16string_view units, bool bigEndian) {
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        const char hi = char(u >> 8), lo = char(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

}  // namespace

IniFile IniFile::Load(const std::filesystem::path& file) {
    const auto bytes = ReadDataFile(file, kMaxBytes, "Einstellungsdatei");
    // When ReadDataFile yields nothing, the result is an IniFile with no lines.
    return bytes ? FromText(*bytes) : IniFile{};
}

IniFile IniFile::FromText(std::string_view bytes) {
    IniFile ini;
    std::string text;
    // The byte order mark is stripped and its encoding stored so Bytes can write it back; text
    // with no mark is kept as it is.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        ini.encoding_ = Encoding::Utf8Bom;
        text = bytes.substr(3);
    } else if (bytes.substr(0, 2) == "\xFF\xFE") {
        ini.encoding_ = Encoding::Utf16LE;
        text = Utf16ToUtf8(DecodeUtf16(bytes.substr(2), false));
    } else if (bytes.substr(0, 2) == "\xFE\xFF") {
        ini.encoding_ = Encoding::Utf16BE;
        text = Utf16ToUtf8(DecodeUtf16(bytes.substr(2), true));
    } else {
        text = bytes;
    }
    size_t start = 0;
    // Splits at LF and drops one CR before it, so LF and CRLF files both work; a final line end
    // adds no empty line, e.g. "a\r\nb\r\n" gives the lines "a" and "b".
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ini.lines_.push_back(std::move(line));
        start = end + 1;
    }
    return ini;
}

bool IniFile::SplitKeyLine(std::string_view line, std::string_view& name, std::string_view& value) {
    const std::string_view trimmed = TrimBlanks(line);
    // Blank lines, lines starting with ';', section headers and lines without '=' are not entries;
    // only the first '=' splits, so a value may itself contain '='.
    if (trimmed.empty() || trimmed.front() == ';' || IsSectionLine(trimmed)) return false;
    const size_t eq = trimmed.find('=');
    if (eq == std::string_view::npos) return false;
    name = TrimBlanks(trimmed.substr(0, eq));
    value = TrimBlanks(trimmed.substr(eq + 1));
    return true;
}

// The first header whose trimmed inner name matches wins; the range starts at the header and ends
// before the next header or at the end of the lines.
std::optional<IniFile::Range> IniFile::FindSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        const std::string_view trimmed = TrimBlanks(lines_[i]);
        if (!IsSectionLine(trimmed) || !EqualsNoCase(TrimBlanks(trimmed.substr(1, trimmed.size() - 2)), section))
            continue;
        size_t end = i + 1;
        while (end < lines_.size() && !IsSectionLine(TrimBlanks(lines_[end]))) ++end;
        return Range{i, end};
    }
    return std::nullopt;
}

std::optional<std::string> IniFile::Value(std::string_view section, std::string_view key) const {
    const auto range = FindSection(section);
    if (!range) return std::nullopt;
    // The first matching key in the section wins, and later duplicates are ignored.
    for (size_t i = range->header + 1; i < range->end; ++i) {
        std::string_view name, value;
        if (SplitKeyLine(lines_[i], name, value) && EqualsNoCase(name, key)) return std::string(value);
    }
    return std::nullopt;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const {
    auto value = Value(section, key);
    return value ? *value : std::string(fallback);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // Line ends inside the value become spaces, so the entry stays on one line and reads back
    // under the same key.
    std::string line(key);
    line += '=';
    for (char c : value) line += (c == '\r' || c == '\n') ? ' ' : c;

    auto range = FindSection(section);
    if (!range) {
        // A new section goes at the end, after a blank separator line unless the last line is
        // already blank.
        if (!lines_.empty() && !TrimBlanks(lines_.back()).empty()) lines_.emplace_back();
        lines_.push_back("[" + std::string(section) + "]");
        lines_.push_back(std::move(line));
        return;
    }
    // Tracks the section's last non-blank line, so a new key goes before trailing blank lines
    // rather than after them; in a section with no such line it goes right after the header.
    size_t lastEntry = range->header;
    for (size_t i = range->header + 1; i < range->end; ++i) {
        std::string_view name, current;
        if (SplitKeyLine(lines_[i], name, current)) {
            if (EqualsNoCase(name, key)) {
                // Keep the spelling of the name already in the file.
                lines_[i] = std::string(name) + line.substr(key.size());
                return;
            }
        }
        if (!TrimBlanks(lines_[i]).empty()) lastEntry = i;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastEntry + 1), std::move(line));
}

// Every line, the last one included, gets CRLF; for UTF-16 the text is converted back from UTF-8
// first.
std::string IniFile::Bytes() const {
    std::string text;
    for (const auto& line : lines_) {
        text += line;
        text += "\r\n";
    }
    switch (encoding_) {
        case Encoding::Plain: return text;
        case Encoding::Utf8Bom: return "\xEF\xBB\xBF" + text;
        case Encoding::Utf16LE: return "\xFF\xFE" + EncodeUtf16(Utf8ToUtf16(text), false);
        case Encoding::Utf16BE: return "\xFE\xFF" + EncodeUtf16(Utf8ToUtf16(text), true);
    }
    return text;
}

void IniFile::Save(const std::filesystem::path& file) const {
    std::error_code ec;
    // Checked before writing, because afterwards the file exists; if the check fails, the error
    // code makes exists return false and the file counts as new.
    const bool isNew = !std::filesystem::exists(file, ec);
    WriteFileAtomically(file, Bytes());
    // A replaced file keeps its rights; a new one is shared with the group.
    if (isNew) ShareNewFile(file);
}

// An exact match comes first, then the first directory entry whose name matches ignoring case; if
// neither is found or the folder cannot be read, the plain joined path is returned.
std::filesystem::path FindNameNoCase(const std::filesystem::path& folder, std::string_view name) {
    std::error_code ec;
    if (std::filesystem::exists(folder / name, ec)) return folder / name;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (EqualsNoCase(it->path().filename().string(), name)) return it->path();
    }
    return folder / name;
}

}  // namespace qdx
