// German texts for what Qt itself shows (file dialog, standard buttons,
// context menus): Qt's own German catalogue where it is installed, and our
// own texts for the strings the program's users meet where it is missing.
#pragma once

#include <QTranslator>

namespace qdx::gui {

// The German texts of our own for Qt's strings; asked only for what Qt's
// catalogue does not translate.
class GermanFallbackTranslator : public QTranslator {
    Q_OBJECT
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
};

// Installs the fallback texts, then Qt's German catalogue (qtbase_de.qm from
// Qt's translations folder), which is asked first. Call once after the
// application object is made. False when Qt's catalogue was not found; the
// fallback texts are in place either way.
bool InstallGermanTranslations();

}  // namespace qdx::gui
