/*
 * Decides which folder entries are documents. DocumentKindOf judges a name by its last extension
 * alone. IsDocumentEntry adds that the entry is no folder. DocumentsIn passes each entry of a
 * folder through IsDocumentEntry, giving it the open directory's descriptor so that links and
 * entries of unknown type are examined relative to that folder.
 */
#include "Documents.h"

#include <sys/stat.h>
#include <memory>

namespace qdx {

namespace {

// Only a is upper-cased, so b must already be upper case, as in the calls below.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != b[i]) return false;
    }
    return true;
}

}  // namespace

DocumentKind DocumentKindOf(std::string_view fileName) {
    const size_t slash = fileName.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return DocumentKind::None;
    // The extension keeps its dot: "scan.tar.pdf" gives ".pdf" and is Pdf, and a hidden ".xml"
    // with its dot at 0 is Xml.
    const std::string_view ext = name.substr(dot);
    if (EqualsAsciiNoCase(ext, ".PDF")) return DocumentKind::Pdf;
    if (EqualsAsciiNoCase(ext, ".XML")) return DocumentKind::Xml;
    return DocumentKind::None;
}

bool IsDocumentEntry(int folderFd, const dirent& entry) {
    const std::string_view name = entry.d_name;
    if (name == "." || name == ".." || DocumentKindOf(name) == DocumentKind::None) return false;
    if (entry.d_type == DT_DIR) return false;
    // Only a link or an unknown type needs a stat that follows links; any other known type is
    // taken as a file.
    if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK) return true;
    struct stat st {};
    // A failed stat, as on a dangling link, counts as a document.
    return !(::fstatat(folderFd, entry.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode));
}

std::vector<std::string> DocumentsIn(const std::string& folder) {
    std::vector<std::string> names;
    if (folder.empty()) return names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (IsDocumentEntry(::dirfd(dir.get()), *entry)) names.emplace_back(entry->d_name);
    }
    return names;
}

}  // namespace qdx
