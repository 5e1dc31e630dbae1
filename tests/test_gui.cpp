// The windowed program's widgets, driven as a user would (offscreen), with
// the HTTPS test service for the key probe, the update check and the upload.
#include "BuildConfig.h"
#include "Data.h"
#include "DocumentPane.h"
#include "FocusStyle.h"
#include "InvoiceFixtures.h"
#include "Locale.h"
#include "OpenFileFolder.h"
#include "PdfFixtures.h"
#include "RunAndWait.h"
#include "ServiceCheck.h"
#include "SingleInstance.h"
#include "Std.h"
#include "TestSupport.h"
#include "Translations.h"
#include "f_APIClientShow.h"
#include "f_Main_APIClient.h"
#include "uSoftXpansion.h"
#include "zDialogs.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <map>
#include <set>

using namespace qdx;
using namespace qdx::gui;
using namespace qdxtest;

namespace {

using WindowMatch = std::function<bool(QWidget*)>;

// Drives the windowed program's widgets offscreen through QTest, as a user would. Helper functions
// click, type and paste, and OnNext polls for the next modal window, so a test can answer a dialog
// that a blocking call such as MsgBox or a button click opens. The test groups cover the message
// dialog, the file and folder picker, the preview window (outcomes per file, agreement with the
// einvoice-check command line, busy state, document pane) and the main window against a
// TestService. MainWindowTest::Start writes a settings file and calls Open, which builds the data
// and the window; tests then call Show. Before any test runs, main sets up the offscreen platform,
// the translations and a private QSettings folder.
bool IsBoxDialog(QWidget* w) { return w->objectName() == "BoxDialog"; }
bool IsFileDialog(QWidget* w) { return w->inherits("QFileDialog"); }
bool IsMessageBox(QWidget* w) { return w->inherits("QMessageBox"); }
bool IsRunWindow(QWidget* w) { return w->objectName() == "RunAndWaitWindow"; }

// Runs `action` once on the next modal window that `match` accepts, once it
// is shown. Delete the returned watcher to stop waiting (it is gone once it ran).
QPointer<QTimer> OnNext(WindowMatch match, std::function<void(QWidget*)> action) {
    // The timer has no parent, so it outlives this call, and it deletes itself with deleteLater
    // once the action has run. The QPointer becomes null at that point, so a caller may delete it
    // later without touching freed memory.
    auto* timer = new QTimer;
    timer->setInterval(10);
    // Polling is needed because the dialog's own event loop blocks the test's call until the
    // dialog closes. The timer fires inside that nested loop, which is where the action has to
    // answer the dialog.
    QObject::connect(timer, &QTimer::timeout, [timer, match, action] {
        QWidget* modal = QApplication::activeModalWidget();
        // The timer keeps waiting while no modal window is up, while the modal window is not yet
        // visible, or while it is a window that match rejects (for example the upload's progress
        // window for OnNextDialog).
        if (modal == nullptr || !modal->isVisible() || !match(modal)) return;
        // Stopping before the action matters because actions that spin the event loop (WaitFor,
        // qWait, nested dialogs) could otherwise let this timer fire again and run the action a
        // second time.
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
    return timer;
}

// The next message dialog or file dialog (the upload's progress window is left alone).
QPointer<QTimer> OnNextDialog(std::function<void(QWidget*)> action) {
    // Matches the program's own message dialog (object name "BoxDialog") or any QFileDialog. Other
    // modal windows are left to other watchers.
    return OnNext([](QWidget* w) { return IsBoxDialog(w) || IsFileDialog(w); }, std::move(action));
}

// Spins the event loop in 10 ms steps until done returns true, and returns false once the limit
// passes (10 s by default). Turning the loop here is what lets OnNext watchers, timers and
// background work advance while the test waits.
bool WaitFor(const std::function<bool()>& done, int milliseconds = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds) return false;
        QTest::qWait(10);
    }
    return true;
}

// The comparison is exact, access-key marker included, so callers pass "&Hilfe" rather than
// "Hilfe". Returns nullptr when no button has that text.
QPushButton* ButtonWithText(QWidget* dialog, const QString& text) {
    for (auto* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == text) return b;
    }
    return nullptr;
}

// ---- what a user does ----------------------------------------------------------

void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

