// The main window: API key, identifier, designation, document folder, the
// generated command for automation, upload and preview.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QFrame;

namespace qdx {
class TDaten;
}

namespace qdx::gui {

class TOpenFileFolder;
class TfAPIClientShow;
class TServiceCheck;
struct ServiceCheckResult;
struct UploadOutcome;

class TfMain_APIClient : public QWidget {
    Q_OBJECT
public:
    // `appDir`: the application directory (default: the program's own).
    TfMain_APIClient(TDaten& daten, TfAPIClientShow* preview, QWidget* parent = nullptr, QString appDir = {});
    ~TfMain_APIClient() override;

    QString Partner;
    QLabel* lHeader;
    QPushButton* BitBtn1;
    QFrame* APIKeyPanel;
    QLabel* lKey;
    QLineEdit* eKey;
    QPushButton* bSaveKey;
    QFrame* APIIdentifierPanel;
    QLabel* lID;
    QLineEdit* eID;
    QPushButton* bSaveID;
    QLabel* lPfad;
    TOpenFileFolder* OpenFileFolder1;
    QPushButton* bVorschau;
    QLabel* Label5;
    QPushButton* bAction;
    QPushButton* bAutomatisierung;
    QLabel* Label2;
    QPlainTextEdit* mCommand;
    QPushButton* bCtrl_C;
    // The state of the service: checked in the background at the start.
    QFrame* ServicePanel;
    QLabel* lService;
    QProgressBar* pService;
    QPushButton* bServiceCheck;  // "Abbrechen" while checking, "Erneut prüfen" after

    // Ends the program after a refused start (tests replace it).
    std::function<void()> Terminate;
    // Opens a file in the desktop's program for it (tests replace it).
    std::function<void(const QString&)> OpenExternally;

    // The key probe and update check of the start are still running.
    bool ServiceCheckRunning() const;

    void FormCreate();
    void FormActivate();
    void UpdateControls();
    void bSaveKeyClick();
    void bSaveIDClick();
    void eIDChange();
    void BitBtn1Click();
    void bAutomatisierungClick();
    void bCtrl_CClick();
    void bActionClick();
    void OpenFileFolder1FilenameChange();
    void bVorschauClick();

    // The command for scripts and the clipboard: program and folder quoted
    // for a POSIX shell.
    QString GeneratedCommand() const;
    static QString ShellQuoted(const QString& text);
    // What the upload starts the console program with.
    QStringList ConsoleArguments() const;
    // The installation-folder rule: no system or user folder, no blank.
    static bool InstallationFolderAllowed(const QString& appDir);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetHeader();
    // Fits the header's text into its label (smaller font, more height).
    void FitHeader();
    void Guard(const std::function<void()>& handler);
    void StartServiceCheck();
    void ServiceChecked(const ServiceCheckResult& result);
    void ApplyVersion(const ServiceCheckResult& result);
    void ShowClosing(const UploadOutcome& outcome);
    // Label2, mCommand and bCtrl_C take part (focus, Tab) only while in view.
    void ShowAutomationWhenInView();
    friend class UploadListener;
    TDaten& daten_;
    TfAPIClientShow* preview_;
    QString appDir_;
    bool activated_ = false;
    QWidget* client_ = nullptr;
    bool uploadRunning_ = false;
    TServiceCheck* check_ = nullptr;
    std::unique_ptr<ServiceCheckResult> pendingVersion_;  // arrived before the activation
    bool activationPassed_ = false;
};

}  // namespace qdx::gui
