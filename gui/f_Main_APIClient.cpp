/*
 * Builds and drives the main upload window: every control sits at a fixed position on client_, and
 * resizeEvent stretches the wide ones by the width gained over 635. FormCreate hides both entry
 * panels and starts the background service check; while it runs, client_ is disabled, and
 * ServiceChecked re-enables it and picks which entry panel shows. The check's version answer waits
 * until FormActivate, run once after the first show, has accepted the installation folder. Saved
 * entries go to daten_.WriteINI and refresh the generated command; bActionClick runs the console
 * program, whose report ends in ShowClosing.
 */
#include "f_Main_APIClient.h"

#include "Data.h"
#include "Documents.h"
#include "OpenFileFolder.h"
#include "RunAndWait.h"
#include "ServiceCheck.h"
#include "Std.h"
#include "UploadReport.h"
#include "WindowPlacement.h"
#include "f_APIClientShow.h"
#include "zDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QUrl>

namespace qdx::gui {

namespace {

// Width the fixed geometries below are laid out for; resizeEvent adds width() minus this to every
// stretching control, so a window 700 wide gives each of them 65 more pixels.
constexpr int kBaseWidth = 635;
// The header: 33 high for one line at 16 pt; a longer text may take the room
// down to the panels (top 56) and gets a smaller font when it needs to.
constexpr int kHeaderHeight = 33;
// 8 + 46 = 54, so even the tallest header stays clear of the panels.
constexpr int kHeaderMaxHeight = 46;
constexpr int kHeaderPointSize = 16;
// FitHeader tries each size from 16 down to this one; text still too tall at 8 pt is cut off at
// the maximum height.
constexpr int kHeaderMinPointSize = 8;
// Outer height of the window with the automation part in view.
constexpr int kAutomationHeight = 584;

}  // namespace

// Upper-cases only ASCII a to z, so the test ignores case for the four names. A folder fails when
// it contains any of them anywhere, even inside a longer name, or when it contains any space:
// /opt/ordana-upload/ passes, while /home/users2/x/ fails on USERS.
bool TfMain_APIClient::InstallationFolderAllowed(const QString& appDir) {
    QString upper = appDir;
    for (QChar& c : upper) {
        if (c >= 'a' && c <= 'z') c = QChar(c.unicode() - 'a' + 'A');
    }
    for (const char* forbidden : {"USERS", "WINDOWS", "PROGRAM FILES", "PROGRAMDATA"}) {
        if (upper.contains(forbidden)) return false;
    }
    return !upper.contains(' ');
}

// An empty appDir falls back to the program's own folder. appDir_ is later joined directly to
// QDXAPIClientConsole with no separator added, so the folder given here is expected to end with
// one.
TfMain_APIClient::TfMain_APIClient(TDaten& daten, TfAPIClientShow* preview, QWidget* parent, QString appDir)
        : QWidget(parent),
          daten_(daten),
          preview_(preview),
          appDir_(appDir.isEmpty() ? QString::fromStdString(AppDir().string()) : std::move(appDir)) {
    setObjectName("fMain_APIClient");
    setWindowTitle("Ordana-Upload (GUI für APIClient-Console)");
    QFont font("Tahoma");
    font.setPointSize(8);
    setFont(font);
    resize(kBaseWidth, 411);
    setMinimumWidth(650);
    // Both are replaceable members: by default Terminate ends the event loop with code 0, and
    // OpenExternally hands the file to the desktop.
    Terminate = [] { QCoreApplication::exit(0); };
    OpenExternally = [](const QString& file) { QDesktopServices::openUrl(QUrl::fromLocalFile(file)); };

    // Every control lies on one client widget, so that the whole window can
    // refuse input while the console program runs.
    client_ = new QWidget(this);
    client_->setObjectName("Client");
    // Fills the window, and resizeEvent keeps it that way, because disabling client_ is what
    // blocks input during the check and the upload.
    client_->setGeometry(rect());

    lHeader = new QLabel("Ordana-Upload", client_);
    lHeader->setObjectName("lHeader");
    QFont headerFont("Segoe UI");
    headerFont.setPointSize(kHeaderPointSize);
    headerFont.setBold(true);
    lHeader->setFont(headerFont);
    lHeader->setAlignment(Qt::AlignCenter);
    lHeader->setWordWrap(true);
    // Spans x 50 to 585, which leaves room for the pencil button at 600; resizeEvent widens it
    // with the window.
    lHeader->setGeometry(50, 8, 535, kHeaderHeight);
    BitBtn1 = new QPushButton(client_);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setIcon(QIcon(":/images/pencil.png"));
    BitBtn1->setIconSize(QSize(24, 24));
    BitBtn1->setGeometry(600, 8, 27, 25);
    BitBtn1->setToolTip("Bezeichnung");

    // The two entry panels: a caption, an edit and a "Speichern" button each.
    auto makePanel = [this](const char* name, int top, const QString& caption, const char* editName,
                            const QString& placeholder, const char* buttonName, QLabel*& label, QLineEdit*& edit,
                            QPushButton*& button) {
        // Label, edit and button come back through the reference parameters, so the caller's
        // members are set while the panel is built. Positions inside the panel are the ones
        // resizeEvent later stretches.
        auto* panel = new QFrame(client_);
        panel->setObjectName(name);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setGeometry(8, top, 619, 65);
        label = new QLabel(caption, panel);
        label->move(12, 10);
        edit = new QLineEdit(panel);
        edit->setObjectName(editName);
        edit->setPlaceholderText(placeholder);
        edit->setGeometry(12, 29, 519, 21);
        // The caption's & mnemonic (Alt+A or Alt+I) moves focus to the edit.
        label->setBuddy(edit);
        button = new QPushButton("&Speichern", panel);
        button->setObjectName(buttonName);
        button->setGeometry(537, 27, 75, 25);
        return panel;
    };
    APIKeyPanel = makePanel("APIKeyPanel", 56, "&API-Key:", "eKey",
                            "hier bitte den Aktivierungsschlüssel eingeben (xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx)",
                            "bSaveKey", lKey, eKey, bSaveKey);
    // The key is masked from the start. The identifier is masked only once a 13-character value is
    // stored (see FormActivate and UpdateControls).
    eKey->setEchoMode(QLineEdit::Password);
    // Only one of the two panels shows at a time: both take the same place.
    APIIdentifierPanel =
        makePanel("APIIdentifierPanel", 56, "API-&Identifier:", "eID",
                  "hier bitte den Schlüssel Ihres Betriebes eingeben (QDxxxxxxxxxxx)", "bSaveID", lID, eID, bSaveID);

    lPfad = new QLabel("&Pfad der upzuloadenden Belege:", client_);
    lPfad->move(20, 226);
    OpenFileFolder1 = new TOpenFileFolder(client_);
    OpenFileFolder1->setObjectName("OpenFileFolder1");
    OpenFileFolder1->setGeometry(20, 245, 519, 21);
    OpenFileFolder1->IsFolderSelect = true;
    lPfad->setBuddy(OpenFileFolder1);
    bVorschau = new QPushButton("&Vorschau", client_);
    bVorschau->setObjectName("bVorschau");
    bVorschau->setGeometry(545, 243, 75, 25);
    Label5 = new QLabel("Jedes Dokument wird nach erfolgreichem Upload gelöscht.", client_);
    Label5->move(20, 277);
    bAction = new QPushButton("&Upload Ausführen", client_);
    bAction->setObjectName("bAction");
    bAction->setGeometry(20, 302, 600, 25);
    bAction->setDefault(true);
    bAutomatisierung = new QPushButton("▼▼▼ Au&tomatisierung ▼▼▼", client_);
    bAutomatisierung->setObjectName("bAutomatisierung");
    // It ends at y 402, inside the starting height of 411. The command area from y 417 down only
    // comes into view after bAutomatisierungClick grows the window.
    bAutomatisierung->setGeometry(20, 377, 173, 25);
    Label2 = new QLabel("Generierter Aufruf, der z. B. via Script oder Aufgabenplanung genutzt werden kann:", client_);
    QFont label2Font("Segoe UI");
    label2Font.setPointSize(10);
    Label2->setFont(label2Font);
    Label2->setWordWrap(true);
    Label2->setGeometry(20, 417, 609, 21);
    mCommand = new QPlainTextEdit(client_);
    mCommand->setObjectName("mCommand");
    mCommand->setGeometry(20, 444, 600, 57);
    // Read-only rather than disabled: the command reads in full contrast and
    // can be selected, but never changed.
    mCommand->setReadOnly(true);
    mCommand->setFocusPolicy(Qt::NoFocus);
    mCommand->setTabChangesFocus(true);
    // A bar that comes and goes with the wrapping would make the text wrap anew, without end.
    mCommand->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    {
        QPalette palette = mCommand->palette();
        // Base takes the window colour, so the read-only command looks like part of the form
        // rather than an input field.
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        mCommand->setPalette(palette);
    }
    bCtrl_C = new QPushButton("Kommando in Zwischenablage &kopieren", client_);
    bCtrl_C->setObjectName("bCtrl_C");
    bCtrl_C->setGeometry(391, 507, 229, 25);

    // The service's state, where the second panel stood. It lies on the
    // window itself: its button stays usable while the rest waits for the check.
    ServicePanel = new QFrame(this);
    ServicePanel->setObjectName("ServicePanel");
    ServicePanel->setFrameShape(QFrame::StyledPanel);
    // 56 + 65 + 6 = 127: just below the entry panels, which both sit at top 56.
    ServicePanel->setGeometry(8, 127, 619, 65);
    lService = new QLabel(ServicePanel);
    lService->setObjectName("lService");
    lService->setGeometry(12, 8, 595, 18);
    lService->setTextFormat(Qt::PlainText);
    pService = new QProgressBar(ServicePanel);
    pService->setObjectName("pService");
    pService->setRange(0, 0);  // busy: no known end
    pService->setTextVisible(false);
    pService->setGeometry(12, 31, 499, 21);
    // One button with two roles: it reads Abbrechen while a check runs and Erneut prüfen
    // afterwards. The click handler goes by ServiceCheckRunning, not by the text.
    bServiceCheck = new QPushButton("&Abbrechen", ServicePanel);
    bServiceCheck->setObjectName("bServiceCheck");
    bServiceCheck->setGeometry(517, 29, 95, 25);

    // The chain runs through bAction, bCtrl_C, the folder field, the two entry pairs and then the
    // smaller buttons, and ends at the service button, which stays usable while client_ is
    // disabled.
    setTabOrder(mCommand, bAction);
    setTabOrder(bAction, bCtrl_C);
    setTabOrder(bCtrl_C, OpenFileFolder1);
    setTabOrder(OpenFileFolder1, eKey);
    setTabOrder(eKey, bSaveKey);
    setTabOrder(bSaveKey, eID);
    setTabOrder(eID, bSaveID);
    setTabOrder(bSaveID, bAutomatisierung);
    setTabOrder(bAutomatisierung, BitBtn1);
    setTabOrder(BitBtn1, bVorschau);
    setTabOrder(bVorschau, bServiceCheck);

    // Handlers that can throw run through Guard, so an exception ends in the standard error box
    // instead of leaving the slot.
    connect(bSaveKey, &QPushButton::clicked, this, [this] { Guard([this] { bSaveKeyClick(); }); });
    connect(bSaveID, &QPushButton::clicked, this, [this] { Guard([this] { bSaveIDClick(); }); });
    // Typing only enables saving; nothing is stored until the save button is clicked, directly or
    // through Enter.
    connect(eID, &QLineEdit::textChanged, this, [this] { eIDChange(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { Guard([this] { BitBtn1Click(); }); });
    connect(bAutomatisierung, &QPushButton::clicked, this, [this] { bAutomatisierungClick(); });
    connect(bCtrl_C, &QPushButton::clicked, this, [this] { bCtrl_CClick(); });
    connect(bAction, &QPushButton::clicked, this, [this] { Guard([this] { bActionClick(); }); });
    connect(bVorschau, &QPushButton::clicked, this, [this] { Guard([this] { bVorschauClick(); }); });
    connect(bServiceCheck, &QPushButton::clicked, this, [this] {
        // While a check runs, the button cancels it. Otherwise it starts a new check, which
        // StartServiceCheck refuses during an upload.
        if (ServiceCheckRunning()) check_->Cancel();
        else StartServiceCheck();
    });
    // Created after the connections above (their lambdas read check_ only when clicked) and before
    // FormCreate starts the first check. Finished leads to ServiceChecked, which re-enables
    // client_.
    check_ = new TServiceCheck(daten_, this);
    connect(check_, &TServiceCheck::Finished, this, [this](const ServiceCheckResult& r) { ServiceChecked(r); });
    // Enter in an entry field saves that field; it never starts an upload.
    eKey->installEventFilter(this);
    eID->installEventFilter(this);
    // The sender is ignored. Each change goes through Guard because it can write the INI file.
    OpenFileFolder1->OnFilenameChange = [this](QObject*) { Guard([this] { OpenFileFolder1FilenameChange(); }); };

    // Centred on the primary screen first; RestorePlacement then moves the window to a stored
    // place, when one is usable.
    move(QApplication::primaryScreen()->availableGeometry().center() - rect().center());
    RestorePlacement(this, "Hauptfenster");
    // Runs last, once every control and check_ exist.
    FormCreate();
}

TfMain_APIClient::~TfMain_APIClient() = default;

bool TfMain_APIClient::ServiceCheckRunning() const { return check_->running(); }

void TfMain_APIClient::Guard(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowStandardError(e);
    }
}

void TfMain_APIClient::SetHeader() {
    lHeader->setText(daten_.Bezeichnung.empty() ? "Ordana-Upload"
                                                : "Ordana-Upload - " + QString::fromStdString(daten_.Bezeichnung));
    // Refit after every text change, since a longer designation may need a smaller font or a
    // second line.
    FitHeader();
}

// Tries point sizes from 16 down to 8 and keeps the first one whose word-wrapped text fits both
// the label's width and the 46-pixel cap; the height is never below 33. For example, text needing
// 60 pixels at 16 pt and 40 at 14 pt stops at 14 pt with height 40.
void TfMain_APIClient::FitHeader() {
    const int width = lHeader->width();
    const QString text = lHeader->text();
    QFont font = lHeader->font();
    int height = kHeaderHeight;
    for (int points = kHeaderPointSize; points >= kHeaderMinPointSize; --points) {
        font.setPointSize(points);
        // The 10000-pixel height only leaves the wrapping unbounded, so boundingRect reports the
        // room the text really needs.
        const QRect needed = QFontMetrics(font).boundingRect(QRect(0, 0, width, 10000),
                                                             int(lHeader->alignment()) | Qt::TextWordWrap, text);
        height = std::max(kHeaderHeight, needed.height());
        // The width is tested too: a single word longer than a line makes the needed width exceed
        // the label's.
        if (needed.width() <= width && needed.height() <= kHeaderMaxHeight) break;
    }
    lHeader->setFont(font);
    lHeader->resize(width, std::min(height, kHeaderMaxHeight));
}

// Returns text made only of the listed characters unchanged. Anything else is wrapped in single
// quotes, with each inner quote written as '\''. For example, /opt/x stays as it is and O'Brien
// becomes 'O'\''Brien'. An empty text does not match (the pattern needs one character) and becomes
// ''.
QString TfMain_APIClient::ShellQuoted(const QString& text) {
    static const QRegularExpression plain("^[A-Za-z0-9_./:+,=@%-]+$");
    if (plain.match(text).hasMatch()) return text;
    QString quoted = text;
    quoted.replace("'", "'\\''");
    return "'" + quoted + "'";
}

// These go to RunAndWait as separate arguments, so the path needs no quoting here, unlike in
// GeneratedCommand.
QStringList TfMain_APIClient::ConsoleArguments() const { return {"-p", QString::fromStdString(daten_.PfadAusINI)}; }

// For display and copying only: the console's path here is appDir_ joined directly to the program
// name.
QString TfMain_APIClient::GeneratedCommand() const {
    return ShellQuoted(appDir_ + "QDXAPIClientConsole") + " -p " +
           ShellQuoted(QString::fromStdString(daten_.PfadAusINI));
}

void TfMain_APIClient::FormCreate() {
    // The panels follow the key probe, which runs in the background.
    Partner = kNaN.data();
    // Both entry panels stay hidden until ServiceChecked chooses one.
    APIKeyPanel->setVisible(false);
    APIIdentifierPanel->setVisible(false);
    bAutomatisierung->setVisible(false);
    OpenFileFolder1->SetFilename(QString::fromStdString(daten_.PfadAusINI));
    // kNaN marks an unset operating key: the identifier field starts empty and its save button
    // disabled.
    if (daten_.BetriebsKey == kNaN) {
        eID->clear();
        bSaveID->setEnabled(false);
    } else {
        eID->setText(QString::fromStdString(daten_.BetriebsKey));
        bSaveID->setEnabled(true);
    }
    SetHeader();
    UpdateControls();
    // Last: the settings are not touched while the check runs.
    StartServiceCheck();
}

void TfMain_APIClient::StartServiceCheck() {
    // Refused during an upload. Otherwise it shows the busy bar and the Abbrechen button and
    // disables client_; ServiceChecked enables it again.
    if (uploadRunning_) return;
    const QString host = QString::fromStdString(daten_.ServiceHost);
    lService->setText("Verbindung zum Dienst " + host + " wird geprüft …");
    lService->setToolTip(lService->text());
    pService->show();
    bServiceCheck->setText("&Abbrechen");
    bServiceCheck->show();
    ServicePanel->show();
    // Nothing that writes the settings or starts an upload meanwhile.
    client_->setEnabled(false);
    check_->Start();
}

void TfMain_APIClient::ServiceChecked(const ServiceCheckResult& r) {
    using Key = ServiceCheckResult::Key;
    using Version = ServiceCheckResult::Version;
    client_->setEnabled(true);
    pService->hide();
    bServiceCheck->setText("&Erneut prüfen");
    const QString host = QString::fromStdString(daten_.ServiceHost);
    QString state;
    // Cancelled wins over Unreachable, which wins over a rejected key, whatever the other half
    // says. For example, key Accepted with version Unreachable still reports nicht erreichbar.
    if (r.key == Key::Cancelled || r.version == Version::Cancelled) {
        state = "Dienst " + host + " nicht geprüft (abgebrochen).";
    } else if (r.key == Key::Unreachable || r.version == Version::Unreachable) {
        state = "Dienst " + host + " nicht erreichbar: " + r.reason;
    } else if (r.key == Key::Rejected) {
        state = "Dienst " + host + " erreichbar; bitte den API-Key eingeben.";
    } else {
        state = "Dienst " + host + " erreichbar, API-Key gültig.";
    }
    lService->setText(state);
    lService->setToolTip(state);
    // A second check after a key was saved leaves the panels as they are.
    if (Partner != "OUp" || r.key == Key::Accepted) {
        Partner = r.key == Key::Accepted ? "OUp" : "NaN";
        APIKeyPanel->setVisible(Partner == "NaN");
        APIIdentifierPanel->setVisible(Partner == "OUp");
    }
    UpdateControls();
    // The version answer is held in pendingVersion_ until FormActivate has checked the
    // installation folder, so a refused folder is reported first.
    if (activationPassed_) ApplyVersion(r);
    else pendingVersion_ = std::make_unique<ServiceCheckResult>(r);
}

// Newer shows the download message and then ends the program through Terminate; Unreachable only
// warns; any other answer does nothing.
void TfMain_APIClient::ApplyVersion(const ServiceCheckResult& r) {
    const QString host = QString::fromStdString(daten_.ServiceHost);
    if (r.version == ServiceCheckResult::Version::Newer) {
        MsgBox(mtError, 0,
               "Es ist eine neuere Version von Ordana-Upload verfügbar (https://" + host +
                   "/services/downloads/ordana-upload_setup.exe).");
        Terminate();
    } else if (r.version == ServiceCheckResult::Version::Unreachable) {
        // Out of reach is not a newer version: the settings stay open, so that the host can be checked.
        MsgBox(mtError, 0,
               "Dienst nicht erreichbar: " + r.reason + "\r\nDienst: " + host +
                   "\r\nPrüfen Sie die Netzwerkverbindung und die Einstellung Host (Programm qdx-settings). Die "
                   "Einstellungen dieses Fensters können Sie trotzdem bearbeiten.");
    }
}

void TfMain_APIClient::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // FormActivate runs once, after the first show, and is queued through a zero timer so it runs
    // from the event loop after showEvent returns.
    if (activated_) return;
    activated_ = true;
    QTimer::singleShot(0, this, [this] { FormActivate(); });
}

void TfMain_APIClient::FormActivate() {
    if (!InstallationFolderAllowed(appDir_)) {
        // The running check is cancelled before the message and Terminate. activationPassed_ stays
        // false, so no version message follows.
        check_->Cancel();
        MsgBox(mtError, 0,
               "Legen Sie dieses Programm und seine Dateien bitte in einem eigenen Verzeichnis (ohne Leerzeichen) ab "
               "(z. B. /opt/ordana-upload).\r\nSollen Belege für mehrere Betriebe hochgeladen werden, muss für jeden "
               "Betrieb ein eigenes Verzeichnis genutzt werden.");
        Terminate();
        return;
    }
    // 13 characters is the length eIDChange requires for saving; a key of that length is masked.
    if (daten_.BetriebsKey.size() == 13) eID->setEchoMode(QLineEdit::Password);
    // The update check runs in the background; its answer decides when it comes.
    activationPassed_ = true;
    if (pendingVersion_) {
        const ServiceCheckResult r = *pendingVersion_;
        pendingVersion_.reset();
        ApplyVersion(r);
    }
}

// An empty key field enables entering and saving a key and disables the upload, while a filled one
// is locked. A stored 13-character operating key enables the upload anyway and shows
// bAutomatisierung. The command appears only while the upload is enabled, and copying is possible
// only when there is a command.
void TfMain_APIClient::UpdateControls() {
    const bool keyEmpty = eKey->text().isEmpty();
    eKey->setEnabled(keyEmpty);
    bSaveKey->setEnabled(keyEmpty);
    bAction->setEnabled(!keyEmpty);
    if (daten_.BetriebsKey.size() == 13) {
        eID->setEchoMode(QLineEdit::Password);
        bAutomatisierung->setVisible(true);
        bAction->setEnabled(true);
    }
    mCommand->setPlainText(bAction->isEnabled() ? GeneratedCommand() : QString());
    bCtrl_C->setEnabled(!mCommand->toPlainText().isEmpty());
}

void TfMain_APIClient::bSaveKeyClick() {
    QString cleaned = eKey->text();
    // Keeps only lowercase hex digits and hyphens, so pasted spaces, braces and uppercase letters
    // all drop out before the check.
    cleaned.remove(QRegularExpression("[^a-f0-9\\-]"));
    eKey->setText(cleaned);
    daten_.ApiKey = cleaned.toStdString();
    bool accepted = false;
    try {
        // A call that throws counts as a rejection; the error itself is not shown.
        accepted = daten_.CheckApiKey();
    } catch (const std::exception&) {
        accepted = false;
    }
    Partner = accepted ? "OUp" : "NaN";
    // The key must be accepted by the service and keep exactly 36 characters, the 8-4-4-4-12 form
    // of the placeholder. On failure the field is emptied, ApiKey goes back to kNaN, and nothing
    // is written.
    if (Partner != "OUp" || cleaned.size() != 36) {
        MsgBox(mtError, 0, "Schlüssel ungültig - bitte per Copy && Paste übernehmen");
        eKey->clear();
        daten_.ApiKey = std::string(kNaN);
        return;
    }
    APIIdentifierPanel->setVisible(true);
    APIKeyPanel->setVisible(false);
    bAutomatisierung->setVisible(false);
    if (daten_.BetriebsKey == kNaN) eKey->clear();
    // The settings file is written only after a valid key.
    daten_.WriteINI();
    UpdateControls();
}

// Saving needs exactly 13 characters: 12 or 14 leave the button disabled.
void TfMain_APIClient::eIDChange() { bSaveID->setEnabled(eID->text().size() == 13); }

void TfMain_APIClient::bSaveIDClick() {
    if (eID->text().isEmpty()) return;
    // Disabled after saving, so the same value is not saved twice; the next edit enables it again
    // through eIDChange.
    bSaveID->setEnabled(false);
    daten_.BetriebsKey = eID->text().toStdString();
    bAutomatisierung->setVisible(true);
    daten_.WriteINI();
    if (daten_.BetriebsKey.size() == 13) {
        eID->setEchoMode(QLineEdit::Password);
        bAction->setEnabled(true);
    }
    UpdateControls();
}

// The edit is passed to BoxDialog and deleted here afterwards, after OK and Cancel alike. Only OK
// writes the designation and refits the header.
void TfMain_APIClient::BitBtn1Click() {
    auto* edit = new QLineEdit(QString::fromStdString(daten_.Bezeichnung));
    edit->setObjectName("DesignationEdit");
    edit->resize(250, edit->sizeHint().height());
    const bool ok = BoxDialog(mtConfirmation, 0, mbOK | mbCancel, mrOk, edit, "Bezeichnung",
                              "Vergeben Sie eine Bezeichnung für diese Installation");
    if (ok) {
        daten_.Bezeichnung = edit->text().toStdString();
        daten_.WriteINI();
        SetHeader();
    }
    delete edit;
}

void TfMain_APIClient::bAutomatisierungClick() {
    // The outer height, title bar and frame included.
    const int frame = frameGeometry().height() - geometry().height();
    // Subtracting the frame makes the outer height 584. For example, 31 pixels of title bar and
    // frame leave a client height of 553, enough for bCtrl_C, which ends at y 532.
    resize(width(), kAutomationHeight - frame);
}

void TfMain_APIClient::bCtrl_CClick() { QApplication::clipboard()->setText(mCommand->toPlainText()); }

void TfMain_APIClient::OpenFileFolder1FilenameChange() {
    const std::string folder = OpenFileFolder1->Filename().toStdString();
    // The same folder as stored writes nothing. A new folder is stored at once and the command
    // refreshed.
    if (folder == daten_.PfadAusINI) return;
    daten_.PfadAusINI = folder;
    daten_.WriteINI();
    UpdateControls();
}

void TfMain_APIClient::bVorschauClick() {
    preview_->FileListBox1->ApplyFilePath(OpenFileFolder1->Filename());
    // exec blocks until the preview closes; the preview re-reads the folder each time it is shown.
    preview_->exec();
}

// Follows the console's run: its lines are read by TUploadReport, and the
// closing message is shown over the progress window.
class UploadListener : public RunListener {
public:
    explicit UploadListener(TfMain_APIClient* window) : window_(window) {}
    // Each console line goes to report_, and the lines it returns go back to the caller.
    QStringList Line(const QString& line) override { return report_.Add(line); }
    QStringList Ended(bool started, bool finishedNormally, const QString& reason) override {
        // A run that never started only records the reason and returns no lines. A started run is
        // closed by End according to whether the program finished normally.
        if (!started) {
            report_.NotStarted(reason);
            return {};
        }
        return report_.End(finishedNormally);
    }
    // Hands the report's outcome to ShowClosing.
    void Closing() override { window_->ShowClosing(report_.outcome()); }

private:
    TfMain_APIClient* window_;
    TUploadReport report_;
};

void TfMain_APIClient::bActionClick() {
    // One upload at a time: while the console program runs the window takes
    // no input (a click that slipped through changes nothing).
    if (uploadRunning_ || ServiceCheckRunning()) return;
    // A QPointer, so a widget deleted during the run is not touched when focus is given back.
    QPointer<QWidget> focused = QApplication::focusWidget();
    uploadRunning_ = true;
    client_->setEnabled(false);
    ServicePanel->setEnabled(false);
    // Its destructor runs on every exit from bActionClick, an exception from RunAndWait included,
    // so input comes back and uploadRunning_ is cleared. Focus returns only to a widget that still
    // exists and is enabled.
    struct Release {
        TfMain_APIClient* w;
        QPointer<QWidget>& focused;
        ~Release() {
            w->client_->setEnabled(true);
            w->ServicePanel->setEnabled(true);
            w->uploadRunning_ = false;
            if (focused && focused->isEnabled()) focused->setFocus();
        }
    } release{this, focused};
    // The listener lives in this stack frame, so RunAndWait has to be done with it before
    // returning.
    UploadListener listener(this);
    // The console's arguments from the settings; the shown command is for people and scripts.
    RunAndWait(appDir_ + "QDXAPIClientConsole", ConsoleArguments(), this, &listener);
}

void TfMain_APIClient::ShowClosing(const UploadOutcome& outcome) {
    const std::string folder = daten_.PfadAusINI;
    // left tells the closing text whether documents remain in the folder after the upload.
    const bool left = !DocumentsIn(folder).empty();
    const QString text =
        ClosingText(outcome, QString::fromStdString(folder), QString::fromStdString(daten_.ServiceHost), left);
    auto* openLog = new QPushButton("&Log öffnen");
    openLog->setObjectName("bOpenLog");
    // Not auto-default, so pressing Enter while the button has focus does not open the log.
    openLog->setAutoDefault(false);
    openLog->resize(openLog->sizeHint().width() + 16, 25);
    const QString log = QString::fromStdString(daten_.logPath().string());
    connect(openLog, &QPushButton::clicked, this, [this, log] { OpenExternally(log); });
    BoxDialog(ClosingIsFailure(outcome) ? mtError : mtInformation, 0, mbOK, mrOk, openLog, QString(), text);
    delete openLog;
    if (outcome.kind == UploadOutcome::Kind::KeyRejected) {
        // The key is asked for again, as at a start with a rejected key.
        daten_.ApiKey = std::string(kNaN);
        Partner = "NaN";
        eKey->clear();
        APIKeyPanel->setVisible(true);
        APIIdentifierPanel->setVisible(false);
        UpdateControls();
    }
}

// Each stretching control keeps its fixed size plus extra, and each right-hand button moves right
// by extra. For example, a window 735 wide gives extra 100, eKey 619 wide and bSaveKey at x 637.
void TfMain_APIClient::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    client_->setGeometry(rect());
    const int extra = width() - kBaseWidth;
    // Keeps the current height, which FitHeader then sets anew for the new width.
    lHeader->setGeometry(50, 8, 535 + extra, lHeader->height());
    FitHeader();
    BitBtn1->move(600 + extra, 8);
    APIKeyPanel->resize(619 + extra, 65);
    eKey->resize(519 + extra, 21);
    bSaveKey->move(537 + extra, 27);
    APIIdentifierPanel->resize(619 + extra, 65);
    eID->resize(519 + extra, 21);
    bSaveID->move(537 + extra, 27);
    OpenFileFolder1->resize(519 + extra, 21);
    bVorschau->move(545 + extra, 243);
    bAction->resize(600 + extra, 25);
    Label2->resize(609 + extra, 21);
    mCommand->resize(600 + extra, 57);
    bCtrl_C->move(391 + extra, 507);
    ServicePanel->resize(619 + extra, 65);
    lService->resize(595 + extra, 18);
    pService->resize(499 + extra, 21);
    bServiceCheck->move(517 + extra, 29);
    // A resize can bring bCtrl_C into view or take it out.
    ShowAutomationWhenInView();
}

