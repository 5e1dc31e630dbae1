// The windowed program's widgets, driven as a user would (offscreen), with
// the HTTPS test service for the key probe, the update check and the upload.
#include "Data.h"
#include "InvoiceFixtures.h"
#include "OpenFileFolder.h"
#include "RunAndWait.h"
#include "PdfFixtures.h"
#include "Std.h"
#include "TestSupport.h"
#include "DocumentPane.h"
#include "f_APIClientShow.h"
#include "f_Main_APIClient.h"
#include "uSoftXpansion.h"
#include "zDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace qdx;
using namespace qdx::gui;
using namespace qdxtest;

namespace {

// Runs `action` on the next modal dialog once it is shown.
void OnNextDialog(std::function<void(QWidget*)> action) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) return;
        // Only message dialogs and file dialogs; the upload's progress window is left alone.
        if (modal->objectName() != "BoxDialog" && !modal->inherits("QFileDialog")) return;
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

QPushButton* ButtonWithText(QWidget* dialog, const QString& text) {
    for (auto* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == text) return b;
    }
    return nullptr;
}

// Pictures for the documentation when QDX_SCREENSHOT_DIR names a folder.
void SaveShot(QWidget* w, const char* name) {
    const char* dir = std::getenv("QDX_SCREENSHOT_DIR");
    if (dir == nullptr) return;
    if (!w->isVisible() && !w->inherits("QDialog")) w->show();
    QTest::qWait(600);   // the PDF pane renders its pages asynchronously
    w->grab().save(QString(dir) + "/" + name + ".png");
}

// ---- dialogs ----------------------------------------------------------------

TEST(BoxDialog, CaptionMessageAndCopyText) {
    QString caption, label, copied;
    OnNextDialog([&](QWidget* d) {
        caption = d->windowTitle();
        label = d->findChild<QLabel*>("Message")->text();
        QApplication::clipboard()->clear();
        QTest::keyClick(d, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(QApplication::clipboard()->text().isEmpty()) << "Ctrl+Shift+C copies nothing";
        QTest::keyClick(d, Qt::Key_C, Qt::ControlModifier);
        copied = QApplication::clipboard()->text();
        SaveShot(d, "dialog-error");
        QTest::keyClick(d, Qt::Key_Return);
    });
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
        OnNextDialog([&](QWidget* d) {
            auto* label = d->findChild<QLabel*>("Message");
            EXPECT_EQ(label->text(), c.shown);
            EXPECT_TRUE(label->alignment() & c.align) << c.message.toStdString();
            EXPECT_EQ(d->windowTitle(), c.caption);
            EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
            EXPECT_EQ(ButtonWithText(d, "&Hilfe"), nullptr);
            QTest::keyClick(d, Qt::Key_Escape);
        });
        MsgBox(c.kind, 0, c.message);
    }
}

TEST(BoxDialog, ButtonsEscapeHelpAndTheIgnoreSwap) {
    // Escape answers Cancel when there is one: false.
    OnNextDialog([](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); });
    EXPECT_FALSE(BoxDialog(mtConfirmation, 0, mbOK | mbCancel, mrOk, nullptr, "", "x"));
    // The close box answers Cancel.
    OnNextDialog([](QWidget* d) { d->close(); });
    EXPECT_FALSE(BoxDialog(mtConfirmation, 0, mbOK | mbCancel, mrOk, nullptr, "", "x"));
    // Help appears with a help context and does not close.
    OnNextDialog([](QWidget* d) {
        ASSERT_NE(ButtonWithText(d, "&Hilfe"), nullptr);
        ButtonWithText(d, "OK")->click();
    });
    EXPECT_TRUE(BoxDialog(mtInformation, 7, mbOK, mrOk, nullptr, "", "x"));
    // Cancel and Ignore: Ignore reads "&Löschen", stands where Cancel stood, and answers true.
    OnNextDialog([](QWidget* d) {
        QPushButton* loeschen = ButtonWithText(d, "&Löschen");
        QPushButton* cancel = ButtonWithText(d, "Abbrechen");
        ASSERT_NE(loeschen, nullptr);
        EXPECT_LT(loeschen->x(), cancel->x());
        loeschen->click();
    });
    EXPECT_TRUE(BoxDialog(mtWarning, 0, mbOK | mbCancel | mbIgnore, mrOk, nullptr, "", "x"));
    // No without Cancel: Escape answers No.
    OnNextDialog([](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); });
    EXPECT_FALSE(BoxDialog(mtConfirmation, 0, mbYes | mbNo, mrYes, nullptr, "", "x"));
}