// Types the text key by key; characters beyond ASCII (umlauts) come as the
// text of a key event, as a keyboard layout sends them.
void TypeText(QWidget* w, const QString& text) {
    // For example, 'a' (0x61) goes through keyClick, while 'ü' (0xFC) is sent as a Key_unknown
    // event that carries the character as its text.
    for (const QChar c : text) {
        if (c.unicode() < 0x80) QTest::keyClick(w, char(c.unicode()));
        else QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Clicks into the edit, selects what it holds and types over it.
void TypeInto(QLineEdit* edit, const QString& text) {
    Click(edit);
    // Ctrl+A selects everything, so the text typed next replaces the old contents instead of being
    // appended to them.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    // With nothing to type, the selection would stay, so Delete clears it explicitly.
    if (text.isEmpty()) QTest::keyClick(edit, Qt::Key_Delete);
    TypeText(edit, text);
}

// Puts the text on the clipboard and pastes it over what the edit holds.
void PasteInto(QLineEdit* edit, const QString& text) {
    QApplication::clipboard()->setText(text);
    Click(edit);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    // Ctrl+V over the selection inserts the clipboard text as it stands, blanks and line breaks
    // included, which the key tests use to check trimming.
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

void ClickItem(QListWidget* list, QListWidgetItem* item) {
    // Scrolling first gives the item an on-screen rectangle; a click at the centre of an item
    // outside the view would hit some other point.
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

// The button that a QLineEdit shows for its action (the picker's browse button).
QToolButton* ActionButton(QLineEdit* edit) {
    // Takes the first visible tool button child, which is the edit's action button. Returns
    // nullptr when none is visible.
    for (auto* b : edit->findChildren<QToolButton*>()) {
        if (b->isVisible()) return b;
    }
    return nullptr;
}

// Failures to expose or activate the window are recorded with EXPECT but do not stop the calling
// test.
void ShowAndActivate(QWidget* w) {
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
}

// Pictures for the documentation when QDX_SCREENSHOT_DIR names a folder.
void SaveShot(QWidget* w, const char* name) {
    // Without QDX_SCREENSHOT_DIR nothing is shown, waited for or saved, so the tests behave the
    // same whether or not pictures are taken.
    const char* dir = std::getenv("QDX_SCREENSHOT_DIR");
    if (dir == nullptr) return;
    // A dialog is already shown by its own exec; any other widget is shown here so that grab
    // paints something.
    if (!w->isVisible() && !w->inherits("QDialog")) w->show();
    QTest::qWait(600);  // the PDF pane renders its pages asynchronously
    w->grab().save(QString(dir) + "/" + name + ".png");
}

// ---- dialogs ----------------------------------------------------------------

TEST(BoxDialog, CaptionMessageAndCopyText) {
    // The dialog's properties are captured inside the action, because MsgBox returns only after
    // the dialog is gone; they are checked once it returns.
    QString caption, label, copied;
    OnNextDialog([&](QWidget* d) {
        caption = d->windowTitle();
        label = d->findChild<QLabel*>("Message")->text();
        QApplication::clipboard()->clear();
        // The clipboard was cleared just before this, so an empty clipboard afterwards proves that
        // Ctrl+Shift+C copied nothing.
        QTest::keyClick(d, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(QApplication::clipboard()->text().isEmpty()) << "Ctrl+Shift+C copies nothing";
        // Plain Ctrl+C copies two lines joined by "\r\n": a header with the program path, version
        // and user, then "caption: message" with the message as passed in.
        QTest::keyClick(d, Qt::Key_C, Qt::ControlModifier);
        copied = QApplication::clipboard()->text();
        SaveShot(d, "dialog-error");
        QTest::keyClick(d, Qt::Key_Return);
    });
    // The doubled "&&" appears as a single "&" in the label, but the copied text keeps it doubled,
    // as the two checks below show.
    EXPECT_TRUE(MsgBox(mtError, 0, "Schlüssel ungültig - bitte per Copy && Paste übernehmen"));
    EXPECT_EQ(caption, "Fehler");
    EXPECT_EQ(label, "Schlüssel ungültig - bitte per Copy & Paste übernehmen");
    const QStringList lines = copied.split("\r\n");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QApplication::applicationFilePath() + " v4.0.0 vom ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(", User " + QString::fromStdString(UserName()))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "Fehler: Schlüssel ungültig - bitte per Copy && Paste übernehmen");
}

TEST(BoxDialog, AlignmentPrefixesAndDefaultCaptions) {
    // Each case holds a kind, a message, the text the label shows, the alignment and the default
    // caption. A leading '^' centres the text and a leading '"' right-aligns it; the prefix is
    // dropped from the label, so "^" alone shows an empty label.
    const struct {
        int kind;
        QString message;
        QString shown;
        Qt::Alignment align;
        QString caption;
    } cases[] = {
        {mtInformation, "^Mitte", "Mitte", Qt::AlignHCenter, "Informationen"},
        {mtWarning, "\"Rechts", "Rechts", Qt::AlignRight, "Warnung"},
        {mtError, "^", "", Qt::AlignHCenter, "Fehler"},
        {mtConfirmation, "Links", "Links", Qt::AlignLeft, "Bestätigen"},
    };
    for (const auto& c : cases) {
        // The reference to c stays valid because MsgBox returns only after the action has run, all
        // within the same loop iteration.
        OnNextDialog([&](QWidget* d) {
            auto* label = d->findChild<QLabel*>("Message");
            EXPECT_EQ(label->text(), c.shown);
            EXPECT_TRUE(label->alignment() & c.align) << c.message.toStdString();
            EXPECT_EQ(d->windowTitle(), c.caption);
            EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
            // The help context is 0 in every case, and no "&Hilfe" button appears without a help
            // context.
            EXPECT_EQ(ButtonWithText(d, "&Hilfe"), nullptr);
            QTest::keyClick(d, Qt::Key_Escape);
        });
        MsgBox(c.kind, 0, c.message);
    }
}

TEST(BoxDialog, ButtonsEscapeHelpAndTheIgnoreSwap) {
    // Escape answers Cancel when there is one: false.
    OnNextDialog([](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); });
    // Escape maps to Cancel when Cancel is among the buttons, so BoxDialog returns false.
    EXPECT_FALSE(BoxDialog(mtConfirmation, 0, mbOK | mbCancel, mrOk, nullptr, "", "x"));
    // The close box answers Cancel.
    OnNextDialog([](QWidget* d) { d->close(); });
    EXPECT_FALSE(BoxDialog(mtConfirmation, 0, mbOK | mbCancel, mrOk, nullptr, "", "x"));
    // Help appears with a help context and does not close.
    OnNextDialog([](QWidget* d) {
        ASSERT_NE(ButtonWithText(d, "&Hilfe"), nullptr);
        Click(ButtonWithText(d, "&Hilfe"));
        EXPECT_TRUE(d->isVisible()) << "Help does not close";
        Click(ButtonWithText(d, "OK"));
    });
    // A nonzero help context (7 here) adds "&Hilfe". Clicking it leaves the dialog open, so OK has
    // to be clicked afterwards to get true.
    EXPECT_TRUE(BoxDialog(mtInformation, 7, mbOK, mrOk, nullptr, "", "x"));
    // Cancel and Ignore: Ignore reads "&Löschen", stands where Cancel stood, and answers true.
    OnNextDialog([](QWidget* d) {
        // With mbIgnore the Ignore button reads "&Löschen" and stands left of Cancel. Clicking it
        // makes BoxDialog return true.
        QPushButton* loeschen = ButtonWithText(d, "&Löschen");
        QPushButton* cancel = ButtonWithText(d, "Abbrechen");
        ASSERT_NE(loeschen, nullptr);
        EXPECT_LT(loeschen->x(), cancel->x());
        Click(loeschen);
    });
    EXPECT_TRUE(BoxDialog(mtWarning, 0, mbOK | mbCancel | mbIgnore, mrOk, nullptr, "", "x"));
    // No without Cancel: Escape answers No.
    OnNextDialog([](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); });
    // Without Cancel, Escape maps to No, which returns false.
    EXPECT_FALSE(BoxDialog(mtConfirmation, 0, mbYes | mbNo, mrYes, nullptr, "", "x"));
}

TEST(BoxDialog, ExtraControlWidensAndGrowsTheDialog) {
    // The edit has no parent. The dialog borrows it and must hand it back (checked below through
    // parentWidget) so that it is not destroyed with the dialog.
    QLineEdit edit("Filiale 2");
    edit.resize(250, 21);
    int dialogWidth = 0, plainWidth = 0, plainHeight = 0, dialogHeight = 0;
    QWidget* focused = nullptr;
    int editTop = 0, buttonTop = 0, labelBottom = 0;
    // A first dialog without the extra control records the baseline width and height for the
    // comparison below.
    OnNextDialog([&](QWidget* d) {
        plainWidth = d->width();
        plainHeight = d->height();
        QTest::keyClick(d, Qt::Key_Escape);
    });
    BoxDialog(mtConfirmation, 0, mbOK | mbCancel, mrOk, nullptr, "Bezeichnung", "Kurz");
    OnNextDialog([&](QWidget* d) {
        dialogWidth = d->width();
        dialogHeight = d->height();
        // The focus may arrive after the dialog is first polled, so the test waits up to 2 s for
        // it to reach the edit.
        WaitFor([&] { return QApplication::focusWidget() == &edit; }, 2000);
        focused = QApplication::focusWidget();
        editTop = edit.y();
        labelBottom = d->findChild<QLabel*>("Message")->geometry().bottom();
        buttonTop = ButtonWithText(d, "OK")->y();
        // Return in the edit accepts the dialog, so the call returns true with the edit still
        // being the caller's.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    EXPECT_TRUE(BoxDialog(mtConfirmation, 0, mbOK | mbCancel, mrOk, &edit, "Bezeichnung", "Kurz"));
    EXPECT_EQ(focused, &edit) << "the edit has the focus when the dialog opens";
    EXPECT_GT(dialogWidth, plainWidth) << "a label narrower than the edit widens the dialog";
    EXPECT_GT(dialogHeight, plainHeight);
    // These comparisons fix the vertical order: the label, then the edit, then the buttons below
    // the edit's bottom edge.
    EXPECT_GT(editTop, labelBottom);
    EXPECT_GT(buttonTop, editTop + edit.height());
    EXPECT_EQ(edit.parentWidget(), nullptr) << "the edit goes back to its owner";
}

// ---- picker -----------------------------------------------------------------

// A form with another edit beside the picker, shown and active, so that the
// focus can move as it does for a user.
struct PickerForm {
    // The second edit gives the focus somewhere to go: Tab or a click on it makes the picker lose
    // focus, which is when a typed value counts.
    PickerForm() {
        auto* layout = new QVBoxLayout(&form);
        other = new QLineEdit(&form);
        picker = new TOpenFileFolder(&form);
        layout->addWidget(other);
        layout->addWidget(picker);
        form.resize(500, 80);
        ShowAndActivate(&form);
    }
    QWidget form;
    QLineEdit* other;
    TOpenFileFolder* picker;
};

// The dialog's button that confirms (Öffnen / Auswählen), once it takes clicks.
QPushButton* ConfirmButton(QFileDialog* fd) {
    // An open dialog shows the Open role. The Save role is used as a fallback when the box has no
    // Open button.
    auto* box = fd->findChild<QDialogButtonBox*>("buttonBox");
    QPushButton* b = box->button(QDialogButtonBox::Open);
    if (b == nullptr) b = box->button(QDialogButtonBox::Save);
    return b;
}

// Clicks the names in the dialog's list (the first plainly, the others with
// Ctrl) once the dialog has listed them, then its confirm button.
void ChooseInDialog(QFileDialog* fd, const QStringList& names) {
    // rowOf scans the rows under the view's root index for an exact display name and returns an
    // invalid index when the name is not listed yet.
    auto* view = fd->findChild<QListView*>("listView");
    auto rowOf = [view](const QString& name) {
        for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r) {
            const QModelIndex i = view->model()->index(r, 0, view->rootIndex());
            if (i.data().toString() == name) return i;
        }
        return QModelIndex();
    };
    // The dialog fills its model in the background, so clicking before the last name is listed
    // could miss rows. ASSERT here returns from the helper and leaves the dialog open.
    ASSERT_TRUE(WaitFor([&] { return rowOf(names.back()).isValid(); })) << names.back().toStdString();
    bool first = true;
    for (const QString& name : names) {
        // The first name is clicked without modifiers, so it becomes the only selection; Ctrl adds
        // each further name to it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, first ? Qt::KeyboardModifiers() : Qt::ControlModifier,
                          view->visualRect(rowOf(name)).center());
        first = false;
    }
    QPushButton* confirm = ConfirmButton(fd);
    // The confirm button may be enabled only after the selection has been processed, so the test
    // waits before clicking it.
    ASSERT_TRUE(WaitFor([&] { return confirm->isEnabled(); }));
    Click(confirm);
}

TEST(OpenFileFolder, FocusFilenameAndFileTypes) {
    PickerForm f;
    TOpenFileFolder& picker = *f.picker;
    // The initial value is committed with Tab before the handler is attached, so it is not counted
    // in fired.
    TypeInto(&picker, "/srv/belege");
    QTest::keyClick(&picker, Qt::Key_Tab);
    int fired = 0;
    picker.OnFilenameChange = [&](QObject* sender) {
        EXPECT_EQ(sender, &picker);
        ++fired;
    };
    // Entering and leaving the picker without typing must not fire OnFilenameChange.
    Click(&picker);
    Click(f.other);
    EXPECT_EQ(fired, 0) << "entering and leaving without typing";
    // The surrounding blanks are trimmed when the field is left: text and Files both hold
    // "/srv/neu", and the event fires once.
    TypeInto(&picker, "  /srv/neu  ");
    QTest::keyClick(&picker, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f.other);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(picker.text(), "/srv/neu");
    EXPECT_EQ(picker.Files, QStringList{"/srv/neu"});
    // SetFilename trims the trailing tab and fires even though the trimmed value equals the
    // current text.
    picker.SetFilename("/srv/neu\t");
    EXPECT_EQ(fired, 2) << "writing the same value fires again";
    EXPECT_EQ(picker.text(), "/srv/neu");

    // By default FileTypes holds one entry, shown as a tuple list. Parsing the same string back
    // with SetFileTypesFromString restores both entries field by field.
    EXPECT_EQ(picker.GetFileTypesAsString(), "('All Files', '*.*')");
    picker.FileTypes.push_back({"Rechnungen", "*.pdf;*.xml"});
    const QString text = picker.GetFileTypesAsString();
    EXPECT_EQ(text, "('All Files', '*.*'), ('Rechnungen', '*.pdf;*.xml')");
    picker.SetFileTypesFromString(text);
    ASSERT_EQ(picker.FileTypes.size(), 2u);
    EXPECT_EQ(picker.FileTypes[1].DisplayName, "Rechnungen");
    EXPECT_EQ(picker.FileTypes[1].FileMask, "*.pdf;*.xml");

    // A disabled picker shows the grey button, and a click on it opens nothing.
    QToolButton* browse = ActionButton(&picker);
    ASSERT_NE(browse, nullptr);
    picker.setEnabled(false);
    EXPECT_FALSE(picker.browseButton()->isEnabled());
    bool opened = false;
    QPointer<QTimer> watch = OnNextDialog([&](QWidget* d) {
        opened = true;
        QTest::keyClick(d, Qt::Key_Escape);
    });
    Click(browse);
    // 100 ms gives the 10 ms watcher about ten looks for a dialog. The watcher is then deleted so
    // that it cannot answer a dialog of a later step.
    QTest::qWait(100);
    delete watch;
    EXPECT_FALSE(opened);
}

TEST(OpenFileFolder, BrowseRules) {
    TempDir dir;
    fs::create_directory(dir / "Belege");
    const QString belege = QString::fromStdString((dir / "Belege").string());
    PickerForm f;
    TOpenFileFolder& picker = *f.picker;
    picker.IsFolderSelect = true;
    TypeInto(&picker, belege);
    QTest::keyClick(&picker, Qt::Key_Tab);
    int fired = 0;
    picker.OnFilenameChange = [&](QObject*) { ++fired; };
    // A handler that sets canContinue to false stops the browse before any dialog opens.
    picker.OnBrowseClick = [](QObject*, bool& canContinue) { canContinue = false; };
    bool opened = false;
    QPointer<QTimer> watch = OnNextDialog([&](QWidget* d) {
        opened = true;
        QTest::keyClick(d, Qt::Key_Escape);
    });
    Click(ActionButton(&picker));
    QTest::qWait(100);
    delete watch;
    EXPECT_FALSE(opened) << "a refused browse opens nothing";
    EXPECT_EQ(fired, 0);

    picker.OnBrowseClick = nullptr;
    // Escape cancels the dialog, so the text stays as it was and no event fires.
    OnNextDialog([](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); });
    Click(ActionButton(&picker));
    EXPECT_EQ(fired, 0) << "a cancelled dialog changes nothing";
    EXPECT_EQ(picker.text(), belege);

    OnNextDialog([&](QWidget* d) {
        auto* fd = static_cast<QFileDialog*>(d);
        // For a folder path the dialog starts in the folder's parent, which lets the folder itself
        // be picked from the list.
        EXPECT_EQ(QDir(fd->directory()).absolutePath(), QString::fromStdString(dir.path().string()))
            << "a folder path opens its parent";
        ChooseInDialog(fd, {"Belege"});
    });
    Click(ActionButton(&picker));
    // Confirming the folder already in the field still fires OnFilenameChange once, while the text
    // stays the same.
    EXPECT_EQ(fired, 1) << "confirming the shown folder fires";
    EXPECT_EQ(picker.text(), belege);
}

TEST(OpenFileFolder, MultiSelectionShowsQuotedNames) {
    TempDir dir;
    for (const char* name : {"a.pdf", "b.pdf", "c.xml"}) WriteFile(dir / name, "x");
    PickerForm f;
    TOpenFileFolder& picker = *f.picker;
    picker.AllowMultiSelect = true;
    TypeInto(&picker, QString::fromStdString((dir / "a.pdf").string()));
    QTest::keyClick(&picker, Qt::Key_Tab);
    int fired = 0;
    picker.OnFilenameChange = [&](QObject*) { ++fired; };
    OnNextDialog([&](QWidget* d) {
        auto* fd = static_cast<QFileDialog*>(d);
        EXPECT_EQ(QDir(fd->directory()).absolutePath(), QString::fromStdString(dir.path().string()));
        // The dialog reads the folder in the background: click the first name
        // once it is listed, Ctrl+click the others, then confirm.
        ChooseInDialog(fd, {"a.pdf", "b.pdf", "c.xml"});
    });
    Click(ActionButton(&picker));
    EXPECT_EQ(fired, 1);
    // With several files the text shows bare quoted names separated by blanks, while Files keeps
    // the full paths in selection order.
    EXPECT_EQ(picker.text(), "\"a.pdf\" \"b.pdf\" \"c.xml\"");
    ASSERT_EQ(picker.Files.size(), 3);
    EXPECT_EQ(picker.Files[0], QString::fromStdString((dir / "a.pdf").string()));
}

TEST(RunAndWait, AProgramThatDoesNotExist) {
    // A program path that does not exist makes RunAndWait return false instead of throwing.
    EXPECT_FALSE(RunAndWait("/nicht/vorhanden/QDXAPIClientConsole", "-p \"/tmp\"", 1));
}

// ---- preview ----------------------------------------------------------------

class PreviewTest : public ::testing::Test {
protected:
    // One preview window for all cases, shown as the main window shows it.
    static TfAPIClientShow& Preview() {
        // A function-local static is built on first use and never deleted. It is shared by every
        // PreviewTest case, so the window's state carries over between tests; each helper
        // therefore reapplies the current test's folder.
        static TfAPIClientShow* preview = [] {
            auto* p = new TfAPIClientShow;
            if (std::getenv("QDX_SCREENSHOT_DIR")) p->resize(1000, 700);
            ShowAndActivate(p);
            return p;
        }();
        return *preview;
    }
    // The folder's names as the list shows them.
    QStringList Listed() {
        TfAPIClientShow& p = Preview();
        // ApplyFilePath reloads the list from this test's TempDir, which is new for each test
        // while the window is shared.
        p.FileListBox1->ApplyFilePath(QString::fromStdString(dir.path().string()));
        QStringList listed;
        for (int i = 0; i < p.FileListBox1->count(); ++i) listed << p.FileListBox1->item(i)->text();
        return listed;
    }
    // Selects the file in the list and clicks "Prüfen / Anzeigen".
    int Check(const std::string& name) {
        TfAPIClientShow& p = Preview();
        p.FileListBox1->ApplyFilePath(QString::fromStdString(dir.path().string()));
        const auto items = p.FileListBox1->findItems(QString::fromStdString(name), Qt::MatchExactly);
        if (items.isEmpty()) return -1;
        ClickItem(p.FileListBox1, items.front());
        if (!p.bCheck->isEnabled()) return -2;
        Click(p.bCheck);
        return 0;
    }
    TempDir dir;
};

TEST_F(PreviewTest, OutcomesByFile) {
    WriteFile(dir / "rechnung.xml", MakeCii());
    // The grand total does not match the invoice's other amounts. Further down, the findings for
    // this file must quote 118,00 and 100,00 EUR and a line number.
    WriteFile(dir / "fehlerhaft.xml", MakeCii({.grandTotal = "118.00"}));
    // The upper-case extension is still listed, and the content is not well-formed XML.
    WriteFile(dir / "kaputt.Xml", "<kaputt");
    WriteFile(dir / "hybrid.pdf", MakeHybridPdf({.xml = MakeCii()}));
    WriteFile(dir / "brief.PDF", MakePlainPdf());
    WriteFile(dir / "schrift.pdf", MakeHybridPdf({.xml = MakeCii(), .unembeddedFont = true}));
    WriteFile(dir / "notiz.txt", "nicht gelistet");
    // A hidden document is listed: the upload sends it as well.
    WriteFile(dir / ".versteckt.pdf", "kein PDF");
    TfAPIClientShow& p = Preview();
    EXPECT_EQ(Listed(), (QStringList{".versteckt.pdf", "brief.PDF", "fehlerhaft.xml", "hybrid.pdf", "kaputt.Xml",
                                     "rechnung.xml", "schrift.pdf"}));

    // fallback is the error page shown when a file cannot be displayed. rendering is the PDF that
    // the program lays out from an XML invoice in its temp folder.
    const QString fallback = QString::fromStdString((AppDir() / "lib" / "softXpansion" / "viz-error.pdf").string());
    const QString rendering = QString::fromStdString((AppDir() / "temp" / "pdf.pdf").string());
    // zugferd is compared with CheckBox2 and xrechnung with CheckBox3; summary means the memo
    // contains the invoice number.
    const struct {
        std::string file;
        bool zugferd, xrechnung;
        QString status;
        QString shown;  // empty: the file itself
        bool summary;
        QString finding;  // a line the findings show; empty: no findings
    } cases[] = {
        {"rechnung.xml", false, true, "valid, Status 5", rendering, true, ""},
        // A faulty invoice is shown and summarised, its findings name rule, values and line.
        {"fehlerhaft.xml", false, true, "XML structure is not conform", rendering, true, "BR-CO-15: "},
        {"hybrid.pdf", true, false, "ZUGFeRD 2.x or Factur-X - Standard", "", true, ""},
        {"brief.PDF", false, false, "no metadata found", fallback, false, "PDFA-XMP: "},
        // A hybrid that is no PDF/A-3: shown, not summarised, the findings name the clause.
        {"schrift.pdf", false, false, "non-conform to PDF/A-3", "", false,
         "6.2.11.4.1: Die Schrift „Helvetica“ auf Seite 1 ist nicht eingebettet"},
        {"kaputt.Xml", false, false, "no valid XML file", fallback, false, "XML: "},
        {".versteckt.pdf", false, false, "no valid PDF file", fallback, false, "PDF: "},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Check(c.file), 0) << c.file;
        EXPECT_EQ(p.CheckBox2->isChecked(), c.zugferd) << c.file;
        EXPECT_EQ(p.CheckBox3->isChecked(), c.xrechnung) << c.file;
        EXPECT_EQ(p.Edit2->text(), c.status) << c.file;
        EXPECT_EQ(p.WebBrowser1->currentFile(),
                  c.shown.isEmpty() ? QString::fromStdString((dir / c.file).string()) : c.shown)
            << c.file;
        EXPECT_EQ(p.Memo1->toPlainText().contains("InvoiceId: R-2024-001"), c.summary) << c.file;
        const QString memo = p.Memo1->toPlainText();
        EXPECT_EQ(memo.contains("Prüfhinweise:"), !c.finding.isEmpty()) << c.file << ": " << memo.toStdString();
        if (!c.finding.isEmpty()) {
            EXPECT_TRUE(memo.contains(c.finding)) << c.file << ": " << memo.toStdString();
        }
        if (c.file == "fehlerhaft.xml") {
            EXPECT_TRUE(memo.contains("118,00 EUR") && memo.contains("100,00 EUR") && memo.contains("(Zeile "))
                << memo.toStdString();
        }
        // After a check the button stays disabled until the selection changes, which is why each
        // case selects a different file.
        EXPECT_FALSE(p.bCheck->isEnabled()) << "one check per selection";
        if (c.file == "rechnung.xml") SaveShot(&p, "preview-xml");
        if (c.file == "hybrid.pdf") SaveShot(&p, "preview-hybrid");
        if (c.file == "fehlerhaft.xml") SaveShot(&p, "preview-findings");
        if (c.file == "schrift.pdf") SaveShot(&p, "preview-pdfa");
    }
    // Once the checks are done the checker holds no invoice document.
    EXPECT_EQ(p.Checker.InvoiceDocument, nullptr) << "the check's objects are released";

    // Enter in the list after a check does nothing until the selection changes.
    QTest::keyClick(p.FileListBox1, Qt::Key_Return);
    EXPECT_FALSE(p.bCheck->isEnabled());
    ClickItem(p.FileListBox1, p.FileListBox1->findItems("brief.PDF", Qt::MatchExactly).value(0));
    EXPECT_TRUE(p.bCheck->isEnabled());
    EXPECT_TRUE(p.Edit2->text().isEmpty());
    QTest::keyClick(p.FileListBox1, Qt::Key_Return);
    EXPECT_FALSE(p.bCheck->isEnabled());
    EXPECT_EQ(p.Edit2->text(), "no metadata found");
}

// The preview and einvoice-check show the same result, status, summary and
// findings for the same file under every locale: invoices that a German
// desktop once rejected, a hybrid that lost its tick there, and a faulty
// invoice whose findings quote amounts.
TEST_F(PreviewTest, AgreesWithTheCommandLineUnderEveryLocale) {
    // The test is skipped, not failed, when the shared example files are missing.
    if (!HaveSharedData()) GTEST_SKIP() << "no shared example data at " << SharedEInvoiceDir();
    const fs::path shared = SharedEInvoiceDir();
    fs::copy_file(shared / "examples/en16931/cii/CII_example1.xml", dir / "cii-beispiel.xml");
    fs::copy_file(shared / "examples/en16931/ubl/ubl-tc434-example1.xml", dir / "ubl-beispiel.xml");
    fs::copy_file(shared / "hybrids/ZUGFeRDv2/correct/intarsys/EN16931/zugferd_2p0_EN16931_Miete.pdf",
                  dir / "miete.pdf");
    WriteFile(dir / "fehlerhaft.xml", MakeCii({.grandTotal = "1118.00"}));
    const std::vector<std::string> files = {"cii-beispiel.xml", "fehlerhaft.xml", "miete.pdf", "ubl-beispiel.xml"};
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back((dir / f).string());
    TfAPIClientShow& p = Preview();
    // For each locale the command line is run once over all four files with LC_ALL set, while
    // ScopedLocale applies the same locale to this process. The --json output has one line per
    // file in argument order, so the lines are read in the same order as files.
    for (const std::string& locale : NumberLocales()) {
        ScopedLocale scoped(locale);
        const ProcessResult run = RunProgram(BuildDir() / "app" / "einvoice-check",
                                             [&] {
                                                 std::vector<std::string> args = {"--json"};
                                                 args.insert(args.end(), paths.begin(), paths.end());
                                                 return args;
                                             }(),
                                             {{"LC_ALL", locale}});
        std::istringstream lines(run.out);
        for (const std::string& file : files) {
            std::string line;
            ASSERT_TRUE(std::getline(lines, line)) << run.out;
            const auto expected = nlohmann::json::parse(line);
            SCOPED_TRACE(file + " under " + locale);
            ASSERT_EQ(Check(file), 0);
            // The expectations tie result 4 to CheckBox2 and result 2 to CheckBox3, so both ticks
            // are derived from the command line's number.
            const int result = expected["result"];
            EXPECT_EQ(p.Edit2->text().toStdString(), expected["status"].get<std::string>());
            EXPECT_EQ(p.CheckBox2->isChecked(), result == 4);
            EXPECT_EQ(p.CheckBox3->isChecked(), result == 2);
            const std::string memo = p.Memo1->toPlainText().toStdString();
            // Each summary "key: value" and each finding "rule: message" from the JSON must appear
            // verbatim in the memo. Any difference in number formatting between the two programs
            // would fail here.
            for (const auto& [key, value] : expected["summary"].items()) {
                EXPECT_NE(memo.find(key + ": " + value.get<std::string>()), std::string::npos) << memo;
            }
            for (const auto& f : expected["findings"]) {
                EXPECT_NE(memo.find(f["rule"].get<std::string>() + ": " + f["message"].get<std::string>()),
                          std::string::npos)
                    << memo;
            }
            if (file == "fehlerhaft.xml") {
                // The faulty invoice's amount must read "1.118,00 EUR" under every locale. Every
                // other file must come out as result 2 or 4.
                EXPECT_NE(memo.find("1.118,00 EUR"), std::string::npos) << memo;
            } else {
                EXPECT_TRUE(result == 2 || result == 4) << expected.dump();
            }
        }
    }
}

TEST_F(PreviewTest, NothingSelected) {
    TfAPIClientShow& p = Preview();
    // In an empty folder nothing is selected and the button stays disabled, so the click changes
    // nothing.
    EXPECT_TRUE(Listed().isEmpty());
    Click(p.bCheck);
    EXPECT_FALSE(p.CheckBox2->isChecked() || p.CheckBox3->isChecked());
    EXPECT_TRUE(p.Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(p.WebBrowser1->currentFile().isEmpty());
    EXPECT_FALSE(p.bCheck->isEnabled());
}

// A large invoice: while it is checked and laid out the window shows that
// it is busy (wait cursor, disabled button) and keeps painting and running
// its timers; a click on the button meanwhile starts nothing. Afterwards
// status, summary and document are there and the cursor is the normal one.
TEST_F(PreviewTest, BusyButNeverFrozenOnALargeInvoice) {
    // The first line item is copied 2000 times in place. from is where its start tag begins, and
    // to is just past its end tag and newline, so to - from is the length of one whole item.
    std::string xml = MakeCii({.number = "R-GROSS"});
    const size_t from = xml.find("<ram:IncludedSupplyChainTradeLineItem>");
    const std::string endTag = "</ram:IncludedSupplyChainTradeLineItem>\n";
    const size_t to = xml.find(endTag, from) + endTag.size();
    std::string lines;
    for (int i = 0; i < 2000; ++i) lines += xml.substr(from, to - from);
    xml.replace(from, to - from, lines);
    WriteFile(dir / "gross.xml", xml);
    TfAPIClientShow& p = Preview();
    p.FileListBox1->ApplyFilePath(QString::fromStdString(dir.path().string()));
    ClickItem(p.FileListBox1, p.FileListBox1->findItems("gross.xml", Qt::MatchExactly).value(0));
    ASSERT_TRUE(p.bCheck->isEnabled());

    struct {
        int ticks = 0, busyTicks = 0;
        bool clickedWhileBusy = false;
    } seen;
    // The watcher ticks only while the event loop turns. A tick that sees the wait cursor with the
    // button disabled proves the window kept working during the check.
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        ++seen.ticks;
        const QCursor* cursor = QApplication::overrideCursor();
        if (cursor != nullptr && cursor->shape() == Qt::WaitCursor && !p.bCheck->isEnabled()) {
            ++seen.busyTicks;
            if (!seen.clickedWhileBusy) {
                seen.clickedWhileBusy = true;
                // The button is disabled at this point, so this second click must start no second
                // check.
                Click(p.bCheck);  // impatient: nothing happens twice
            }
        }
    });
    watch.start();
    Click(p.bCheck);
    watch.stop();
    EXPECT_GT(seen.busyTicks, 0) << "the event loop turned while the window was busy (" << seen.ticks << " ticks)";
    // Afterwards no override cursor is left, and the large invoice is rendered to more than one
    // page.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(p.bCheck->isEnabled());
    EXPECT_TRUE(p.CheckBox3->isChecked());
    EXPECT_TRUE(p.Memo1->toPlainText().contains("InvoiceId: R-GROSS")) << p.Memo1->toPlainText().toStdString();
    EXPECT_EQ(p.WebBrowser1->currentFile(), QString::fromStdString((AppDir() / "temp" / "pdf.pdf").string()));
    EXPECT_GT(p.WebBrowser1->pageCount(), 1);
    SaveShot(&p, "preview-large");
}

