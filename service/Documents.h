// What counts as a document of the upload folder: one rule for the console's
// scan, the progress count, the preview's list, the check after an upload
// and the kind a file is checked as.
#pragma once

#include <dirent.h>
#include <string>
#include <string_view>
#include <vector>

namespace qdx {

enum class DocumentKind { None, Pdf, Xml };

// The kind a file name (a path allowed) stands for: ".pdf" or ".xml" after
// the last dot of the name, in any letter case. Hidden names count too.
DocumentKind DocumentKindOf(std::string_view fileName);

// A folder entry is a document when its name is and it is no folder (links
// followed; an entry that cannot be examined, a dangling link, counts as a
// file, as a listing shows it).
bool IsDocumentEntry(int folderFd, const dirent& entry);

// The names of the documents in `folder`, in the order the folder lists
// them; empty when the folder cannot be read.
std::vector<std::string> DocumentsIn(const std::string& folder);

}  // namespace qdx
