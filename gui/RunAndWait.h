// Starts a program with an argument list (never through a shell) and waits
// for its end, showing its output live in a modal window.
#pragma once

#include <QString>

namespace qdx::gui {

// `parameters` is split like a command line. While the program runs, a modal
// window shows its output, the current file and a progress bar (documents
// done of the PDF/XML files the folder given with -p held at the start).
// False at once when the program cannot be started.
bool RunAndWait(const QString& programPath, const QString& parameters, int showCommand);

}  // namespace qdx::gui
