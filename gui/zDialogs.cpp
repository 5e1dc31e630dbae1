/*
 * Builds and runs the program's modal message boxes by hand. BoxDialog lays out an optional
 * picture, the wrapped text, an optional borrowed control and a centred row of buttons picked by
 * bits, runs the dialog and reduces the pressed result to a yes/no answer. kButtons maps each
 * button bit to its German caption and result. TBoxDialog records the result and supplies one for
 * Escape and for closing the window. TBoxClipBrdHandler answers Ctrl+C with a diagnostic text;
 * MsgBox is the one-button shortcut.
 */
#include "zDialogs.h"

#include "LogFile.h"
#include "Std.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <chrono>
#include <vector>

// Off unless enabled, e.g. QT_LOGGING_RULES="Boxes.debug=true".
Q_LOGGING_CATEGORY(Boxes, "Boxes", QtWarningMsg)

static void InitResourcesOutsideNamespace() { Q_INIT_RESOURCE(gui_images); }

namespace qdx::gui {

namespace {

struct ButtonRow {
    uint16_t bit;
    const char* caption;
    int result;
};

// Table order is the left-to-right order of the buttons, and '&' marks the mnemonic letter. Help
// carries mrNone, so its button gets no click handler and does not close the box.
const ButtonRow kButtons[] = {
    {mbYes, "&Ja", mrYes},
    {mbNo, "&Nein", mrNo},
    {mbOK, "OK", mrOk},
    {mbCancel, "Abbrechen", mrCancel},
    {mbAbort, "&Abbrechen", mrAbort},
    {mbRetry, "&Wiederholen", mrRetry},
    {mbIgnore, "&Ignorieren", mrIgnore},
    {mbAll, "&Alle", mrAll},
    {mbNoToAll, "&Alle Nein", mrNoToAll},
    {mbYesToAll, "A&lle Ja", mrYesToAll},
    {mbHelp, "&Hilfe", mrNone},
    {mbClose, "S&chließen", mrClose},
};

// Used only when the caller's caption is empty. Unlisted kinds fall back to the application name.
QString DefaultCaption(int kind) {
    switch (kind) {
        case mtWarning: return "Warnung";
        case mtError: return "Fehler";
        case mtInformation: return "Informationen";
        case mtConfirmation: return "Bestätigen";
        default: return QApplication::applicationName();
    }
}

// A nullptr means no picture label is made, and the text then starts at the left margin.
const char* PictureOf(int kind) {
    switch (kind) {
        case mtWarning: return ":/images/MSG_WARNING.png";
        // A plain question (the designation prompt) warns of nothing.
        case mtConfirmation: return nullptr;
        case mtError: return ":/images/MSG_ERROR.png";
        case mtInformation: return ":/images/MSG_INFO.png";
        default: return nullptr;
    }
}

// Kinds outside 0..4 give 0. The value is only written to the debug log; the sound itself is
// always QApplication::beep.
int BeepValue(int kind) {
    static const int values[] = {0x30, 0x10, 0x40, 0x20, 0};
    return kind >= 0 && kind <= 4 ? values[kind] : 0;
}

// Used only for the Boxes debug log, to compare geometry and font before and after the borrowed
// control changes parent.
QString Describe(const QWidget* w) {
    const QFont f = w->font();
    const int ppi = w->logicalDpiX();
    return QString("(%1,%2), (%3,%4) @ %5ppi, %6 %7pt (%8) @ %9ppi")
        .arg(w->x())
        .arg(w->y())
        .arg(w->width())
        .arg(w->height())
        .arg(ppi)
        .arg(f.family())
        .arg(f.pointSize())
        .arg(-QFontMetrics(f).height())
        .arg(ppi);
}

}  // namespace

void InitGuiResources() {
    // The function-local static runs its initialiser once, so repeated calls register the image
    // resources only once. Q_INIT_RESOURCE has to be used outside any namespace, hence the global
    // helper.
    static const bool done = [] {
        InitResourcesOutsideNamespace();
        return true;
    }();
    (void)done;
}

// Gives two lines: the program path, own version, program-file time and user name, then CRLF and
// "title: message".
QString DiagnosticCopyText(const QString& titel, const QString& msg) {
    const auto& s = Startup();
    const auto fileTime = std::chrono::system_clock::from_time_t(s.programFileTime);
    return QString("%1 v%2 vom %3, User %4%5%6")
        .arg(QApplication::applicationFilePath())
        .arg(QString::fromStdString(FormatOwnVersion(4)))
        .arg(QString::fromStdString(LogTimeStamp(fileTime)))
        .arg(QString::fromStdString(s.userName))
        .arg("\r\n")
        .arg(titel + ": " + msg);
}

QString TBoxClipBrdHandler::CopyText() const { return DiagnosticCopyText(Titel, Msg); }

bool TBoxClipBrdHandler::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only Ctrl alone counts, so Ctrl+Shift+C passes through. Returning true consumes the key
        // so the dialog never sees it.
        if (key->key() == Qt::Key_C && key->modifiers() == Qt::ControlModifier) {
            QApplication::clipboard()->setText(CopyText());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TBoxDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // modalResult is set as well as the exec result, because BoxDialog prefers modalResult
        // when mapping the answer.
        modalResult = escapeResult;
        done(escapeResult);
        return;
    }
    QDialog::keyPressEvent(event);
}

