/*
 * Supplies German texts for Qt's own dialog, menu and shortcut strings by installing two
 * translators. One is a fixed table of fallback texts; the other is Qt's German qtbase catalogue,
 * installed only if it loads. GermanFallbackTranslator::translate searches the table from the top
 * for a row whose context and source text both match exactly. It ignores the disambiguation and
 * the plural count. When no row matches it returns an empty string, which tells Qt to go on to the
 * next translator or to show the source text.
 */
#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

#include <cstring>

namespace qdx::gui {

namespace {

// One table row. Context and source are compared byte for byte with what Qt asks for; german is
// read as UTF-8.
struct Text {
    const char* context;
    const char* source;
    const char* german;
};

// Qt's strings as they appear in the folder and file dialogs, in the message
// boxes and in the context menus of edits (Qt's German catalogue has them all;
// these stand in where it is not installed).
const Text kTexts[] = {
    {"QPlatformTheme", "OK", "OK"},
    {"QPlatformTheme", "Cancel", "Abbrechen"},
    {"QPlatformTheme", "Open", "Öffnen"},
    {"QPlatformTheme", "Save", "Speichern"},
    {"QPlatformTheme", "Close", "Schließen"},
    {"QPlatformTheme", "&Yes", "&Ja"},
    {"QPlatformTheme", "&No", "&Nein"},
    {"QPlatformTheme", "Help", "Hilfe"},
    {"QFileDialog", "Look in:", "Suchen in:"},
    {"QFileDialog", "Back", "Zurück"},
    {"QFileDialog", "Go back", "Zurück"},
    {"QFileDialog", "Forward", "Vorwärts"},
    {"QFileDialog", "Go forward", "Vor"},
    {"QFileDialog", "Parent Directory", "Übergeordnetes Verzeichnis"},
    {"QFileDialog", "Go to the parent directory", "Gehe zum übergeordneten Verzeichnis"},
    {"QFileDialog", "Create New Folder", "Neuen Ordner erstellen"},
    {"QFileDialog", "Create a New Folder", "Neuen Ordner erstellen"},
    {"QFileDialog", "List View", "Liste"},
    {"QFileDialog", "Change to list view mode", "Wechsle zu Listenansicht"},
    {"QFileDialog", "Detail View", "Details"},
    {"QFileDialog", "Change to detail view mode", "Wechsle zu Detailansicht"},
    {"QFileDialog", "Sidebar", "Seitenleiste"},
    {"QFileDialog", "List of places and bookmarks", "Liste der Orte und Lesezeichen"},
    {"QFileDialog", "Files", "Dateien"},
    {"QFileDialog", "Files of type:", "Dateien des Typs:"},
    {"QFileDialog", "File &name:", "Datei&name:"},
    {"QFileDialog", "Directory:", "Verzeichnis:"},
    {"QFileDialog", "Directories", "Verzeichnisse"},
    {"QFileDialog", "&Open", "&Öffnen"},
    {"QFileDialog", "&Choose", "&Auswählen"},
    {"QFileDialog", "All Files (*)", "Alle Dateien (*)"},
    {"QFileDialog", "Show ", "Anzeigen "},
    {"QFileDialog", "&Rename", "&Umbenennen"},
    {"QFileDialog", "&Delete", "&Löschen"},
    {"QFileDialog", "Show &hidden files", "&Versteckte Dateien anzeigen"},
    {"QFileDialog", "&New Folder", "&Neues Verzeichnis"},
    {"QFileDialog", "New Folder", "Neues Verzeichnis"},
    {"QFileDialog", "Recent Places", "Zuletzt besucht"},
    {"QFileDialog", "%1\nDirectory not found.\nPlease verify the correct directory name was given.",
     "%1\nDas Verzeichnis konnte nicht gefunden werden.\nStellen Sie sicher, dass der Verzeichnisname richtig ist."},
    {"QFileDialog", "%1\nFile not found.\nPlease verify the correct file name was given.",
     "%1\nDie Datei konnte nicht gefunden werden.\nStellen Sie sicher, dass der Dateiname richtig ist."},
    {"QFileDialog", "Are you sure you want to delete '%1'?", "Sind Sie sicher, dass Sie '%1' löschen möchten?"},
    {"QFileSystemModel", "Name", "Name"},
    {"QFileSystemModel", "Size", "Größe"},
    {"QFileSystemModel", "Type", "Typ"},
    {"QFileSystemModel", "Kind", "Art"},
    {"QFileSystemModel", "Date Modified", "Änderungsdatum"},
    {"QFileSystemModel", "Computer", "Computer"},
    {"QAbstractFileIconProvider", "Drive", "Laufwerk"},
    {"QAbstractFileIconProvider", "Folder", "Verzeichnis"},
    {"QAbstractFileIconProvider", "File", "Datei"},
    {"QLineEdit", "&Undo", "&Rückgängig"},
    {"QLineEdit", "&Redo", "Wieder&herstellen"},
    {"QLineEdit", "Cu&t", "&Ausschneiden"},
    {"QLineEdit", "&Copy", "&Kopieren"},
    {"QLineEdit", "&Paste", "Einf&ügen"},
    {"QLineEdit", "Delete", "Löschen"},
    {"QLineEdit", "Select All", "Alles auswählen"},
    {"QWidgetTextControl", "&Undo", "&Rückgängig"},
    {"QWidgetTextControl", "&Redo", "Wieder&herstellen"},
    {"QWidgetTextControl", "Cu&t", "&Ausschneiden"},
    {"QWidgetTextControl", "&Copy", "&Kopieren"},
    {"QWidgetTextControl", "Copy &Link Location", "&Link-Adresse kopieren"},
    {"QWidgetTextControl", "&Paste", "Einf&ügen"},
    {"QWidgetTextControl", "Delete", "Löschen"},
    {"QWidgetTextControl", "Select All", "Alles auswählen"},
    // Key names in the shortcuts that menus show beside their entries.
    {"QShortcut", "Ctrl", "Strg"},
    {"QShortcut", "Shift", "Umschalt"},
    {"QShortcut", "Alt", "Alt"},
    {"QShortcut", "Meta", "Meta"},
    {"QShortcut", "Del", "Entf"},
    {"QShortcut", "Ins", "Einfg"},
    {"QShortcut", "Home", "Pos1"},
    {"QShortcut", "End", "Ende"},
    {"QShortcut", "PgUp", "Bild aufwärts"},
    {"QShortcut", "PgDown", "Bild abwärts"},
    {"QShortcut", "Space", "Leertaste"},
    {"QShortcut", "Backspace", "Rücktaste"},
    {"QShortcut", "Left", "Links"},
    {"QShortcut", "Right", "Rechts"},
    {"QShortcut", "Up", "Hoch"},
    {"QShortcut", "Down", "Herunter"},
};

}  // namespace

QString GermanFallbackTranslator::translate(const char* context, const char* sourceText, const char*, int) const {
    // strcmp cannot take a null pointer, so a null context or source text is answered as
    // untranslated.
    if (context == nullptr || sourceText == nullptr) return {};
    for (const Text& t : kTexts) {
        // The context is part of the match. The same source, such as "Delete" under QLineEdit and
        // under QWidgetTextControl, therefore uses the row for its own context, and a text asked
        // for under a context not in the table stays untranslated.
        if (std::strcmp(t.context, context) == 0 && std::strcmp(t.source, sourceText) == 0) {
            // The umlauts come out right only because the table's literals are decoded as UTF-8
            // here.
            return QString::fromUtf8(t.german);
        }
    }
    // An empty QString tells Qt that this translator has no text for the string.
    return {};
}

bool InstallGermanTranslations() {
    // The application must already exist: both translators take it as their parent, so they live
    // as long as it does.
    auto* app = QCoreApplication::instance();
    // Translators installed later are asked first: the fallback goes in first.
    QCoreApplication::installTranslator(new GermanFallbackTranslator(app));
    auto* qt = new QTranslator(app);
    // With a locale, load tries the file names built from the locale's UI languages, such as
    // "qtbase_de_DE.qm" and then "qtbase_de.qm", in Qt's translations folder.
    if (!qt->load(QLocale(QLocale::German, QLocale::Germany), "qtbase", "_",
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // A catalogue that did not load is discarded. Only the fallback stays installed, and the
        // caller learns this from false.
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    return true;
}

}  // namespace qdx::gui
