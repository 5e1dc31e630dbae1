// Every message and the one input prompt of the windowed program.
#pragma once

#include <QDialog>
#include <QLoggingCategory>
#include <QString>

#include <cstdint>

class QWidget;

Q_DECLARE_LOGGING_CATEGORY(Boxes)

namespace qdx::gui {

enum DialogKind { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

// Button set: bit n requests the button of row n.
enum ButtonBit : uint16_t {
    mbYes = 1 << 0,
    mbNo = 1 << 1,
    mbOK = 1 << 2,
    mbCancel = 1 << 3,
    mbAbort = 1 << 4,
    mbRetry = 1 << 5,
    mbIgnore = 1 << 6,
    mbAll = 1 << 7,
    mbNoToAll = 1 << 8,
    mbYesToAll = 1 << 9,
    mbHelp = 1 << 10,
    mbClose = 1 << 11,
};

enum ModalResult {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14
};

// Holds what Ctrl+C copies: the caption and the message as shown.
class TBoxClipBrdHandler : public QObject {
    Q_OBJECT
public:
    explicit TBoxClipBrdHandler(QObject* owner) : QObject(owner) {}
    QString Titel;
    QString Msg;
    QString CopyText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Program path, version, file time, user, then "Titel: Msg".
QString DiagnosticCopyText(const QString& titel, const QString& msg);

// Registers the program's pictures (call once before any window is made).
void InitGuiResources();

bool BoxDialog(int kind, int helpContext, uint16_t buttons, int defaultResult, QWidget* extraControl,
               const QString& caption, const QString& message);
bool MsgBox(int kind, int helpContext, const QString& message);

// The dialog being shown, for callers (and tests) that look at it.
class TBoxDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;
    int modalResult = mrNone;
    int escapeResult = mrCancel;
    TBoxClipBrdHandler* handler = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace qdx::gui