TEST_F(PreviewTest, TheListSortsAsAPersonReadsIt) {
    for (const char* name :
         {"Zeta.pdf", "apfel.pdf", "Beleg.PDF", "\xc3\x84pfel.xml", "b.xml", "\xc3\xa4rger.pdf", "Apfel2.pdf"}) {
        WriteFile(dir / name, "x");
    }
    EXPECT_EQ(Listed(),
              (QStringList{"apfel.pdf", "Äpfel.xml", "Apfel2.pdf", "ärger.pdf", "b.xml", "Beleg.PDF", "Zeta.pdf"}));
}

TEST_F(PreviewTest, ALongStatusShowsItsBeginning) {
    WriteFile(dir / "visualisierung.pdf", MakeHybridPdf({.xml = MakeCii(), .visualizationMark = true}));
    TfAPIClientShow& p = Preview();
    ASSERT_EQ(Check("visualisierung.pdf"), 0);
    const QString status = p.Edit2->text();
    // The ASSERT makes sure the status really is wider than the field; otherwise the scroll check
    // would prove nothing.
    ASSERT_GT(p.Edit2->fontMetrics().horizontalAdvance(status), p.Edit2->width()) << "a status longer than the line";
    EXPECT_EQ(p.Edit2->cursorPosition(), 0);
    // The first character stands at the left edge: the line is not scrolled.
    QTest::qWait(50);
    // The text cursor sits at position 0 and its rectangle lies within the first character's width
    // plus 8 px of the left edge, so the line was not scrolled.
    EXPECT_LT(p.Edit2->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(),
              p.Edit2->fontMetrics().horizontalAdvance(status.left(1)) + 8);
    EXPECT_EQ(p.Edit2->toolTip(), status) << "the whole status as the line's tool tip";
}