TEST(BoxDialog, ExtraControlWidensAndGrowsTheDialog) {
    QLineEdit edit("Filiale 2");
    edit.resize(250, 21);
    int dialogWidth = 0, plainWidth = 0, plainHeight = 0, dialogHeight = 0;
    QWidget* focused = nullptr;
    int editTop = 0, buttonTop = 0, labelBottom = 0;
    OnNextDialog([&](QWidget* d) {
        plainWidth = d->width();
        plainHeight = d->height();
        QTest::keyClick(d, Qt::Key_Escape);
    });
    BoxDialog(mtConfirmation, 0, mbOK | mbCancel, mrOk, nullptr, "Bezeichnung", "Kurz");
    OnNextDialog([&](QWidget* d) {
        dialogWidth = d->width();
        dialogHeight = d->height();
        focused = QApplication::focusWidget();
        editTop = edit.y();
        labelBottom = d->findChild<QLabel*>("Message")->geometry().bottom();
        buttonTop = ButtonWithText(d, "OK")->y();
        SaveShot(d, "dialog-designation");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    EXPECT_TRUE(BoxDialog(mtConfirmation, 0, mbOK | mbCancel, mrOk, &edit, "Bezeichnung", "Kurz"));
    EXPECT_EQ(focused, &edit) << "the edit has the focus when the dialog opens";
    EXPECT_GT(dialogWidth, plainWidth) << "a label narrower than the edit widens the dialog";
    EXPECT_GT(dialogHeight, plainHeight);
    EXPECT_GT(editTop, labelBottom);
    EXPECT_GT(buttonTop, editTop + edit.height());
    EXPECT_EQ(edit.parentWidget(), nullptr) << "the edit goes back to its owner";
}

// ---- picker -----------------------------------------------------------------

TEST(OpenFileFolder, FocusFilenameAndFileTypes) {
    QWidget form;
    auto* other = new QLineEdit(&form);
    TOpenFileFolder picker(&form);
    int fired = 0;
    picker.OnFilenameChange = [&](QObject* sender) {
        EXPECT_EQ(sender, &picker);
        ++fired;
    };
    form.show();
    picker.setText("/srv/belege");
    picker.setFocus();
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(fired, 0) << "entering and leaving without typing";
    picker.setFocus();
    picker.setText("  /srv/neu \t");
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(picker.text(), "/srv/neu");
    EXPECT_EQ(picker.Files, QStringList{"/srv/neu"});
    picker.SetFilename("/srv/neu");
    EXPECT_EQ(fired, 2) << "writing the same value fires again";

    EXPECT_EQ(picker.GetFileTypesAsString(), "('All Files', '*.*')");
    picker.FileTypes.push_back({"Rechnungen", "*.pdf;*.xml"});
    const QString text = picker.GetFileTypesAsString();
    EXPECT_EQ(text, "('All Files', '*.*'), ('Rechnungen', '*.pdf;*.xml')");
    picker.SetFileTypesFromString(text);
    ASSERT_EQ(picker.FileTypes.size(), 2u);
    EXPECT_EQ(picker.FileTypes[1].DisplayName, "Rechnungen");
    EXPECT_EQ(picker.FileTypes[1].FileMask, "*.pdf;*.xml");

    picker.setEnabled(false);
    EXPECT_FALSE(picker.browseButton()->isEnabled());
}

TEST(OpenFileFolder, BrowseRules) {
    TempDir dir;
    fs::create_directory(dir / "Belege");
    TOpenFileFolder picker;
    picker.IsFolderSelect = true;
    int fired = 0;
    picker.OnFilenameChange = [&](QObject*) { ++fired; };
    picker.OnBrowseClick = [](QObject*, bool& canContinue) { canContinue = false; };
    picker.Browse();
    EXPECT_EQ(fired, 0) << "a refused browse opens nothing";

    picker.OnBrowseClick = nullptr;
    picker.setText(QString::fromStdString((dir / "Belege").string()));
    OnNextDialog([](QWidget* d) { static_cast<QDialog*>(d)->reject(); });
    picker.Browse();
    EXPECT_EQ(fired, 0) << "a cancelled dialog changes nothing";

    OnNextDialog([&](QWidget* d) {
        auto* fd = static_cast<QFileDialog*>(d);
        EXPECT_EQ(QDir(fd->directory()).absolutePath(), QString::fromStdString(dir.path().string()))
            << "a folder path opens its parent";
        fd->setDirectory(QString::fromStdString((dir / "Belege").string()));
        QMetaObject::invokeMethod(fd, "accept");
    });
    picker.Browse();
    EXPECT_EQ(fired, 1) << "confirming the shown folder fires";
    EXPECT_EQ(picker.text(), QString::fromStdString((dir / "Belege").string()));
}

TEST(OpenFileFolder, MultiSelectionShowsQuotedNames) {
    TempDir dir;
    for (const char* name : {"a.pdf", "b.pdf", "c.xml"}) WriteFile(dir / name, "x");
    TOpenFileFolder picker;
    picker.AllowMultiSelect = true;
    int fired = 0;
    picker.OnFilenameChange = [&](QObject*) { ++fired; };
    picker.setText(QString::fromStdString((dir / "a.pdf").string()));
    OnNextDialog([&](QWidget* d) {
        auto* fd = static_cast<QFileDialog*>(d);
        fd->setDirectory(QString::fromStdString(dir.path().string()));
        // The dialog reads the folder in the background: select and confirm
        // until it accepts the three names.
        auto* retry = new QTimer(fd);
        int tries = 0;
        QObject::connect(retry, &QTimer::timeout, fd, [fd, retry, tries]() mutable {
            if (++tries > 200) {
                retry->stop();
                fd->reject();
                return;
            }
            // Typed into the dialog's name field as a user would.
            if (auto* name = fd->findChild<QLineEdit*>("fileNameEdit")) name->setText("\"a.pdf\" \"b.pdf\" \"c.xml\"");
            QMetaObject::invokeMethod(fd, "accept");
        });
        retry->start(25);
    });
    picker.Browse();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(picker.text(), "\"a.pdf\" \"b.pdf\" \"c.xml\"");
    ASSERT_EQ(picker.Files.size(), 3);
    EXPECT_EQ(picker.Files[0], QString::fromStdString((dir / "a.pdf").string()));
}

TEST(RunAndWait, AProgramThatDoesNotExist) {
    EXPECT_FALSE(RunAndWait("/nicht/vorhanden/QDXAPIClientConsole", "-p \"/tmp\"", 1));
}

// ---- preview ----------------------------------------------------------------

class PreviewTest : public ::testing::Test {
protected:
    static TfAPIClientShow& Preview() {
        static TfAPIClientShow* preview = new TfAPIClientShow;
        return *preview;
    }
    int Check(const std::string& name) {
        TfAPIClientShow& p = Preview();
        p.FileListBox1->ApplyFilePath(QString::fromStdString(dir.path().string()));
        const auto items = p.FileListBox1->findItems(QString::fromStdString(name), Qt::MatchExactly);
        if (items.isEmpty()) return -1;
        p.FileListBox1->setCurrentItem(items.front());
        p.bCheck->click();
        return 0;
    }
    TempDir dir;
};

TEST_F(PreviewTest, OutcomesByFile) {
    WriteFile(dir / "rechnung.xml", MakeCii());
    WriteFile(dir / "kaputt.Xml", "<kaputt");
    WriteFile(dir / "hybrid.pdf", MakeHybridPdf({.xml = MakeCii()}));
    WriteFile(dir / "brief.PDF", MakePlainPdf());
    WriteFile(dir / "notiz.txt", "nicht gelistet");
    WriteFile(dir / ".versteckt.pdf", "nicht gelistet");
    TfAPIClientShow& p = Preview();
    p.FileListBox1->ApplyFilePath(QString::fromStdString(dir.path().string()));
    QStringList listed;
    for (int i = 0; i < p.FileListBox1->count(); ++i) listed << p.FileListBox1->item(i)->text();
    EXPECT_EQ(listed, (QStringList{"brief.PDF", "hybrid.pdf", "kaputt.Xml", "rechnung.xml"}));

    if (std::getenv("QDX_SCREENSHOT_DIR")) {
        p.resize(1000, 700);
        p.show();   // shown first: showing re-reads the folder and clears the results
    }
    const QString fallback = QString::fromStdString((AppDir() / "lib" / "softXpansion" / "viz-error.pdf").string());
    const QString rendering = QString::fromStdString((AppDir() / "temp" / "pdf.pdf").string());
    const struct {
        std::string file;
        bool zugferd, xrechnung;
        QString status;
        QString shown;   // empty: the file itself
        bool summary;
    } cases[] = {
        {"rechnung.xml", false, true, "valid, Status 5", rendering, true},
        {"hybrid.pdf", true, false, "ZUGFeRD 2.x or Factur-X - Standard", "", true},
        {"brief.PDF", false, false, "no metadata found", fallback, false},
        {"kaputt.Xml", false, false, "no valid XML file", fallback, false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Check(c.file), 0) << c.file;
        EXPECT_EQ(p.CheckBox2->isChecked(), c.zugferd) << c.file;
        EXPECT_EQ(p.CheckBox3->isChecked(), c.xrechnung) << c.file;
        EXPECT_EQ(p.Edit2->text(), c.status) << c.file;
        EXPECT_EQ(p.WebBrowser1->currentFile(), c.shown.isEmpty() ? QString::fromStdString((dir / c.file).string()) : c.shown) << c.file;
        EXPECT_EQ(p.Memo1->toPlainText().contains("InvoiceId: R-2024-001"), c.summary) << c.file;
        EXPECT_FALSE(p.bCheck->isEnabled()) << "one check per selection";
        if (c.file == "rechnung.xml" || c.file == "hybrid.pdf") SaveShot(&p, c.file == "hybrid.pdf" ? "preview-hybrid" : "preview-xml");
    }
    EXPECT_EQ(einv::InvoiceDocument, nullptr) << "the check's objects are released";

    // Enter in the list after a check does nothing until the selection changes.
    QTest::keyClick(p.FileListBox1, Qt::Key_Return);
    EXPECT_FALSE(p.bCheck->isEnabled());
    p.FileListBox1->setCurrentRow(0);
    EXPECT_TRUE(p.bCheck->isEnabled());
    EXPECT_TRUE(p.Edit2->text().isEmpty());
    QTest::keyClick(p.FileListBox1, Qt::Key_Return);
    EXPECT_FALSE(p.bCheck->isEnabled());
    EXPECT_EQ(p.Edit2->text(), "no metadata found");
}

TEST_F(PreviewTest, NothingSelected) {
    TfAPIClientShow& p = Preview();
    p.FileListBox1->ApplyFilePath(QString::fromStdString(dir.path().string()));
    EXPECT_EQ(p.FileListBox1->count(), 0);
    p.bCheck->click();
    EXPECT_FALSE(p.CheckBox2->isChecked() || p.CheckBox3->isChecked());
    EXPECT_TRUE(p.Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(p.WebBrowser1->currentFile().isEmpty());
    EXPECT_FALSE(p.bCheck->isEnabled());
}

// ---- main window -------------------------------------------------------------

class MainWindowTest : public ::testing::Test {
protected:
    void Start(const std::vector<std::string>& serviceArgs = {}, const std::string& identifier = "QD12345678901") {
        service = std::make_unique<TestService>(TestService::Options{.extraArgs = serviceArgs});
        fs::remove(AppDir() / "QDXAPIClient.INI");
        fs::remove(Written());
        IniFile ini;
        ini.WriteString(kSettingsSection, "BKey", EncodeStoredKey(identifier));
        ini.WriteString(kSettingsSection, "PDF_Verzeichnis", "  " + docs.path().string() + " ");
        ini.WriteString(kServiceSection, "Host", service->host());
        ini.WriteString(kServiceSection, "CAFile", (CertDir() / "ca.pem").string());
        ini.Save(AppDir() / "QDXAPIClient.INI");
        daten = std::make_unique<TDaten>();
        window = std::make_unique<TfMain_APIClient>(*daten, &preview);
        window->Terminate = [this] { terminated = true; };
    }
    // What the program writes: its own name + ".INI" (QDXAPIClient.INI for the real program).
    static fs::path Written() { return AppDir() / (ProgramName() + ".INI"); }
    std::string Settings() const { return ReadFile(Written()); }

    TempDir docs;
    std::unique_ptr<TestService> service;
    std::unique_ptr<TDaten> daten;
    TfAPIClientShow preview;
    std::unique_ptr<TfMain_APIClient> window;
    bool terminated = false;
};

TEST_F(MainWindowTest, StartWithAnAcceptedKeyAndAStoredIdentifier) {
    Start();
    EXPECT_EQ(window->Partner, "OUp");
    EXPECT_FALSE(window->APIKeyPanel->isVisibleTo(window.get()));
    EXPECT_TRUE(window->APIIdentifierPanel->isVisibleTo(window.get()));
    EXPECT_EQ(window->OpenFileFolder1->Filename(), QString::fromStdString(docs.path().string())) << "trimmed";
    EXPECT_TRUE(window->bAction->isEnabled());
    EXPECT_EQ(window->mCommand->toPlainText(),
              QString::fromStdString(AppDir().string()) + "QDXAPIClientConsole -p \"" + QString::fromStdString(docs.path().string()) + "\"");
    EXPECT_EQ(window->eID->echoMode(), QLineEdit::Password);
    window->FormActivate();
    EXPECT_FALSE(terminated);
    window->show();
    QApplication::processEvents();
    SaveShot(window.get(), "main-window");
    window->bAutomatisierungClick();
    EXPECT_EQ(window->height(), 584);
    QApplication::processEvents();
    SaveShot(window.get(), "main-window-automation");
    window->bCtrl_CClick();
    EXPECT_EQ(QApplication::clipboard()->text(), window->mCommand->toPlainText());
}

TEST_F(MainWindowTest, KeySaveAcceptedAndRejected) {
    Start({}, "NaN");
    daten->ApiKey = "NaN";
    window->FormCreate();
    EXPECT_EQ(window->Partner, "NaN");
    EXPECT_TRUE(window->APIKeyPanel->isVisibleTo(window.get()));
    EXPECT_FALSE(window->bSaveID->isEnabled());

    // Upper-case hex loses its letters and is rejected.
    window->eKey->setText(QString::fromStdString(DefaultApiKey()).toUpper());
    OnNextDialog([](QWidget* d) {
        EXPECT_EQ(d->findChild<QLabel*>("Message")->text(), "Schlüssel ungültig - bitte per Copy & Paste übernehmen");
        QTest::keyClick(d, Qt::Key_Return);
    });
    window->bSaveKeyClick();
    EXPECT_TRUE(window->eKey->text().isEmpty());
    EXPECT_EQ(daten->ApiKey, "NaN");

    // Pasted with blanks and a line break: cleaned and accepted.
    window->eKey->setText(" " + QString::fromStdString(DefaultApiKey()) + "\n");
    window->bSaveKeyClick();
    EXPECT_EQ(window->Partner, "OUp");
    EXPECT_TRUE(window->APIIdentifierPanel->isVisibleTo(window.get()));
    EXPECT_FALSE(window->APIKeyPanel->isVisibleTo(window.get()));
    EXPECT_NE(Settings().find("APIKey="), std::string::npos);
}

TEST_F(MainWindowTest, IdentifierOfThirteenCharacters) {
    Start({}, "NaN");
    for (const auto& [text, enabled] : std::vector<std::pair<QString, bool>>{
             {"QD1234567890", false}, {"QD12345678901", true}, {"QD123456789012", false}}) {
        window->eID->setText(text);
        EXPECT_EQ(window->bSaveID->isEnabled(), enabled) << text.toStdString();
    }
    window->eID->setText("QD12345678901");
    window->bSaveIDClick();
    EXPECT_EQ(daten->BetriebsKey, "QD12345678901");
    EXPECT_EQ(window->eID->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(window->bAction->isEnabled());
    EXPECT_NE(Settings().find("BKey=" + EncodeStoredKey("QD12345678901")), std::string::npos);
}

TEST_F(MainWindowTest, DesignationAndFolderChange) {
    Start();
    EXPECT_EQ(window->lHeader->text(), "Ordana-Upload");
    OnNextDialog([](QWidget* d) {
        auto* edit = d->findChild<QLineEdit*>("DesignationEdit");
        edit->setText("Filiale 2");
        ButtonWithText(d, "OK")->click();
    });
    window->BitBtn1Click();
    EXPECT_EQ(window->lHeader->text(), "Ordana-Upload - Filiale 2");
    EXPECT_NE(Settings().find("Bezeichnung=Filiale 2"), std::string::npos);
    OnNextDialog([](QWidget* d) {
        d->findChild<QLineEdit*>("DesignationEdit")->setText("anders");
        QTest::keyClick(d, Qt::Key_Escape);
    });
    window->BitBtn1Click();
    EXPECT_EQ(window->lHeader->text(), "Ordana-Upload - Filiale 2") << "Cancel changes nothing";

    const auto before = fs::last_write_time(Written());
    window->OpenFileFolder1->SetFilename(window->OpenFileFolder1->Filename());
    EXPECT_EQ(fs::last_write_time(Written()), before) << "the same folder writes nothing";
    TempDir other;
    window->OpenFileFolder1->SetFilename(QString::fromStdString(other.path().string()));
    EXPECT_EQ(daten->PfadAusINI, other.path().string());
    EXPECT_NE(Settings().find("PDF_Verzeichnis=" + other.path().string()), std::string::npos);
    EXPECT_TRUE(window->mCommand->toPlainText().contains(QString::fromStdString(other.path().string())));
}

TEST_F(MainWindowTest, UploadAndItsClosingMessages) {
    Start();
    WriteFile(docs / "a.pdf", "%PDF-1.4");
    WriteFile(docs / "b.xml", "<x/>");
    fs::create_directory(docs / "ordner.pdf");
    QString message;
    OnNextDialog([&](QWidget* d) {
        message = d->findChild<QLabel*>("Message")->text();
        QTest::keyClick(d, Qt::Key_Return);
    });
    window->bActionClick();
    EXPECT_EQ(message, "Upload beendet - Belege aus Verzeichnis " + QString::fromStdString(docs.path().string()) +
                           " übertragen und gelöscht");
    EXPECT_FALSE(fs::exists(docs / "a.pdf"));
    EXPECT_EQ(service->received().size(), 2u);

    WriteFile(docs / "c.pdf", "%PDF-1.4");
    ::chmod((docs / "c.pdf").c_str(), 0444);
    OnNextDialog([&](QWidget* d) {
        message = d->findChild<QLabel*>("Message")->text();
        QTest::keyClick(d, Qt::Key_Return);
    });
    window->bActionClick();
    EXPECT_EQ(message, "Es wurden evtl. nicht alle Belege aus " + QString::fromStdString(docs.path().string()) +
                           " übertragen, vergl. Log-Datei.");
}

TEST_F(MainWindowTest, NewerVersionEndsTheProgram) {
    Start({"--version", "4.1"});
    QString message;
    OnNextDialog([&](QWidget* d) {
        message = d->findChild<QLabel*>("Message")->text();
        QTest::keyClick(d, Qt::Key_Return);
    });
    window->FormActivate();
    EXPECT_TRUE(terminated);
    EXPECT_EQ(message, "Es ist eine neuere Version von Ordana-Upload verfügbar (https://" + QString::fromStdString(service->host()) +
                           "/services/downloads/ordana-upload_setup.exe).");
}

TEST_F(MainWindowTest, StartFromAForbiddenFolderEndsTheProgram) {
    Start();
    for (const char* folder : {"/opt/Windows Tools/ordana/", "/srv/mein ordner/", "/home/USERS/x/"}) {
        TfMain_APIClient refused(*daten, &preview, nullptr, folder);
        bool ended = false;
        refused.Terminate = [&] { ended = true; };
        QString message;
        OnNextDialog([&](QWidget* d) {
            message = d->findChild<QLabel*>("Message")->text();
            QTest::keyClick(d, Qt::Key_Return);
        });
        refused.FormActivate();
        EXPECT_TRUE(ended) << folder;
        EXPECT_TRUE(message.startsWith("Legen Sie dieses Programm und seine Dateien bitte in einem eigenen Verzeichnis"))
            << message.toStdString();
    }
}

TEST(MainWindowRules, InstallationFolder) {
    const std::pair<const char*, bool> cases[] = {
        {"C:\\Program Files\\Ordana\\", false}, {"C:\\Users\\anna\\ordana\\", false}, {"/opt/WinDows/x/", false},
        {"/srv/programdata/", false},           {"/opt/mein ordner/", false},          {"C:\\ordana-upload\\", true},
        {"/opt/ordana-upload/", true},
    };
    for (const auto& [path, allowed] : cases) {
        EXPECT_EQ(TfMain_APIClient::InstallationFolderAllowed(path), allowed) << path;
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QDX_QT_DIALOGS", "1");
    InitStartupValues();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Ordana-Upload");
    InitGuiResources();
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    einv::ReleaseInvoiceState();
    return rc;
}
