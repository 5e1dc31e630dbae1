/*
 * Implements the path edit with its trailing browse action. The text is trimmed of blanks and
 * control characters whenever it is set, left or chosen, and Files mirrors the chosen path or
 * paths. Fire hands each change to OnFilenameChange. focusInEvent records the text in oldText_ so
 * that focusOutEvent reports only a real edit; Browse sets oldText_ itself after a dialog choice.
 * The file types are kept as name/mask pairs and travel as a string of the form ('name', 'mask'),
 * ('name', 'mask').
 */
#include "OpenFileFolder.h"

#include <QAction>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QTreeView>

namespace qdx::gui {

// Every code unit up to 32 counts as trimmable, so tabs, line breaks and other C0 controls go as
// well as spaces; an all-blank string gives an empty one.
QString TrimControls(const QString& s) {
    int a = 0, b = s.size();
    while (a < b && s[a].unicode() <= 32) ++a;
    while (b > a && s[b - 1].unicode() <= 32) --b;
    return s.mid(a, b - a);
}

TOpenFileFolder::TOpenFileFolder(QWidget* parent) : QLineEdit(parent) {
    resize(200, 20);
    setAlignment(Qt::AlignLeft);
    // The default filter list, replaced whole by SetFileTypesFromString.
    FileTypes.push_back({"All Files", "*.*"});
    QIcon icon;
    icon.addPixmap(QPixmap(":/images/OpenFileFolder16x16.png"), QIcon::Normal);
    icon.addPixmap(QPixmap(":/images/OpenFileFolder16x16Hover.png"), QIcon::Active);
    icon.addPixmap(QPixmap(":/images/OpenFileFolder16x16Disable.png"), QIcon::Disabled);
    button_ = addAction(icon, QLineEdit::TrailingPosition);
    button_->setObjectName("BrowseButton");
    connect(button_, &QAction::triggered, this, [this] { Browse(); });
}

void TOpenFileFolder::Fire() {
    if (OnFilenameChange) OnFilenameChange(this);
}

// Fires on every call, even when the text stays the same; Files then holds exactly the one trimmed
// text.
void TOpenFileFolder::SetFilename(const QString& value) {
    setText(TrimControls(value));
    Files.clear();
    Files << text();
    Fire();
}

void TOpenFileFolder::focusInEvent(QFocusEvent* event) {
    oldText_ = text();
    QLineEdit::focusInEvent(event);
}

void TOpenFileFolder::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    const QString trimmed = TrimControls(text());
    setText(trimmed);
    // Compared with the text at focus-in, so an edit that only added surrounding blanks is trimmed
    // back without firing.
    if (trimmed != oldText_) {
        Files.clear();
        Files << trimmed;
        Fire();
    }
}

void TOpenFileFolder::changeEvent(QEvent* event) {
    // Keeps the browse action's enabled state in step with the edit's.
    if (event->type() == QEvent::EnabledChange) button_->setEnabled(isEnabled());
    QLineEdit::changeEvent(event);
}

// For the default list this gives ('All Files', '*.*').
QString TOpenFileFolder::GetFileTypesAsString() const {
    QStringList parts;
    for (const auto& t : FileTypes) parts << QString("('%1', '%2')").arg(t.DisplayName, t.FileMask);
    return parts.join(", ");
}

void TOpenFileFolder::SetFileTypesFromString(const QString& sourceTypes) {
    if (sourceTypes.isEmpty()) return;
    FileTypes.clear();
    // Drops the outer parentheses and splits on "), (": "('PDF', '*.pdf'), ('XML', '*.xml')" gives
    // the pieces 'PDF', '*.pdf' and 'XML', '*.xml', each still in its quotes. An empty string
    // leaves the list as it was.
    const QString inner = sourceTypes.mid(1, sourceTypes.size() - 2);
    for (const QString& piece : inner.split("), (")) {
        if (piece.trimmed().isEmpty()) continue;
        const int sep = piece.indexOf("', '");
        // The faulty piece is still appended, with an empty mask, before the throw, so the list
        // keeps the entries parsed so far plus that one.
        if (sep < 0) {
            FileTypes.push_back({piece.startsWith('\'') ? piece.mid(1) : piece, QString()});
            throw std::runtime_error("Dateitypen: \"', '\" fehlt in " + piece.toStdString());
        }
        QString name = piece.left(sep);
        QString mask = piece.mid(sep + 4);
        if (name.startsWith('\'')) name.remove(0, 1);
        if (mask.endsWith('\'')) mask.chop(1);
        FileTypes.push_back({name, mask});
    }
}

void TOpenFileFolder::Browse() {
    if (!isEnabled()) return;
    bool canContinue = true;
    // The handler may veto the dialog by clearing canContinue.
    if (OnBrowseClick) OnBrowseClick(this, canContinue);
    if (!canContinue) return;

    QFileDialog dialog(this, FileDialogTitle);
    dialog.setObjectName("OpenFileFolderDialog");
    // The Qt dialog replaces the native one whenever the environment variable is set, whatever its
    // value.
    dialog.setOption(QFileDialog::DontUseNativeDialog, qEnvironmentVariableIsSet("QDX_QT_DIALOGS"));
    const QString trimmed = TrimControls(text());
    // A text with wildcards is not taken as a place. The start folder is everything before the
    // last slash, so "/file.pdf" (slash at 0) sets no folder.
    if (!trimmed.isEmpty() && !trimmed.contains('*') && !trimmed.contains('?')) {
        const int slash = trimmed.lastIndexOf('/');
        if (slash > 0) dialog.setDirectory(trimmed.left(slash));
    }
    if (IsFolderSelect) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(AllowMultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (!AllowMultiSelect) dialog.selectFile(text());
        QStringList filters;
        for (const auto& t : FileTypes) filters << QString("%1 (%2)").arg(t.DisplayName, t.FileMask);
        dialog.setNameFilters(filters);
    }
    // The detail view: the name takes the room, the other columns their texts' width ("Typ" reads "Verzeichnis").
    if (auto* tree = dialog.findChild<QTreeView*>("treeView")) {
        QHeaderView* header = tree->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList chosen = dialog.selectedFiles();
    // A cancelled dialog or an empty choice leaves the text, Files and oldText_ untouched.
    if (chosen.isEmpty() || chosen.front().isEmpty()) return;
    Files = chosen;
    QString newText;
    if (AllowMultiSelect) {
        // Shows only the quoted file names, separated by blanks, e.g. "a.pdf" "b.pdf"; the full
        // paths stay in Files.
        for (const QString& f : Files) newText += QString("\"%1\" ").arg(QFileInfo(f).fileName());
        newText = newText.trimmed();
    } else {
        newText = TrimControls(chosen.front());
    }
    // Set so that leaving the edit afterwards without typing does not fire a second time.
    oldText_ = newText;
    setText(newText);
    Fire();
}

}  // namespace qdx::gui