// The document pane: the wheel scrolls, Ctrl+wheel zooms, Ctrl+0 fits the
// width again; "Extern öffnen" hands the shown PDF to the desktop.
TEST_F(PreviewTest, TheDocumentScrollsZoomsAndOpensOutside) {
    WriteFile(dir / "rechnung.xml", MakeCii());
    TfAPIClientShow& p = Preview();
    p.resize(1000, 700);
    QStringList opened;
    p.OpenExternally = [&](const QString& file) { opened << file; };
    Listed();
    EXPECT_FALSE(p.bExtern->isEnabled()) << "nothing shown yet";
    ASSERT_EQ(Check("rechnung.xml"), 0);
    ASSERT_TRUE(WaitFor([&] { return p.WebBrowser1->pageCount() > 0; }));
    QWidget* viewport = p.WebBrowser1->view()->viewport();
    EXPECT_TRUE(p.WebBrowser1->isEnabled()) << "the pane takes the wheel";
    // The wheel event is sent straight to the viewport with the given angle delta and modifiers,
    // and processEvents lets the pane react before the next check.
    auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at = viewport->rect().center();
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
        QApplication::processEvents();
    };
    // Zoomed in, the page is taller than the pane: the wheel scrolls it.
    wheel(240, Qt::ControlModifier);
    EXPECT_NEAR(p.WebBrowser1->zoom(), 1.5625, 0.01);
    QScrollBar* bar = p.WebBrowser1->view()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const int before = bar->value();
    wheel(-120, Qt::NoModifier);
    EXPECT_GT(bar->value(), before) << "the wheel scrolls down";
    // Ctrl+0 is sent to the file list, not the pane, so the shortcut works from anywhere in the
    // window.
    QTest::keyClick(p.FileListBox1, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(p.WebBrowser1->zoom(), 1.0) << "Ctrl+0";
    // OpenExternally was replaced to record the file instead of launching a desktop viewer.
    Click(p.bExtern);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front(), QString::fromStdString((AppDir() / "temp" / "pdf.pdf").string()))
        << "the rendering shown";
}

