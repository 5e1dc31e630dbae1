// The preview window: lists the folder's PDF and XML files, checks the
// selected one as e-invoice, shows the outcome and the document.
#pragma once

#include "uSoftXpansion.h"

#include <QDialog>
#include <QListWidget>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;

namespace qdx::gui {

class DocumentPane;

// The folder file list: the documents of one folder (the same the upload
// sends), sorted by name as a person reads a list (letter case aside,
// German collation).
class TFileListBox : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;
    void ApplyFilePath(const QString& folder);
    void Update();  // re-reads the folder
    QString FileName() const;  // folder + name of the selection, or empty
    QString Directory() const { return folder_; }
signals:
    void Changed();

private:
    QString folder_;
};

class TfAPIClientShow : public QDialog {
    Q_OBJECT
public:
    explicit TfAPIClientShow(QWidget* parent = nullptr);

    TFileListBox* FileListBox1;
    QPushButton* bCheck;
    QCheckBox* CheckBox2;
    QCheckBox* CheckBox3;
    QLineEdit* Edit2;
    QPlainTextEdit* Memo1;
    QSplitter* Splitter1;
    DocumentPane* WebBrowser1;
    QPushButton* bExtern;  // opens the shown document in the desktop's viewer

    // Opens a file in the desktop's program for it (tests replace it).
    std::function<void(const QString&)> OpenExternally;

    void bCheckClick();
    void FileListBox1Change();
    void ClearViewer();
    void ShowDocument(const QString& path);

    void done(int result) override;

    // The state of this window's checks.
    einv::Checker Checker;

private:
    // What a check prepares off the GUI thread: its outcome and, for a valid
    // XML invoice, the rendering (or the error that stopped it).
    struct PreparedCheck {
        einv::CheckOutcome outcome;
        std::exception_ptr renderError;
    };
    PreparedCheck PrepareCheck(const std::string& path, const std::string& rendering);
    bool checking_ = false;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The application's standard report of an error that ends a handler.
void ShowStandardError(const std::exception& e);

}  // namespace qdx::gui
