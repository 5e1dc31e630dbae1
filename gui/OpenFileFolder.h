// An edit that holds one path with a browse button at its right end; every
// change of the path is reported through OnFilenameChange.
#pragma once

#include <QLineEdit>
#include <QStringList>

#include <functional>
#include <vector>

class QAction;

namespace qdx::gui {

struct TFileTypeItem {
    QString DisplayName;
    QString FileMask;
};

class TOpenFileFolder : public QLineEdit {
    Q_OBJECT
public:
    explicit TOpenFileFolder(QWidget* parent = nullptr);

    QString Filename() const { return text(); }
    void SetFilename(const QString& value);

    QStringList Files;
    std::vector<TFileTypeItem> FileTypes;
    QString FileDialogTitle = "Öffnen";
    bool IsFolderSelect = false;
    bool AllowMultiSelect = false;

    // Asked before a dialog opens; set canContinue false to prevent it.
    std::function<void(QObject* sender, bool& canContinue)> OnBrowseClick;
    std::function<void(QObject* sender)> OnFilenameChange;

    QString GetFileTypesAsString() const;
    void SetFileTypesFromString(const QString& sourceTypes);

    // The browse button (the right button).
    QAction* browseButton() const { return button_; }
    // The dialog used by a browse; tests and callers may look at it.
    void Browse();

    const QString& oldText() const { return oldText_; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Fire();
    QAction* button_ = nullptr;
    QString oldText_;
};

// Trims blanks and control characters at both ends.
QString TrimControls(const QString& s);

}  // namespace qdx::gui