TEST_F(PreviewTest, TheTemporaryFolderIsTheGroups) {
    const fs::path temp = AppDir() / "temp";
    // The temp folder is removed first, so constructing a preview window must create it again.
    fs::remove_all(temp);
    TfAPIClientShow fresh;
    struct stat st {};
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    // 02070 covers the set-group-ID bit (02000) and group read, write and search (0070).
    EXPECT_EQ(st.st_mode & 02070, 02070u) << "group read, write, search and set-group-ID: " << std::oct << st.st_mode;

    // The rendering made there is the group's too, whatever the umask.
    WriteFile(dir / "rechnung.xml", MakeCii());
    // A umask of 077 would strip all group bits from new files, so the rendering is group readable
    // and writable only if the program sets its mode regardless of the umask. The old umask is
    // restored before any ASSERT can return.
    const mode_t old = ::umask(077);
    const int checked = Check("rechnung.xml");
    ::umask(old);
    ASSERT_EQ(checked, 0);
    ASSERT_EQ(::stat((temp / "pdf.pdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0060, 0060u) << "group read and write: " << std::oct << st.st_mode;
}

// ---- main window -------------------------------------------------------------

// A key the test service does not know.
const std::string kUnknownKey = "00000000-1111-2222-3333-444444444444";

class MainWindowTest : public ::testing::Test {
protected:
    // The settings file of the test program's folder, the test service and a
    // new main window. `apiKey`: the key stored in the settings file (empty:
    // none, so the built-in key, which the test service accepts).
    void Start(const std::vector<std::string>& serviceArgs = {}, const std::string& identifier = "QD12345678901",
               const std::string& apiKey = {}, bool acceptBuiltInKey = true, bool waitForTheChecks = true) {
        // The window is destroyed before the data, because it was built on *daten.
        window.reset();
        daten.reset();
        service = std::make_unique<TestService>(
            TestService::Options{.extraArgs = serviceArgs, .acceptBuiltInKey = acceptBuiltInKey});
        fs::remove_all(AppDir() / "QDXAPIClient.INI");
        fs::remove_all(Written());
        IniFile ini;
        if (!apiKey.empty()) ini.WriteString(kSettingsSection, "APIKey", EncodeStoredKey(apiKey));
        ini.WriteString(kSettingsSection, "BKey", EncodeStoredKey(identifier));
        ini.WriteString(kSettingsSection, "PDF_Verzeichnis", "  " + docs.path().string() + " ");
        ini.WriteString(kServiceSection, "Host", service->host());
        ini.WriteString(kServiceSection, "CAFile", (CertDir() / "ca.pem").string());
        // The documents are written a moment before the upload: no quiet period.
        ini.WriteString(kServiceSection, "Ruhezeit", "0");
        ini.Save(AppDir() / "QDXAPIClient.INI");
        terminated = false;
        Open(waitForTheChecks);
    }
    // A start of the program on the settings file as it stands. Waits for
    // the service checks of the start unless told not to.
    void Open(bool waitForTheChecks = true) {
        // The old window goes before daten is replaced for the same reason. Terminate and
        // OpenExternally only record what happened, so ending the program or opening a file never
        // leaves the test process.
        window.reset();
        daten = std::make_unique<TDaten>();
        window = std::make_unique<TfMain_APIClient>(*daten, &preview);
        window->Terminate = [this] { terminated = true; };
        window->OpenExternally = [this](const QString& file) { opened << file; };
        if (waitForTheChecks) {
            // ServiceCheckRunning stays true while the start's checks run; most tests need them
            // finished before they act.
            EXPECT_TRUE(WaitFor([this] { return !window->ServiceCheckRunning(); }));
        }
    }
    // The key the program stored goes into the settings file the next start
    // (and the console) reads, which holds the test service's address.
    void KeepWrittenSettings() {
        // The program writes the key to its own file (Written). Copying it into QDXAPIClient.INI,
        // which holds the test service's address, lets the next Open and the console use that key.
        IniFile ini = IniFile::Load(AppDir() / "QDXAPIClient.INI");
        ini.WriteString(kSettingsSection, "APIKey", StoredApiKey());
        ini.Save(AppDir() / "QDXAPIClient.INI");
    }
    // Shows the window as the program does; its activation checks the folder and the version.
    void Show() { ShowAndActivate(window.get()); }

    // What the program writes: its own name + ".INI" (QDXAPIClient.INI for the real program).
    static fs::path Written() { return AppDir() / (ProgramName() + ".INI"); }
    std::string Settings() const { return fs::exists(Written()) ? ReadFile(Written()) : std::string(); }
    std::string StoredApiKey() const {
        return IniFile::FromText(Settings()).ReadString(kSettingsSection, "APIKey", "");
    }
    // Takes the "file" value from each JSON line the service logged: at + 8 skips the eight
    // characters of "file":" and the value runs to the next quote, so {"file":"a.pdf",...} gives
    // a.pdf.
    std::set<std::string> ReceivedFiles() const {
        std::set<std::string> files;
        for (const auto& line : service->received()) {
            const auto at = line.find("\"file\":\"");
            if (at != std::string::npos) files.insert(line.substr(at + 8, line.find('"', at + 8) - at - 8));
        }
        return files;
    }

    TempDir docs;
    std::unique_ptr<TestService> service;
    std::unique_ptr<TDaten> daten;
    // The preview is a member, so every window built in Open shares the same preview window for
    // the whole test.
    TfAPIClientShow preview;
    std::unique_ptr<TfMain_APIClient> window;
    bool terminated = false;
    QStringList opened;  // files handed to the desktop
    // -1 means no descriptor is held. A case that locks the folder closes it after its upload.
    int lock = -1;  // a lock held on the documents folder
    std::unique_ptr<TestService> other;
};

TEST_F(MainWindowTest, StartWithAnAcceptedKeyAndAStoredIdentifier) {
    Start();
    // "OUp" is what Partner holds after the service accepted the key; the rejecting cases below
    // see "NaN".
    EXPECT_EQ(window->Partner, "OUp");
    EXPECT_FALSE(window->APIKeyPanel->isVisibleTo(window.get()));
    EXPECT_TRUE(window->APIIdentifierPanel->isVisibleTo(window.get()));
    EXPECT_EQ(window->OpenFileFolder1->Filename(), QString::fromStdString(docs.path().string())) << "trimmed";
    EXPECT_TRUE(window->bAction->isEnabled());
    EXPECT_EQ(window->mCommand->toPlainText(), QString::fromStdString(AppDir().string()) + "QDXAPIClientConsole -p " +
                                                   QString::fromStdString(docs.path().string()));
    EXPECT_EQ(window->eID->echoMode(), QLineEdit::Password);
    Show();
    EXPECT_FALSE(terminated);
    // Until bAutomatisierung is clicked, the automation part with bCtrl_C lies outside the
    // window's rectangle.
    EXPECT_FALSE(window->bCtrl_C->geometry().intersects(window->rect())) << "the automation part lies below the window";
    Click(window->bAutomatisierung);
    QApplication::processEvents();
    EXPECT_EQ(window->frameGeometry().height(), 584) << "the outer height, frame included";
    EXPECT_TRUE(window->rect().contains(window->bCtrl_C->geometry())) << "the automation part comes into view";
    SaveShot(window.get(), "main-window");
    QApplication::clipboard()->clear();
    Click(window->bCtrl_C);
    EXPECT_EQ(QApplication::clipboard()->text(), window->mCommand->toPlainText());
}

// A new installation whose stored key the service rejects: the key is typed
// or pasted and saved with "Speichern" or Enter.
TEST_F(MainWindowTest, AKeyTypedOrPastedIsSaved) {
    const QString key = QString::fromStdString(DefaultApiKey());
    const struct {
        const char* how;
        std::string identifier;
        bool paste, enter;
        QString input;
    } cases[] = {
        {"typed, Speichern", "NaN", false, false, key},
        {"pasted with blanks and a line break, Speichern", "NaN", true, false, " " + key + "\n"},
        {"pasted, Enter", "NaN", true, true, key},
        {"typed, Enter, identifier stored (upload button enabled)", "QD12345678901", false, true, key},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // The stored key is one the service does not know, so the key panel is shown. Identifier
        // "NaN" makes the upload button start out disabled.
        Start({}, c.identifier, kUnknownKey);
        Show();
        ASSERT_EQ(window->Partner, "NaN");
        ASSERT_TRUE(window->APIKeyPanel->isVisible());
        const bool uploadEnabled = window->bAction->isEnabled();
        EXPECT_EQ(uploadEnabled, c.identifier != "NaN");
        const std::string before = Settings();

        if (c.paste) {
            PasteInto(window->eKey, c.input);
        } else {
            Click(window->eKey);
            // Typing the first character on its own checks that the edit stays enabled after its
            // first change.
            QTest::keyClicks(window->eKey, c.input.left(1));
            EXPECT_TRUE(window->eKey->isEnabled()) << "the first character leaves the edit usable";
            QTest::keyClicks(window->eKey, c.input.mid(1));
        }
        EXPECT_FALSE(window->eKey->text().isEmpty());
        EXPECT_TRUE(window->eKey->isEnabled());
        EXPECT_TRUE(window->bSaveKey->isEnabled());
        EXPECT_EQ(window->bAction->isEnabled(), uploadEnabled) << "an unsaved key changes nothing else";
        // Typing alone writes nothing to the settings.
        EXPECT_EQ(Settings(), before);

        // No message and no upload may come up: only the key is saved.
        QString unexpected;
        // Any modal window counts as unexpected here, whatever it is.
        QPointer<QTimer> watch = OnNext([](QWidget*) { return true; },
                                        [&](QWidget* w) {
                                            unexpected = w->objectName() + ": " + w->windowTitle();
                                            QTest::keyClick(w, Qt::Key_Escape);
                                        });
        if (c.enter) QTest::keyClick(window->eKey, Qt::Key_Return);
        else Click(window->bSaveKey);
        QTest::qWait(50);
        delete watch;
        EXPECT_TRUE(unexpected.isEmpty()) << unexpected.toStdString();
        EXPECT_EQ(window->Partner, "OUp");
        EXPECT_EQ(daten->ApiKey, DefaultApiKey());
        EXPECT_TRUE(window->APIIdentifierPanel->isVisible());
        EXPECT_FALSE(window->APIKeyPanel->isVisible());
        // The stored value is the entered text trimmed of blanks and line break, in its stored
        // form.
        EXPECT_EQ(StoredApiKey(), EncodeStoredKey(c.input.trimmed().toStdString()))
            << "saved: the key entered, in stored form";
        EXPECT_NE(Settings(), before);
        EXPECT_TRUE(service->received().empty()) << "no upload was started";
        // The key stays in the edit (and counts for the upload button) only with a stored identifier.
        EXPECT_EQ(window->bAction->isEnabled(), c.identifier != "NaN");
    }
}

TEST_F(MainWindowTest, AKeyInUpperCaseIsRejected) {
    Start({}, "NaN", kUnknownKey);
    Show();
    const std::string before = Settings();
    // An upper-case key is rejected with a message: the edit is cleared and neither the data nor
    // the settings file change.
    TypeInto(window->eKey, QString::fromStdString(DefaultApiKey()).toUpper());
    QString message;
    OnNextDialog([&](QWidget* d) {
        message = d->findChild<QLabel*>("Message")->text();
        QTest::keyClick(d, Qt::Key_Return);
    });
    Click(window->bSaveKey);
    EXPECT_EQ(message, "Schlüssel ungültig - bitte per Copy & Paste übernehmen");
    EXPECT_TRUE(window->eKey->text().isEmpty());
    EXPECT_EQ(daten->ApiKey, "NaN");
    EXPECT_EQ(window->Partner, "NaN");
    EXPECT_TRUE(window->APIKeyPanel->isVisible());
    EXPECT_EQ(Settings(), before) << "nothing is written";
    EXPECT_FALSE(window->bAction->isEnabled());
}

// The upload button follows the key field only when the controls are
// recomputed: after a save or a folder change, not while typing.
TEST_F(MainWindowTest, AnUnsavedKeyCountsFromTheNextFolderChangeOn) {
    Start({}, "NaN", kUnknownKey);
    Show();
    TypeInto(window->eKey, QString::fromStdString(DefaultApiKey()));
    // While typing, the upload button and the command ignore the unsaved key.
    EXPECT_FALSE(window->bAction->isEnabled());
    EXPECT_TRUE(window->mCommand->toPlainText().isEmpty());
    TempDir other;
    // Leaving the folder field recomputes the controls: the typed key now counts, the key edit and
    // its save button are disabled, and the upload button and the command follow.
    TypeInto(window->OpenFileFolder1, QString::fromStdString(other.path().string()));
    QTest::keyClick(window->OpenFileFolder1, Qt::Key_Tab);
    EXPECT_FALSE(window->eKey->isEnabled());
    EXPECT_FALSE(window->bSaveKey->isEnabled());
    EXPECT_TRUE(window->bAction->isEnabled());
    EXPECT_TRUE(window->mCommand->toPlainText().endsWith(" " + QString::fromStdString(other.path().string())));
}

TEST_F(MainWindowTest, IdentifierOfThirteenCharacters) {
    Start({}, "NaN");
    Show();
    EXPECT_FALSE(window->bSaveID->isEnabled());
    EXPECT_FALSE(window->bAction->isEnabled());
    // The save button is enabled only at exactly 13 characters: disabled at 12 and 14, enabled
    // again after Backspace.
    TypeInto(window->eID, "QD1234567890");
    EXPECT_FALSE(window->bSaveID->isEnabled()) << "12 characters";
    QTest::keyClicks(window->eID, "1");
    EXPECT_TRUE(window->bSaveID->isEnabled()) << "13 characters";
    QTest::keyClicks(window->eID, "2");
    EXPECT_FALSE(window->bSaveID->isEnabled()) << "14 characters";
    QTest::keyClick(window->eID, Qt::Key_Backspace);
    EXPECT_TRUE(window->bSaveID->isEnabled());
    Click(window->bSaveID);
    EXPECT_EQ(daten->BetriebsKey, "QD12345678901");
    EXPECT_EQ(window->eID->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(window->bAction->isEnabled());
    EXPECT_TRUE(window->bAutomatisierung->isVisible());
    // The identifier is written to the settings under BKey in stored form.
    EXPECT_NE(Settings().find("BKey=" + EncodeStoredKey("QD12345678901")), std::string::npos);

    // Enter in the identifier field saves it; it starts no upload.
    TypeInto(window->eID, "QD99999999999");
    QTest::keyClick(window->eID, Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_EQ(daten->BetriebsKey, "QD99999999999");
    EXPECT_TRUE(service->received().empty());
}

TEST_F(MainWindowTest, DesignationAndHeader) {
    Start();
    Show();
    EXPECT_EQ(window->lHeader->text(), "Ordana-Upload");
    // Opens the designation prompt with BitBtn1 and types the text over the edit's contents. Key 0
    // clicks OK (and takes the picture), Return accepts and Escape cancels. Capturing text by
    // reference works because Click returns only after the prompt has closed.
    auto designate = [&](const QString& text, int key) {
        OnNextDialog([&, key](QWidget* d) {
            auto* edit = d->findChild<QLineEdit*>("DesignationEdit");
            EXPECT_TRUE(WaitFor([edit] { return QApplication::focusWidget() == edit; })) << "the edit has the focus";
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            TypeText(edit, text);
            if (key == 0) SaveShot(d, "dialog-designation");
            if (key == Qt::Key_Escape || key == Qt::Key_Return) QTest::keyClick(edit, Qt::Key(key));
            else Click(ButtonWithText(d, "OK"));
        });
        Click(window->BitBtn1);
    };
    designate("Filiale Süd", 0);
    EXPECT_EQ(window->lHeader->text(), "Ordana-Upload - Filiale Süd");
    EXPECT_NE(Settings().find("Bezeichnung=Filiale Süd"), std::string::npos);
    designate("anders", Qt::Key_Escape);
    EXPECT_EQ(window->lHeader->text(), "Ordana-Upload - Filiale Süd") << "Cancel changes nothing";

    // A long designation takes two lines; the header shows them whole.
    const QString designation = "Filiale Nord-West, Lager und Versand, Buchhaltung im zweiten Stock, Haus B 12";
    // At least 75 characters make the header need a second line at this window width.
    ASSERT_GE(designation.size(), 75);
    designate(designation, Qt::Key_Return);
    QLabel* header = window->lHeader;
    ASSERT_EQ(header->text(), "Ordana-Upload - " + designation);
    const QFontMetrics fm(header->font());
    const QRect room = header->contentsRect();
    // The text is laid out with word wrap inside the label's contents rectangle. A height above
    // one line shows that it wrapped, and containment shows that nothing is cut off.
    const QRect needed = fm.boundingRect(room, int(header->alignment()) | Qt::TextWordWrap, header->text());
    EXPECT_GT(needed.height(), fm.height()) << "two lines";
    EXPECT_TRUE(room.contains(needed)) << "text " << needed.width() << "x" << needed.height() << " in a label of "
                                       << room.width() << "x" << room.height();
    EXPECT_LT(header->geometry().bottom(), window->APIIdentifierPanel->geometry().top());
    EXPECT_LT(header->geometry().bottom(), window->APIKeyPanel->geometry().top());
    // Nothing of the text touches the label's top or bottom edge.
    const QImage image = header->grab().toImage();
    // Pixel (0,0) is taken as the background; any other colour in the top or bottom row means the
    // text touches that edge.
    const QRgb background = image.pixel(0, 0);
    for (int row : {0, image.height() - 1}) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, row) != background) {
                ADD_FAILURE() << "text pixels in row " << row;
                break;
            }
        }
    }
    SaveShot(window.get(), "main-window-long-designation");
    // A wider window keeps the text whole.
    window->resize(900, window->height());
    QApplication::processEvents();
    EXPECT_TRUE(header->contentsRect().contains(
        QFontMetrics(header->font())
            .boundingRect(header->contentsRect(), int(header->alignment()) | Qt::TextWordWrap, header->text())));
}

TEST_F(MainWindowTest, FolderChosenOrTyped) {
    Start();
    Show();
    const QString current = window->OpenFileFolder1->Filename();
    const bool existed = fs::exists(Written());
    const std::string before = Settings();
    // The dialog confirmed with the folder already shown: nothing is written.
    OnNextDialog([&](QWidget* d) { ChooseInDialog(static_cast<QFileDialog*>(d), {QFileInfo(current).fileName()}); });
    Click(ActionButton(window->OpenFileFolder1));
    EXPECT_EQ(window->OpenFileFolder1->Filename(), current);
    EXPECT_EQ(fs::exists(Written()), existed) << "the same folder writes nothing";
    EXPECT_EQ(Settings(), before);

    // A new folder typed into the field counts when the field is left.
    ShowAndActivate(window.get());  // the user comes back to the window
    TempDir other;
    const QString folder = QString::fromStdString(other.path().string());
    // Blanks around the typed path are trimmed. The settings file stores the path with "\r\n" line
    // endings, and the command ends with the new folder.
    TypeInto(window->OpenFileFolder1, " " + folder + "  ");
    QTest::keyClick(window->OpenFileFolder1, Qt::Key_Tab);
    EXPECT_EQ(window->OpenFileFolder1->Filename(), folder);
    EXPECT_EQ(daten->PfadAusINI, other.path().string());
    EXPECT_NE(Settings().find("PDF_Verzeichnis=" + other.path().string() + "\r\n"), std::string::npos);
    EXPECT_TRUE(window->mCommand->toPlainText().endsWith("-p " + folder));
}

TEST_F(MainWindowTest, UploadAndItsClosingMessages) {
    Start();
    Show();
    WriteFile(docs / "a.pdf", "%PDF-1.4");
    WriteFile(docs / "b.xml", "<x/>");
    // A directory named like a document is not sent: only a.pdf and b.xml arrive.
    fs::create_directory(docs / "ordner.pdf");
    QString message;
    OnNextDialog([&](QWidget* d) {
        message = d->findChild<QLabel*>("Message")->text();
        QTest::keyClick(d, Qt::Key_Return);
    });
    Click(window->bAction);
    EXPECT_EQ(message, "Upload beendet - Belege aus Verzeichnis " + QString::fromStdString(docs.path().string()) +
                           " übertragen und gelöscht");
    EXPECT_FALSE(fs::exists(docs / "a.pdf"));
    EXPECT_EQ(service->received().size(), 2u);

    // Enter in the window presses "Upload Ausführen".
    WriteFile(docs / "c.pdf", "%PDF-1.4");
    ::chmod((docs / "c.pdf").c_str(), 0444);
    OnNextDialog([&](QWidget* d) {
        message = d->findChild<QLabel*>("Message")->text();
        QTest::keyClick(d, Qt::Key_Return);
    });
    Click(window->OpenFileFolder1);
    // Return in the folder field starts the upload, like the "Upload Ausführen" button.
    QTest::keyClick(window->OpenFileFolder1, Qt::Key_Return);
    // Sent, but read-only: the message says so rather than "evtl. nicht alle".
    EXPECT_EQ(message, "Upload beendet - 1 von 1 Belegen aus " + QString::fromStdString(docs.path().string()) +
                           " übertragen; nicht alle konnten gelöscht werden:\n• c.pdf: konnte nicht gelöscht werden - "
                           "evtl. noch irgendwo geöffnet?");
}

// The console gets the folder as one argument, whatever its name holds, and
// the progress window follows the console's own count: the documents it
// found at the start, then the file it is working on.
TEST_F(MainWindowTest, TheConsoleGetsTheFolderAsItIsAndReportsItsProgress) {
    // Each upload is delayed by 300 ms so the progress window's changes last long enough to be
    // sampled.
    Start({"--upload-fault", "*:delay=300"});
    Show();
    // Quotes, an apostrophe and $(x) in the folder name must reach the console unchanged as a
    // single argument.
    const fs::path folder = docs / "Belege \"Q1\" 'alt' $(x)";
    fs::create_directory(folder);
    for (const char* name : {"a.pdf", "b.pdf", "c.xml"}) WriteFile(folder / name, "%PDF-1.4");
    WriteFile(folder / "notiz.txt", "bleibt");
    TypeInto(window->OpenFileFolder1, QString::fromStdString(folder.string()));
    QTest::keyClick(window->OpenFileFolder1, Qt::Key_Tab);
    ASSERT_EQ(daten->PfadAusINI, folder.string());

    QStringList progress, current;
    OnNext(IsRunWindow, [&](QWidget* run) {
        auto* bar = run->findChild<QProgressBar*>("Progress");
        auto* file = run->findChild<QLabel*>("CurrentFile");
        // Records each new text of the bar and of the current-file label, and stops once four
        // distinct labels were seen: the update check and the three documents.
        WaitFor([&] {
            if (progress.isEmpty() || progress.last() != bar->text()) progress << bar->text();
            if (current.isEmpty() || current.last() != file->text()) current << file->text();
            return current.size() >= 4;  // "Update-Prüfung …" and the three documents
        });
    });
    QString message;
    OnNextDialog([&](QWidget* d) {
        message = d->findChild<QLabel*>("Message")->text();
        QTest::keyClick(d, Qt::Key_Return);
    });
    Click(window->bAction);
    EXPECT_EQ(ReceivedFiles(), (std::set<std::string>{"a.pdf", "b.pdf", "c.xml"}));
    EXPECT_TRUE(message.startsWith("Upload beendet")) << message.toStdString();
    // The text file is not a document, so it is neither sent nor deleted.
    EXPECT_TRUE(fs::exists(folder / "notiz.txt"));
    ASSERT_EQ(current.size(), 4) << current.join(" | ").toStdString();
    EXPECT_EQ(current[0], "Update-Prüfung …");
    // The three file labels are sorted because the console's order is not fixed by this test.
    QStringList shown = current.mid(1);
    shown.sort();
    const QString base = QString::fromStdString(folder.string()) + "/";
    EXPECT_EQ(shown, (QStringList{base + "a.pdf", base + "b.pdf", base + "c.xml"}));
    // Only some of the counts are required, since 10 ms sampling may miss a short-lived one such
    // as the final count.
    EXPECT_TRUE(progress.contains("0 von 3 Belegen")) << progress.join(" | ").toStdString();
    EXPECT_TRUE(progress.contains("2 von 3 Belegen")) << progress.join(" | ").toStdString();
}

// The user tries everything to get a second upload going while one runs.
TEST_F(MainWindowTest, OneUploadAtATimeWhateverTheUserDoes) {
    // The 600 ms delay per document keeps the upload running while the action tries every way to
    // interrupt it.
    Start({"--upload-fault", "*:delay=600"});
    Show();
    for (const char* name : {"a.pdf", "b.pdf", "c.xml"}) WriteFile(docs / name, "%PDF-1.4");
    struct {
        bool seen = false, stayedAfterEsc = false, stayedAfterClose = false, stayedAfterWindowClose = false;
        bool uploadButtonDisabled = false, mainStayed = false, stillRunning = false;
    } during;
    OnNext(IsRunWindow, [&](QWidget* run) {
        during.seen = true;
        QTest::qWait(100);
        SaveShot(run, "upload-running");
        QTest::keyClick(run, Qt::Key_Escape);
        QTest::qWait(20);
        during.stayedAfterEsc = run->isVisible();
        run->close();  // the close box
        QTest::qWait(20);
        during.stayedAfterClose = run->isVisible();
        // Closing the QWindow is the request a window manager sends for Alt+F4, which is handled
        // apart from QWidget::close.
        if (QWindow* handle = run->windowHandle()) handle->close();  // a close request of the window system (Alt+F4)
        QTest::qWait(20);
        during.stayedAfterWindowClose = run->isVisible();
        during.uploadButtonDisabled = !window->bAction->isEnabled();
        // Everything that starts an upload, and closing the main window.
        Click(window->bAction);
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTest::keyClick(window->OpenFileFolder1, Qt::Key_Return);
        window->close();
        QTest::qWait(20);
        during.mainStayed = window->isVisible();
        during.stillRunning = run->isVisible();
    });
    int closingMessages = 0;
    QPointer<QTimer> messages;
    // The watcher arms a new watcher after answering each dialog, so a second closing message
    // would be counted. It is deleted after the final wait.
    std::function<void()> watchMessages = [&] {
        messages = OnNextDialog([&](QWidget* d) {
            ++closingMessages;
            QTest::keyClick(d, Qt::Key_Return);
            watchMessages();
        });
    };
    watchMessages();
    Click(window->bAction);
    QTest::qWait(300);
    delete messages;
    EXPECT_TRUE(during.seen);
    EXPECT_TRUE(during.stayedAfterEsc) << "Esc";
    EXPECT_TRUE(during.stayedAfterClose) << "close box";
    EXPECT_TRUE(during.stayedAfterWindowClose) << "close request";
    EXPECT_TRUE(during.uploadButtonDisabled);
    EXPECT_TRUE(during.mainStayed) << "the main window stays while the upload runs";
    EXPECT_TRUE(during.stillRunning);
    EXPECT_EQ(closingMessages, 1) << "one upload, one closing message";
    // Three received lines for three documents mean that no attempt sent a document twice.
    EXPECT_EQ(service->received().size(), 3u) << "each document exactly once";
    EXPECT_EQ(ReceivedFiles(), (std::set<std::string>{"a.pdf", "b.pdf", "c.xml"}));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->bAction->isEnabled()) << "the window takes input again";
}

