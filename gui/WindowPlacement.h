// Size and position of a window, and splitter positions, kept per user
// between runs (QSettings of the application, section "Fenster").
#pragma once

#include <QString>

class QSplitter;
class QWidget;

namespace qdx::gui {

// Takes the stored size and position of `window` under `name`, when one is
// stored and still lies on a screen; otherwise leaves the window as it is.
void RestorePlacement(QWidget* window, const QString& name);
void SavePlacement(const QWidget* window, const QString& name);
void RestoreSplitter(QSplitter* splitter, const QString& name);
void SaveSplitter(const QSplitter* splitter, const QString& name);

}  // namespace qdx::gui