void TBoxDialog::closeEvent(QCloseEvent* event) {
    // Closing from the title bar without pressing a button counts as Cancel. A result already set
    // by a button is kept.
    if (modalResult == mrNone) {
        modalResult = mrCancel;
        setResult(mrCancel);
    }
    QDialog::closeEvent(event);
}

bool BoxDialog(int kind, int helpContext, uint16_t buttons, int defaultResult, QWidget* extra, const QString& caption,
               const QString& message) {
    qCDebug(Boxes) << "----------------------------------------";
    QString text = message;
    Qt::Alignment align = Qt::AlignLeft;
    // A leading '^' centres the text and a leading '"' right-aligns it; the marker itself is
    // removed. For example, "^Fertig" shows "Fertig" centred.
    if (!text.isEmpty() && text[0] == '^') {
        align = Qt::AlignHCenter;
        text.remove(0, 1);
    } else if (!text.isEmpty() && text[0] == '"') {
        align = Qt::AlignRight;
        text.remove(0, 1);
    }
    if (helpContext != 0) buttons |= mbHelp;
    const bool swapIgnore = (buttons & mbCancel) && (buttons & mbIgnore);

    TBoxDialog dialog(QApplication::activeWindow());
    dialog.setObjectName("BoxDialog");
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Escape picks Cancel if shown, else No, else OK. For example, mbYes|mbNo gives mrNo.
    dialog.escapeResult = (buttons & mbCancel) ? mrCancel : (buttons & mbNo) ? mrNo : mrOk;

    // The message form: picture at the left, the text to its right, the
    // buttons in one row below, centred.
    const int margin = 16, iconSize = 32, buttonWidth = 75, buttonHeight = 25, buttonGap = 8;
    QLabel* image = nullptr;
    if (const char* picture = PictureOf(kind)) {
        image = new QLabel(&dialog);
        image->setObjectName("Image");
        image->setPixmap(QPixmap(picture).scaled(iconSize, iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        image->setGeometry(margin, margin, iconSize, iconSize);
    }
    auto* label = new QLabel(&dialog);
    label->setObjectName("Message");
    QString shown = text;
    // The label is plain text and shows "&&" literally, so the doubled ampersand is collapsed by
    // hand.
    shown.replace("&&", "&");
    label->setText(shown);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    const int labelLeft = image ? margin + iconSize + margin : margin;
    const QFontMetrics fm(label->font());
    const int maxTextWidth = 480;
    // The text is measured inside a 480-pixel-wide box. Empty text is measured as a space, so the
    // label is never less than one line high.
    QRect textRect = fm.boundingRect(QRect(0, 0, maxTextWidth, 10000), Qt::TextWordWrap, shown.isEmpty() ? " " : shown);
    std::vector<QPushButton*> row;
    for (const auto& b : kButtons) {
        if (!(buttons & b.bit)) continue;
        auto* button = new QPushButton(QString::fromUtf8(b.caption), &dialog);
        button->setProperty("modalResult", b.result);
        button->setAutoDefault(false);
        row.push_back(button);
    }
    const int rowWidth = static_cast<int>(row.size()) * buttonWidth + static_cast<int>(row.size() - 1) * buttonGap;
    // Example: with a picture, labelLeft is 16+32+16 = 64. A 300-wide text gives 380, which beats
    // three buttons (3*75 + 2*8 + 32 = 273).
    int clientWidth = std::max(labelLeft + textRect.width() + margin, rowWidth + 2 * margin);
    const int labelTop = margin;
    const int labelHeight = std::max(textRect.height(), fm.height());
    // The buttons start one margin below whichever is taller, text or icon. One 16-pixel line with
    // an icon gives 16+32+16 = 64, and a total height of 64+25+16 = 105.
    int buttonsTop = labelTop + std::max(labelHeight, image ? iconSize : 0) + margin;
    int clientHeight = buttonsTop + buttonHeight + margin;

    dialog.resize(clientWidth, clientHeight);
    qCDebug(Boxes).noquote() << "Start: Box:" << Describe(&dialog);
    auto* handler = new TBoxClipBrdHandler(&dialog);
    dialog.handler = handler;
    dialog.installEventFilter(handler);
    dialog.setWindowTitle(caption.isEmpty() ? DefaultCaption(kind) : caption);
    handler->Titel = dialog.windowTitle();
    handler->Msg = text;

    // First pass: image, label, extra control.
    int rightMargin = image ? image->x() : 0;
    if (rightMargin == 0) rightMargin = labelLeft;
    int labelWidth = clientWidth - labelLeft - rightMargin;
    label->setAlignment(align | Qt::AlignTop);
    int widen = 0;
    if (extra != nullptr) {
        // A borrowed control wider than the label widens the label and the dialog by the
        // difference.
        widen = std::max(0, extra->width() - labelWidth);
        if (widen > 0) {
            labelWidth = extra->width();
            clientWidth += widen;
        }
    }
    label->setGeometry(labelLeft, labelTop, labelWidth, labelHeight);
    // Second: the extra control below the text, the buttons below it.
    const int gap = buttonsTop - labelTop - std::max(labelHeight, image ? iconSize : 0);
    int grow = 0;
    if (extra != nullptr) {
        const int top = labelTop + labelHeight + gap;
        extra->move(labelLeft, top);
        grow = std::max(0, top + extra->height() + gap - buttonsTop);
        clientHeight += grow;
    }
    dialog.resize(clientWidth, clientHeight);
    // Up to rounding, this centres the row in the widened width.
    int x = (clientWidth - widen - rowWidth) / 2 + widen / 2;
    for (QPushButton* b : row) {
        b->setGeometry(x, buttonsTop + grow, buttonWidth, buttonHeight);
        x += buttonWidth + buttonGap;
        const int result = b->property("modalResult").toInt();
        if (result != mrNone) {
            QObject::connect(b, &QPushButton::clicked, &dialog, [&dialog, result] {
                dialog.modalResult = result;
                dialog.done(result);
            });
        }
    }
    QPushButton* cancel = nullptr;
    QPushButton* ignore = nullptr;
    for (QPushButton* b : row) {
        const int r = b->property("modalResult").toInt();
        if (r == mrCancel) cancel = b;
        if (r == mrIgnore) ignore = b;
    }
    // With both Cancel and Ignore present, Ignore is relabelled "&Löschen", the two buttons trade
    // places, and Tab goes from Ignore to Cancel.
    if (swapIgnore && cancel && ignore) {
        ignore->setText("&Löschen");
        const QPoint p = ignore->pos();
        ignore->move(cancel->pos());
        cancel->move(p);
        QWidget::setTabOrder(ignore, cancel);
    }
    // autoDefault is off for every button, so only the one matching defaultResult reacts to Enter.
    // A borrowed control takes the focus afterwards.
    for (QPushButton* b : row) {
        const bool isDefault = b->property("modalResult").toInt() == defaultResult;
        b->setDefault(isDefault);
        if (isDefault) b->setFocus();
    }

    QWidget* oldParent = nullptr;
    bool oldVisible = false;
    if (extra != nullptr) {
        qCDebug(Boxes).noquote() << "vor Parentwechsel: Box:" << Describe(&dialog) << "; Control:" << Describe(extra);
        oldParent = extra->parentWidget();
        oldVisible = extra->isVisible();
        const QPoint pos = extra->pos();
        // setParent hides the widget and can move it, so its position and visibility are set again
        // afterwards.
        extra->setParent(&dialog);
        extra->move(pos);
        extra->setVisible(true);
        if (!row.empty()) QWidget::setTabOrder(extra, row.front());
        extra->setFocus();
        qCDebug(Boxes).noquote() << "nach Parentwechsel: Box:" << Describe(&dialog) << "; Control:" << Describe(extra);
    }
    // Restore is declared after dialog, so it is destroyed first, on every exit including
    // exceptions. The control thus returns to its old parent before the dialog could delete it,
    // and with no old parent it stays hidden.
    struct Restore {
        QWidget* extra;
        QWidget* parent;
        bool visible;
        TBoxDialog* dialog;
        ~Restore() {
            if (extra == nullptr) return;
            extra->setVisible(visible);
            qCDebug(Boxes).noquote() << "vor Parentrestore: Box:" << Describe(dialog)
                                     << "; Control:" << Describe(extra);
            extra->setParent(parent);
            extra->setVisible(visible && parent != nullptr);
            qCDebug(Boxes).noquote() << "nach Parentrestore: Box:" << Describe(dialog)
                                     << "; Control:" << Describe(extra);
        }
    } restore{extra, oldParent, oldVisible, &dialog};

    qCDebug(Boxes) << "MessageBeep" << BeepValue(kind);
    QApplication::beep();
    if (QScreen* screen =
            QApplication::activeWindow() ? QApplication::activeWindow()->screen() : QApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        dialog.move(area.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
    }
    const int result = dialog.exec();
    // Without a recorded button result, exec's 0 (rejected) counts as Cancel.
    const int modal = dialog.modalResult != mrNone ? dialog.modalResult : (result == 0 ? mrCancel : result);
    // Example: OK, Yes, Ignore, Retry and Close give true, while Cancel, Abort, No and No-to-all
    // give false.
    return !(modal == mrCancel || modal == mrAbort || modal == mrNo || modal == mrNoToAll);
}

// With only OK, Escape also yields OK. The answer is false only when the box is closed from its
// title bar.
bool MsgBox(int kind, int helpContext, const QString& message) {
    return BoxDialog(kind, helpContext, mbOK, mrOk, nullptr, QString(), message);
}

}  // namespace qdx::gui