// The address in a version message, and its status from the test service.
std::string LinkIn(const std::string& text) {
    // Takes the first https address up to a blank or ')', or an empty string when the text has
    // none.
    const auto m = QRegularExpression("https://[^ )]+").match(QString::fromStdString(text));
    return m.hasMatch() ? m.captured(0).toStdString() : std::string();
}
std::string HttpStatus(const std::string& url) {
    // curl prints only the HTTP status code and trusts the test CA, so the result is a string such
    // as "200".
    return RunProgram("/usr/bin/curl",
                      {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--cacert", (CertDir() / "ca.pem").string(), url})
        .out;
}

TEST_F(MainWindowTest, NewerVersionEndsTheProgramAndBothLinksLoad) {
    // The service reports version 4.1. On activation the window shows the message and calls
    // Terminate.
    Start({"--version", "4.1"});
    QString message;
    OnNextDialog([&](QWidget* d) {
        message = d->findChild<QLabel*>("Message")->text();
        QTest::keyClick(d, Qt::Key_Return);
    });
    window->show();
    ASSERT_TRUE(WaitFor([&] { return terminated; }));
    EXPECT_EQ(message, "Es ist eine neuere Version von Ordana-Upload verfügbar (https://" +
                           QString::fromStdString(service->host()) + "/services/downloads/ordana-upload_setup.exe).");
    const std::string windowLink = LinkIn(message.toStdString());
    EXPECT_EQ(HttpStatus(windowLink), "200") << windowLink;

    // The console's message spells the file differently; its link loads too.
    AppFolder app(service->host());
    const auto run = app.Run({"-p", docs.path().string()});
    const std::string consoleLink = LinkIn(run.out.substr(run.out.find("Update verfügbar")));
    EXPECT_EQ(consoleLink, "https://" + service->host() + "/services/downloads/Ordana-Upload_Setup.exe") << run.out;
    EXPECT_EQ(HttpStatus(consoleLink), "200") << consoleLink;
    // An unknown file gives 404, so the 200 answers above show that both names really exist on the
    // service.
    EXPECT_EQ(HttpStatus("https://" + service->host() + "/services/downloads/anderes.exe"), "404");
}

TEST_F(MainWindowTest, StartFromAForbiddenFolderEndsTheProgram) {
    Start();
    for (const char* folder : {"/opt/Windows Tools/ordana/", "/srv/mein ordner/", "/home/USERS/x/"}) {
        // The fourth constructor argument is the folder the program runs from. Showing the window
        // triggers the check, and each of these folders ends the program with the message.
        TfMain_APIClient refused(*daten, &preview, nullptr, folder);
        bool ended = false;
        refused.Terminate = [&] { ended = true; };
        QString message;
        OnNextDialog([&](QWidget* d) {
            message = d->findChild<QLabel*>("Message")->text();
            QTest::keyClick(d, Qt::Key_Return);
        });
        refused.show();
        EXPECT_TRUE(WaitFor([&] { return ended; })) << folder;
        EXPECT_TRUE(
            message.startsWith("Legen Sie dieses Programm und seine Dateien bitte in einem eigenen Verzeichnis"))
            << message.toStdString();
    }
}

// A service that knows only the key the office was given (not the built-in
// one): the key typed is stored, used by the console, and the next start
// asks for nothing.
TEST_F(MainWindowTest, TheKeyTypedIsTheKeyUsed) {
    const std::string officeKey = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
    // With acceptBuiltInKey false the service knows only officeKey, so the start with the built-in
    // key gets Partner "NaN".
    Start({"--api-key", officeKey}, "QD12345678901", {}, false);
    Show();
    ASSERT_EQ(window->Partner, "NaN") << "the built-in key is rejected";
    PasteInto(window->eKey, QString::fromStdString(officeKey));
    Click(window->bSaveKey);
    ASSERT_EQ(window->Partner, "OUp");
    EXPECT_EQ(StoredApiKey(), EncodeStoredKey(officeKey));

    // The next start: no question, and the upload goes out with the key typed.
    KeepWrittenSettings();
    Open();
    Show();
    EXPECT_EQ(window->Partner, "OUp");
    EXPECT_FALSE(window->APIKeyPanel->isVisible());
    WriteFile(docs / "a.pdf", "%PDF-1.4");
    QString message;
    OnNextDialog([&](QWidget* d) {
        message = d->findChild<QLabel*>("Message")->text();
        QTest::keyClick(d, Qt::Key_Return);
    });
    Click(window->bAction);
    EXPECT_TRUE(message.startsWith("Upload beendet - Belege aus Verzeichnis")) << message.toStdString();
    ASSERT_EQ(service->received().size(), 1u);
    // The service logs the first eight characters of the key it received, which must be those of
    // the pasted key.
    EXPECT_NE(service->received().front().find("\"keyStart\":\"" + officeKey.substr(0, 8) + "\""), std::string::npos);

    // A later start while the service is out of reach keeps the key.
    const std::string stored = ReadFile(AppDir() / "QDXAPIClient.INI");
    // Without the service the start brings up an error dialog, which the watcher answers. Saving a
    // new folder afterwards must keep the stored key.
    service.reset();
    OnNextDialog([](QWidget* d) { QTest::keyClick(d, Qt::Key_Return); });
    Open();
    Show();
    TempDir other;
    TypeInto(window->OpenFileFolder1, QString::fromStdString(other.path().string()));
    QTest::keyClick(window->OpenFileFolder1, Qt::Key_Tab);
    EXPECT_EQ(StoredApiKey(), EncodeStoredKey(officeKey)) << "a folder saved meanwhile leaves the key alone";
}

// The closing message tells what the run did, from the console's own lines;
// the progress window stays readable behind it, and "Log öffnen" opens the log.
TEST_F(MainWindowTest, TheClosingMessageTellsWhatHappened) {
    const QString folder = QString::fromStdString(docs.path().string());
    const struct {
        const char* what;
        std::vector<std::string> serviceArgs;
        std::string storedKey;
        std::function<void()> before;  // after the start, before the upload
        QString begins;
        QStringList mentions;
        bool error;
    } cases[] = {
        {"all sent",
         {},
         {},
         [this] {
             for (auto n : {"a.pdf", "b.xml"}) WriteFile(this->docs / n, "%PDF-1.4");
         },
         "Upload beendet - Belege aus Verzeichnis " + folder + " übertragen und gelöscht",
         {},
         false},
        {"2 of 3",
         {"--upload-fault", "2:status=500"},
         {},
         [this] {
             for (auto n : {"a.pdf", "b.pdf", "c.pdf"}) WriteFile(this->docs / n, "%PDF-1.4");
         },
         "Es wurden nicht alle Belege aus " + folder + " übertragen: 2 von 3 Belegen übertragen.",
         {"der Dienst antwortet mit 500 Internal Server Error („simulated error“)", "Einzelheiten im Log."},
         true},
        {"key rejected",
         {},
         kUnknownKey,
         [this] { WriteFile(this->docs / "a.pdf", "%PDF-1.4"); },
         "Upload gescheitert - der Dienst hat den API-Key abgelehnt; 0 von ",
         {"Schlüssel erneut ein"},
         true},
        {"folder missing",
         {},
         {},
         [this] {
             TypeInto(this->window->OpenFileFolder1, QString::fromStdString((this->docs / "fehlt").string()));
             QTest::keyClick(this->window->OpenFileFolder1, Qt::Key_Tab);
         },
         "Upload nicht möglich - Das Verzeichnis " + folder + "/fehlt ist nicht vorhanden; es wird nichts gesendet.",
         {},
         true},
        {"another upload",
         {},
         {},
         [this] {
             WriteFile(this->docs / "a.pdf", "%PDF-1.4");
             // An exclusive flock on the documents folder stands for another upload holding it.
             // The descriptor is closed after the case's upload.
             this->lock = ::open(this->docs.path().c_str(), O_RDONLY | O_DIRECTORY);
             ::flock(this->lock, LOCK_EX);
         },
         "Kein Upload - Das Verzeichnis " + folder,
         {"gesperrt", "Es wurde nichts übertragen"},
         true},
        {"service unreachable",
         {},
         {},
         [this] {
             WriteFile(this->docs / "a.pdf", "%PDF-1.4");
             // With the service gone, the upload's own connection attempt fails.
             this->service.reset();
         },
         "Upload gescheitert - Dienst nicht erreichbar (127.0.0.1:",
         {"keine Verbindung zum Dienst", "Es wurde nichts übertragen"},
         true},
        {"newer version",
         {},
         {},
         [this] {
             WriteFile(this->docs / "a.pdf", "%PDF-1.4");
             // The host is switched only after the start's check has passed, so only the upload's
             // version check meets version 9.0.
             this->other = std::make_unique<TestService>(TestService::Options{.extraArgs = {"--version", "9.0"}});
             IniFile ini = IniFile::Load(AppDir() / "QDXAPIClient.INI");
             ini.WriteString(kServiceSection, "Host", this->other->host());
             ini.Save(AppDir() / "QDXAPIClient.INI");
         },
         "Kein Upload - es ist eine neuere Version von Ordana-Upload verfügbar (https://127.0.0.1:",
         {"Es wurde nichts übertragen"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.serviceArgs, "QD12345678901", c.storedKey);
        Show();
        c.before();
        QString message, kind;
        QStringList progressLines;
        bool progressShown = false;
        // The progress window is read while the closing message is up, which shows it stays
        // visible behind the message.
        OnNextDialog([&](QWidget* d) {
            message = d->findChild<QLabel*>("Message")->text();
            kind = d->windowTitle();
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (IsRunWindow(w) && w->isVisible()) {
                    progressShown = true;
                    progressLines = w->findChild<QPlainTextEdit*>("Output")->toPlainText().split('\n');
                    if (std::string(c.what) == "2 of 3" || std::string(c.what) == "all sent" ||
                        std::string(c.what) == "service unreachable") {
                        SaveShot(w, (std::string("closing-progress-") + c.what).c_str());
                    }
                }
            }
            SaveShot(d, (std::string("closing-") + c.what).c_str());
            // bOpenLog passes the log path to OpenExternally, which records it; Return then closes
            // the message.
            Click(d->findChild<QPushButton*>("bOpenLog"));
            QTest::keyClick(d, Qt::Key_Return);
        });
        Click(window->bAction);
        // The lock and the second service are dropped after every case, so the next case starts
        // without them.
        if (lock >= 0) ::close(lock);
        lock = -1;
        other.reset();
        EXPECT_TRUE(message.startsWith(c.begins)) << message.toStdString();
        for (const QString& m : c.mentions)
            EXPECT_TRUE(message.contains(m)) << m.toStdString() << " in " << message.toStdString();
        EXPECT_EQ(kind, c.error ? "Fehler" : "Informationen");
        EXPECT_TRUE(progressShown) << "the progress window stays while the message is open";
        EXPECT_EQ(opened, QStringList{QString::fromStdString(daten->logPath().string())}) << "Log öffnen";
        opened.clear();
        if (std::string(c.what) == "2 of 3") {
            EXPECT_TRUE(progressLines.contains("→ übertragen und gelöscht")) << progressLines.join("\n").toStdString();
            EXPECT_TRUE(progressLines.contains(
                "→ nicht übertragen: der Dienst antwortet mit 500 Internal Server Error („simulated error“)"))
                << progressLines.join("\n").toStdString();
        }
        if (std::string(c.what) == "key rejected") {
            // After a rejected key the key panel is shown again.
            EXPECT_TRUE(window->APIKeyPanel->isVisible()) << "the key is asked for again";
        }
    }
}

// An unreachable service, or one that answers with a page instead of a
// version, is not a newer version: the message says so, names the host and
// the program goes on to its settings.
TEST_F(MainWindowTest, AServiceOutOfReachIsNoNewerVersion) {
    const struct {
        const char* what;
        std::vector<std::string> serviceArgs;
        bool stopService;
        QString reason;
        bool keyPanel;
    } cases[] = {
        {"HTML page",
         {"--version-fault", "html"},
         false,
         "der Dienst schickt eine HTML-Seite statt einer Versionsnummer",
         false},
        {"service down", {}, true, "keine Verbindung zum Dienst", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.serviceArgs);
        const std::string host = service->host();
        // The service is stopped after Start wrote its address into the settings, so the message
        // must name a host that no longer answers.
        if (c.stopService) service.reset();
        QString message;
        OnNextDialog([&](QWidget* d) {
            message = d->findChild<QLabel*>("Message")->text();
            QTest::keyClick(d, Qt::Key_Return);
        });
        // The window built in Start already ran its checks, so a second Open starts them against
        // the current service and shows the message.
        Open();
        Show();
        EXPECT_TRUE(WaitFor([&] { return !message.isEmpty(); }));
        EXPECT_TRUE(message.startsWith("Dienst nicht erreichbar: " + c.reason)) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromStdString(host))) << message.toStdString();
        EXPECT_FALSE(message.contains("neuere Version"));
        EXPECT_FALSE(terminated) << "the settings stay open";
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->OpenFileFolder1->isEnabled());
        EXPECT_EQ(window->APIKeyPanel->isVisible(), c.keyPanel);
        EXPECT_TRUE(window->lService->text().contains("nicht erreichbar")) << window->lService->text().toStdString();
    }
}