// bCtrl_C's bottom is 531 (top 507, height 25), so it becomes a Tab stop from a height of 532 up,
// as after bAutomatisierungClick, and leaves the chain at the starting 411.
void TfMain_APIClient::ShowAutomationWhenInView() {
    // A control below the window's edge is no Tab stop.
    bCtrl_C->setFocusPolicy(bCtrl_C->geometry().bottom() < height() ? Qt::StrongFocus : Qt::NoFocus);
}

bool TfMain_APIClient::eventFilter(QObject* watched, QEvent* event) {
    // Enter is swallowed in both fields even when saving is disabled, so it never reaches
    // keyPressEvent and the upload.
    if ((watched == eKey || watched == eID) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            QPushButton* save = watched == eKey ? bSaveKey : bSaveID;
            if (static_cast<QWidget*>(watched)->isEnabled() && save->isEnabled()) save->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfMain_APIClient::closeEvent(QCloseEvent* event) {
    // The program ends with its main window: not while an upload runs.
    if (uploadRunning_) {
        event->ignore();
        return;
    }
    // Only a close that goes ahead cancels the check and stores the window's placement.
    check_->Cancel();
    SavePlacement(this, "Hauptfenster");
    QWidget::closeEvent(event);
}

void TfMain_APIClient::keyPressEvent(QKeyEvent* event) {
    // Enter anywhere else in the window starts the upload while bAction is enabled; the two entry
    // fields have already taken their Enter in eventFilter.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && bAction->isEnabled()) {
        bAction->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace qdx::gui
