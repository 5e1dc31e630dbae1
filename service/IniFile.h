// A settings file kept whole in memory: names match without case, every line
// that is not changed (other sections, keys, comments) is written back as it
// was, and the file is replaced atomically.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qdx {

class IniFile {
public:
    enum class Encoding { Plain, Utf8Bom, Utf16LE, Utf16BE };

    IniFile() = default;

    // A settings file is small: a larger one is refused.
    static constexpr uint64_t kMaxBytes = 1024 * 1024;

    // A missing file gives an empty one. An unreadable one, a symbolic link,
    // a FIFO or device, or a file larger than kMaxBytes raises EFileError.
    static IniFile Load(const std::filesystem::path& file);
    static IniFile FromText(std::string_view bytes);

    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;

    // Line breaks in the value become blanks: a value never spans lines.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    // The file's bytes in its encoding, lines ended by CR LF.
    std::string Bytes() const;

    // Writes a temporary file beside the target and renames it over the
    // target; on failure the old file is untouched and EFileError is raised.
    // A file that did not exist before gets the group's rights (ShareNewFile).
    void Save(const std::filesystem::path& file) const;

    Encoding encoding() const { return encoding_; }

private:
    struct Range {
        size_t header;  // index of the section line
        size_t end;  // one past the section's last line
    };
    std::optional<Range> FindSection(std::string_view section) const;
    static bool SplitKeyLine(std::string_view line, std::string_view& name, std::string_view& value);

    std::vector<std::string> lines_;  // UTF-8, without line ends
    Encoding encoding_ = Encoding::Plain;
};

// The entry of `folder` whose name equals `name` without regard to ASCII case;
// `folder / name` when there is none.
std::filesystem::path FindNameNoCase(const std::filesystem::path& folder, std::string_view name);

}  // namespace qdx