// A service that takes its time: the window is there at once, shows what it
// waits for, keeps turning its event loop, and the wait can be cancelled.
TEST_F(MainWindowTest, AStartWithASlowServiceNeverFreezes) {
    // waitForTheChecks is false, so the window is shown while the probe is still held back by 2.5
    // s.
    Start({"--probe-fault", "delay=2500"}, "QD12345678901", {}, true, false);
    QElapsedTimer clock;
    clock.start();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    Show();
    EXPECT_LT(clock.elapsed(), 1500) << "the window is there before the service answers";
    EXPECT_TRUE(window->ServiceCheckRunning());
    EXPECT_TRUE(window->ServicePanel->isVisible());
    EXPECT_TRUE(window->lService->text().startsWith("Verbindung zum Dienst " + QString::fromStdString(service->host()) +
                                                    " wird geprüft"));
    EXPECT_TRUE(window->pService->isVisible());
    // The upload must not be usable while the probe runs, either through its own state or through
    // a disabled parent.
    EXPECT_FALSE(window->bAction->isEnabled() && window->bAction->isEnabledTo(window.get())) << "no upload meanwhile";
    SaveShot(window.get(), "start-slow-service");
    EXPECT_TRUE(WaitFor([&] { return !window->ServiceCheckRunning(); }, 10000));
    EXPECT_GE(clock.elapsed(), 2400);
    // Over at least 2.4 s a 20 ms timer fires well over 40 times if the event loop never stalled.
    EXPECT_GT(ticks, 40) << "the timer fired all along";
    EXPECT_EQ(window->Partner, "OUp") << "the probe's answer decides as before";
    EXPECT_TRUE(window->APIIdentifierPanel->isVisible());
    EXPECT_TRUE(window->bAction->isEnabled());

    // Cancelled: the wait ends at once; the window stays usable.
    Start({"--probe-fault", "delay=60000"}, "QD12345678901", {}, true, false);
    Show();
    ASSERT_TRUE(window->ServiceCheckRunning());
    QTest::qWait(200);
    clock.restart();
    // bServiceCheck cancels the running probe; the wait must end well under the 60 s delay.
    Click(window->bServiceCheck);
    EXPECT_TRUE(WaitFor([&] { return !window->ServiceCheckRunning(); }, 3000));
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_TRUE(window->lService->text().contains("abgebrochen")) << window->lService->text().toStdString();
    EXPECT_FALSE(terminated);
    EXPECT_TRUE(window->OpenFileFolder1->isEnabled());

    // Closed during the wait: the window closes at once.
    Start({"--probe-fault", "delay=60000"}, "QD12345678901", {}, true, false);
    Show();
    clock.restart();
    // Closing and destroying the window during a 60 s probe must return within 1.5 s.
    window->close();
    window.reset();
    EXPECT_LT(clock.elapsed(), 1500);
}

// A folder name is shown quoted for a shell: pasted into bash it is one
// argument and runs nothing.
TEST_F(MainWindowTest, TheCommandIsSafeInAShell) {
    Start();
    Show();
    const fs::path marker = docs / "ausgefuehrt";
    // Each name carries a command substitution that would create the marker file if the shell ran
    // it.
    for (const std::string& name : std::vector<std::string>{"Belege $(touch " + marker.string() + ")",
                                                            "Belege 'a' `touch " + marker.string() + "`"}) {
        SCOPED_TRACE(name);
        const std::string folder = (docs / name).string();
        TypeInto(window->OpenFileFolder1, QString::fromStdString(folder));
        QTest::keyClick(window->OpenFileFolder1, Qt::Key_Tab);
        const std::string command = window->mCommand->toPlainText().toStdString();
        // Running the shown command in bash must pass the literal, non-existent folder to the
        // console, which reports it as missing.
        const auto run = RunProgram("/bin/bash", {"-c", command});
        EXPECT_FALSE(fs::exists(marker)) << command;
        EXPECT_NE(run.out.find("Das Verzeichnis " + folder + " ist nicht vorhanden"), std::string::npos)
            << command << "\n"
            << run.out;
    }
}

// Every control the keyboard reaches is in view and shows its focus; the
// buttons have access keys.
TEST_F(MainWindowTest, TheKeyboardSeesWhereItIs) {
    Start({}, "NaN");
    Show();
    // Tab through the window: never a stop without a visible control.
    Click(window->OpenFileFolder1);
    std::set<QWidget*> reached;
    // Twenty Tab presses. Each focused widget must be visible and lie wholly inside the window's
    // rectangle, and at least four different widgets must be reached.
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* f = QApplication::focusWidget();
        ASSERT_NE(f, nullptr);
        reached.insert(f);
        const QRect at(f->mapTo(window.get(), QPoint(0, 0)), f->size());
        EXPECT_TRUE(f->isVisible() && window->rect().contains(at))
            << f->objectName().toStdString() << " at " << at.y() << " in a window of height " << window->height();
    }
    EXPECT_GE(reached.size(), 4u);
    // The focused button looks unlike the unfocused one.
    OnNext([](QWidget* w) { return w->objectName() == "fAPIClientShow"; },
           [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    // bVorschau opens the preview as a modal window, which the watcher closes with Escape before
    // the main window is activated again.
    Click(window->bVorschau);
    ShowAndActivate(window.get());  // back from the preview
    TypeInto(window->eID, "QD12345678901");
    Click(window->bSaveID);
    ASSERT_TRUE(window->bAction->isEnabled());
    window->bAction->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(window->bAction->hasFocus());
    // Grabbing the button with and without focus shows that the focus style changes how it looks.
    const QImage focused = window->bAction->grab().toImage();
    window->OpenFileFolder1->setFocus(Qt::TabFocusReason);
    ASSERT_FALSE(window->bAction->hasFocus());
    const QImage unfocused = window->bAction->grab().toImage();
    EXPECT_NE(focused, unfocused);
    // Access keys.
    for (QPushButton* b : {window->bSaveKey, window->bSaveID, window->bVorschau, window->bAction,
                           window->bAutomatisierung, window->bCtrl_C, window->bServiceCheck}) {
        // "&[^&]" matches an access-key marker but not the escaped "&&".
        EXPECT_TRUE(b->text().contains(QRegularExpression("&[^&]"))) << b->text().toStdString();
    }
    // No two controls in view share an access key.
    std::map<QString, QString> keys;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
        if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
        // QKeySequence::mnemonic takes the key after '&'. emplace fails on a second control with
        // the same key, and the other text is reported.
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (key.isEmpty() || !w->isVisibleTo(window.get())) continue;
        EXPECT_TRUE(keys.emplace(key.toString(), text).second)
            << text.toStdString() << " and " << keys[key.toString()].toStdString();
    }
    EXPECT_GE(keys.size(), 6u);
}

// Size and position of both windows and the preview's splitter come back
// at the next start; a second start raises the running window.
TEST_F(MainWindowTest, WindowsComeBackAsTheyWereLeft) {
    Start();
    Show();
    // Closing saves the geometry, and the next Open restores it.
    window->setGeometry(120, 90, 700, 520);
    const QRect before(window->pos(), window->size());
    window->close();
    Open();
    EXPECT_EQ(QRect(window->pos(), window->size()), before);

    TfAPIClientShow first;
    first.resize(900, 640);
    first.Splitter1->setSizes({300, 600});
    const QList<int> sizes = first.Splitter1->sizes();
    ShowAndActivate(&first);
    // Escape closes the first preview, which stores its size and splitter sizes for the second
    // one.
    QTest::keyClick(&first, Qt::Key_Escape);
    TfAPIClientShow second;
    EXPECT_EQ(second.size(), QSize(900, 640));
    EXPECT_EQ(second.Splitter1->sizes(), sizes);

    // Instances are told apart by installation folder. A second instance for the same folder finds
    // the first and makes it emit RaiseRequested; another folder runs on its own.
    TSingleInstance running("/opt/ordana-upload-test/");
    ASSERT_FALSE(running.OtherRunning());
    int raised = 0;
    QObject::connect(&running, &TSingleInstance::RaiseRequested, [&] { ++raised; });
    TSingleInstance again("/opt/ordana-upload-test/");
    EXPECT_TRUE(again.OtherRunning());
    EXPECT_TRUE(WaitFor([&] { return raised == 1; }));
    TSingleInstance elsewhere("/opt/ordana-upload-zweite/");
    EXPECT_FALSE(elsewhere.OtherRunning()) << "another installation runs on its own";
}

// ---- German throughout ----------------------------------------------------------

// The texts a user reads in a window: title, labels, buttons, tool tips,
// placeholders, list headers, choices, progress, menu entries.
QStringList VisibleTexts(QWidget* top) {
    // Widgets hidden within the window are skipped. Menu entries add their shortcut after a tab,
    // so key names such as "Ctrl" are checked as well. Empty strings are dropped at the end.
    QStringList texts{top->windowTitle()};
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    widgets.prepend(top);
    for (QWidget* w : widgets) {
        if (w != top && !w->isVisibleTo(top)) continue;
        texts << w->toolTip();
        if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) texts << b->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) texts << e->placeholderText();
        if (auto* p = qobject_cast<QProgressBar*>(w)) texts << p->text();
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < c->count(); ++i) texts << c->itemText(i);
        }
        if (auto* h = qobject_cast<QHeaderView*>(w)) {
            for (int i = 0; i < h->count(); ++i) texts << h->model()->headerData(i, h->orientation()).toString();
        }
        if (auto* m = qobject_cast<QMenu*>(w)) {
            for (QAction* a : m->actions())
                texts << a->text() + "\t" + a->shortcut().toString(QKeySequence::NativeText);
        }
    }
    texts.removeAll(QString());
    return texts;
}

// Words of Qt's dialogs and menus that show when its texts are not translated.
QStringList EnglishIn(const QStringList& texts) {
    static const QStringList words = {
        "Look in",
        "Choose",
        "Cancel",
        "Open",
        "Save",
        "Close",
        "Yes",
        "No",
        "Help",
        "Abort",
        "Retry",
        "Ignore",
        "Directory",
        "Directories",
        "File name",
        "Files of type",
        "Files",
        "File",
        "Folder",
        "New Folder",
        "Drive",
        "Back",
        "Go back",
        "Forward",
        "Go forward",
        "Parent Directory",
        "Create New Folder",
        "List View",
        "Detail View",
        "Sidebar",
        "Size",
        "Type",
        "Kind",
        "Date Modified",
        "not found",
        "Please verify",
        "All Files",
        "All files",
        "Recent Places",
        "Show",
        "hidden",
        "Rename",
        "Delete",
        "Undo",
        "Redo",
        "Cut",
        "Copy",
        "Paste",
        "Select All",
        "Ctrl",
        "Shift",
        "Del",
        "places",
        "bookmarks",
        "Change to",
        "view mode",
        "Apply",
        "Reset",
        "Discard",
        "Details",
    };
    QStringList found;
    // Each text is searched with its '&' markers removed, one whole word at a time. "Details"
    // standing alone is let through, since it reads the same in German.
    for (QString text : texts) {
        text.remove('&');
        for (const QString& word : words) {
            const QRegularExpression re("\\b" + QRegularExpression::escape(word) + "\\b");
            if (re.match(text).hasMatch() && !(word == "Details" && text == "Details"))
                found << word + " in \"" + text + "\"";
        }
    }
    return found;
}

TEST_F(MainWindowTest, NoEnglishInTheDialogs) {
    // Qt's German catalogue: a translator of the application besides our own texts.
    QTranslator* qtCatalogue = nullptr;
    // Qt's catalogue is taken to be the direct translator child of the application that is not the
    // GermanFallbackTranslator.
    for (auto* t : qApp->findChildren<QTranslator*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<GermanFallbackTranslator*>(t) == nullptr) qtCatalogue = t;
    }
    ASSERT_NE(qtCatalogue, nullptr) << "Qt's German catalogue is installed and loaded";

    // The first pass runs with Qt's catalogue, the second with only the program's own texts; the
    // catalogue is installed again at the end of the second pass.
    for (const bool withQtCatalogue : {true, false}) {
        SCOPED_TRACE(withQtCatalogue ? "Qt's catalogue and our own texts" : "our own texts only");
        if (!withQtCatalogue) QCoreApplication::removeTranslator(qtCatalogue);
        Start({"--upload-fault", "*:delay=400"});
        Show();
        QStringList seen;

        // The folder picker's dialog, and its message for a folder that does not exist.
        OnNextDialog([&](QWidget* d) {
            auto* fd = static_cast<QFileDialog*>(d);
            QTest::qWait(200);
            seen << VisibleTexts(fd);
            OnNext(IsMessageBox, [&](QWidget* box) {
                seen << VisibleTexts(box);
                QTest::keyClick(box, Qt::Key_Return);
            });
            // A path that does not exist, confirmed with Return, makes the file dialog show a
            // message box, which the inner watcher reads and closes.
            TypeInto(fd->findChild<QLineEdit*>("fileNameEdit"), "/nicht/vorhanden");
            QTest::keyClick(fd->findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return);
            QTest::qWait(50);
            QTest::keyClick(fd, Qt::Key_Escape);
        });
        Click(ActionButton(window->OpenFileFolder1));

        // The context menu of the folder field (a right click).
        const QPoint at = window->OpenFileFolder1->rect().center();
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, window->OpenFileFolder1->mapToGlobal(at));
        QApplication::sendEvent(window->OpenFileFolder1, &menuEvent);
        EXPECT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
        if (QWidget* menu = QApplication::activePopupWidget()) {
            seen << VisibleTexts(menu);
            QTest::keyClick(menu, Qt::Key_Escape);
        }

        // The designation prompt, and the standard error box when the settings cannot be saved.
        OnNextDialog([&](QWidget* d) {
            seen << VisibleTexts(d);
            fs::remove(Written());
            // A directory in place of the settings file makes saving fail, which brings up the
            // program's error dialog.
            fs::create_directory(Written());
            OnNextDialog([&](QWidget* box) {
                // The program's own error dialog; its message is the error's.
                seen << box->windowTitle();
                for (auto* b : box->findChildren<QAbstractButton*>()) seen << b->text();
                QTest::keyClick(box, Qt::Key_Return);
            });
            Click(ButtonWithText(d, "OK"));
        });
        Click(window->BitBtn1);
        // Removes that directory so later steps can write the settings again.
        fs::remove(Written());

        // The upload's progress window and its closing message.
        WriteFile(docs / "a.pdf", "%PDF-1.4");
        OnNext(IsRunWindow, [&](QWidget* run) {
            QTest::qWait(100);
            seen << VisibleTexts(run);
        });
        OnNextDialog([&](QWidget* d) {
            seen << VisibleTexts(d);
            QTest::keyClick(d, Qt::Key_Return);
        });
        Click(window->bAction);

        // The count makes sure the dialogs were actually reached, so an empty English list cannot
        // come from texts that were never collected.
        EXPECT_GT(seen.size(), 30) << seen.join(" | ").toStdString();
        EXPECT_TRUE(seen.contains("Suchen in:")) << seen.join(" | ").toStdString();
        const QStringList english = EnglishIn(seen);
        EXPECT_TRUE(english.isEmpty()) << english.join("\n").toStdString();
        if (!withQtCatalogue) QCoreApplication::installTranslator(qtCatalogue);
    }
}

TEST(MainWindowRules, InstallationFolder) {
    const std::pair<const char*, bool> cases[] = {
        {"C:\\Program Files\\Ordana\\", false}, {"C:\\Users\\anna\\ordana\\", false}, {"/opt/WinDows/x/", false},
        {"/srv/programdata/", false},           {"/opt/mein ordner/", false},         {"C:\\ordana-upload\\", true},
        {"/opt/ordana-upload/", true},
    };
    for (const auto& [path, allowed] : cases) {
        // Each case gives a folder and whether the program may run from it.
        EXPECT_EQ(TfMain_APIClient::InstallationFolderAllowed(path), allowed) << path;
    }
}

}  // namespace

int main(int argc, char** argv) {
    qdxtest::UseTheEnvironmentsLocale();
    // The platform must be set before QApplication is constructed, since Qt picks the platform
    // plugin during construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QDX_QT_DIALOGS", "1");
    InitStartupValues();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Ordana-Upload");
    InstallGermanTranslations();  // as the program does at start-up
    InitGuiResources();
    InstallFocusStyle();
    // Window places of the tests' own, never the user's.
    const TempDir windowPlaces;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(windowPlaces.path().string()));
    QApplication::setOrganizationName("Ordana-Test");
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    return rc;
}
