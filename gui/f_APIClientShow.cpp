#include "f_APIClientShow.h"

#include "DocumentPane.h"
#include "Documents.h"
#include "FileIO.h"
#include "PlainText.h"
#include "Std.h"
#include "WindowPlacement.h"
#include "uSoftXpansion.h"
#include "zDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QCollator>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace qdx::gui {

void ShowStandardError(const std::exception& e) {
    // The program's own error dialog, like every other message.
    MsgBox(mtError, 0, QString::fromStdString(e.what()));
}

void TFileListBox::ApplyFilePath(const QString& folder) {
    folder_ = folder;
    Update();
}

void TFileListBox::Update() {
    blockSignals(true);
    clear();
    QStringList names;
    for (const std::string& name : DocumentsIn(folder_.toStdString())) names << QString::fromStdString(name);
    // As a person reads a list: letter case aside, umlauts beside their
    // base letters (German rules); names equal by these rules keep a fixed order.
    QCollator collator(QLocale(QLocale::German, QLocale::Germany));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&collator](const QString& a, const QString& b) {
        const int order = collator.compare(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    addItems(names);
    blockSignals(false);
    emit Changed();
}

QString TFileListBox::FileName() const {
    const QListWidgetItem* item = currentItem();
    if (item == nullptr || !item->isSelected()) return {};
    return QDir(folder_).filePath(item->text());
}

TfAPIClientShow::TfAPIClientShow(QWidget* parent) : QDialog(parent) {
    setObjectName("fAPIClientShow");
    setWindowTitle("Visualisierung");
    QFont f("Segoe UI");
    f.setPointSize(9);
    setFont(f);
    resize(760, 578);

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setStyleSheet("QSplitter::handle { background-color: palette(highlight); }");
    auto* panel3 = new QWidget(Splitter1);
    panel3->setObjectName("Panel3");
    panel3->setMinimumWidth(170);
    auto* left = new QVBoxLayout(panel3);
    FileListBox1 = new TFileListBox(panel3);
    FileListBox1->setObjectName("FileListBox1");
    FileListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    bCheck = new QPushButton("&Prüfen / Anzeigen", panel3);
    bCheck->setObjectName("bCheck");
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(bCheck);
    auto* panel1 = new QWidget(panel3);
    panel1->setObjectName("Panel1");
    auto* flags = new QHBoxLayout(panel1);
    flags->setContentsMargins(0, 0, 0, 0);
    auto* boxes = new QVBoxLayout;
    CheckBox2 = new QCheckBox("ZugFerd", panel1);
    CheckBox3 = new QCheckBox("X-Rechnung", panel1);
    CheckBox2->setObjectName("CheckBox2");
    CheckBox3->setObjectName("CheckBox3");
    CheckBox2->setEnabled(false);
    CheckBox3->setEnabled(false);
    boxes->addWidget(CheckBox2);
    boxes->addWidget(CheckBox3);
    Edit2 = new QLineEdit(panel1);
    Edit2->setObjectName("Edit2");
    Edit2->setReadOnly(true);
    Edit2->setFocusPolicy(Qt::NoFocus);
    // A status longer than the line shows in full as the line's tool tip.
    connect(Edit2, &QLineEdit::textChanged, Edit2, [this](const QString& text) { Edit2->setToolTip(text); });
    flags->addLayout(boxes);
    flags->addWidget(Edit2, 1);
    Memo1 = new QPlainTextEdit(panel3);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setFocusPolicy(Qt::NoFocus);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    left->addWidget(FileListBox1, 3);
    left->addLayout(buttonRow);
    left->addWidget(panel1);
    left->addWidget(Memo1, 2);
    auto* panel2 = new QWidget(Splitter1);
    panel2->setObjectName("Panel2");
    auto* right = new QVBoxLayout(panel2);
    right->setContentsMargins(0, 0, 0, 0);
    WebBrowser1 = new DocumentPane(panel2);
    WebBrowser1->setObjectName("WebBrowser1");
    right->addWidget(WebBrowser1);
    bExtern = new QPushButton("&Extern öffnen", panel2);
    bExtern->setObjectName("bExtern");
    bExtern->setToolTip(
        "Das angezeigte Dokument im PDF-Betrachter des Systems öffnen (Zoom hier: Strg+Mausrad, Strg+0)");
    bExtern->setEnabled(false);
    auto* paneRow = new QHBoxLayout;
    paneRow->setContentsMargins(4, 0, 4, 4);
    paneRow->addStretch();
    paneRow->addWidget(bExtern);
    right->addLayout(paneRow);
    Splitter1->setSizes({389, 760 - 389});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter1);
    setTabOrder(FileListBox1, bCheck);
    setTabOrder(bCheck, bExtern);
    OpenExternally = [](const QString& file) { QDesktopServices::openUrl(QUrl::fromLocalFile(file)); };
    connect(bExtern, &QPushButton::clicked, this, [this] {
        if (!WebBrowser1->currentFile().isEmpty()) OpenExternally(WebBrowser1->currentFile());
    });
    auto shortcut = [this](const QKeySequence& keys, std::function<void()> action) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, std::move(action));
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { WebBrowser1->ResetZoom(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { WebBrowser1->ZoomBy(1); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { WebBrowser1->ZoomBy(-1); });
    RestorePlacement(this, "Vorschau");
    RestoreSplitter(Splitter1, "Vorschau");

    connect(FileListBox1, &TFileListBox::Changed, this, [this] { FileListBox1Change(); });
    connect(FileListBox1, &QListWidget::itemSelectionChanged, this, [this] { FileListBox1Change(); });
    connect(bCheck, &QPushButton::clicked, this, [this] { bCheckClick(); });
    FileListBox1->installEventFilter(this);

    // FormCreate: bind the toolkit, prepare the folder for renderings.
    try {
        einv::InitPdfXpansion();
        std::error_code ignored;
        CreateSharedFolders(AppDir() / "temp", ignored);
    } catch (const std::exception& e) {
        ShowStandardError(e);
    }
}

void TfAPIClientShow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FileListBox1->Update();  // FormActivate
}

void TfAPIClientShow::done(int result) {
    // Closed by Esc, the close box or the program: the next opening looks the same.
    SavePlacement(this, "Vorschau");
    SaveSplitter(Splitter1, "Vorschau");
    QDialog::done(result);
}

void TfAPIClientShow::closeEvent(QCloseEvent* event) {
    if (checking_) {  // the window closes when the check is done
        event->ignore();
        return;
    }
    ClearViewer();
    QDialog::closeEvent(event);
}

bool TfAPIClientShow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FileListBox1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && bCheck->isEnabled()) {
            bCheck->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfAPIClientShow::FileListBox1Change() {
    CheckBox2->setChecked(false);
    CheckBox3->setChecked(false);
    Edit2->clear();
    Memo1->clear();
    WebBrowser1->Navigate("about:blank");
    bExtern->setEnabled(false);
    bCheck->setEnabled(true);
}

void TfAPIClientShow::ClearViewer() {
    bExtern->setEnabled(false);
    if (WebBrowser1->Busy()) WebBrowser1->Stop();
    try {
        WebBrowser1->Navigate("about:blank");
    } catch (const std::exception&) {
        WebBrowser1->Stop();
    }
}

void TfAPIClientShow::ShowDocument(const QString& path) {
    if (WebBrowser1->Busy()) WebBrowser1->Stop();
    try {
        WebBrowser1->Navigate("about:blank");
        if (!path.isEmpty() && QFileInfo(path).isFile()) WebBrowser1->Navigate("file:///" + path);
    } catch (const std::exception&) {
        WebBrowser1->Stop();
    }
    // The pane stays enabled (the wheel scrolls and zooms it) but takes no focus.
    WebBrowser1->setFocusPolicy(Qt::NoFocus);
    bExtern->setEnabled(!WebBrowser1->currentFile().isEmpty());
    FileListBox1->setFocus();
}

namespace {

// Runs `work` on a thread of its own while this thread's event loop keeps
// turning (painting, timers; the user's input waits until the work is
// done); returns its result or raises its error.
template <class Result>
Result OffTheGuiThread(const std::function<Result()>& work) {
    QEventLoop loop;
    std::optional<Result> result;
    std::exception_ptr error;
    // A QThread: the text layout of the rendering wants the event dispatcher one brings along.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            result = work();
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    }));
    worker->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

// Shows the busy cursor for as long as it lives.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

TfAPIClientShow::PreparedCheck TfAPIClientShow::PrepareCheck(const std::string& path, const std::string& rendering) {
    PreparedCheck prepared;
    const DocumentKind kind = DocumentKindOf(path);
    if (kind != DocumentKind::Xml) {
        prepared.outcome = Checker.Check(path, kind);
        return prepared;
    }
    // An XML invoice is laid out while the check judges it, each reading the
    // file on its own thread; the rendering counts when the check finds a
    // valid invoice and the file stayed as it was meanwhile. Otherwise it is
    // laid out afresh from the invoice the check has read.
    const FileSnapshot before = SnapshotOfFile(path);
    std::exception_ptr besideError;
    // A QThread: the text layout of the rendering wants the event dispatcher one brings along.
    std::unique_ptr<QThread> beside(QThread::create([&] {
        try {
            einv::RenderXmlInvoice(path, rendering);
        } catch (...) {
            besideError = std::current_exception();
        }
    }));
    beside->start();
    try {
        prepared.outcome = Checker.Check(path, kind);
    } catch (...) {
        beside->wait();
        throw;
    }
    beside->wait();
    // An error of the summary comes first and leaves the rendering out.
    if (prepared.outcome.result != einv::CheckResult::XmlValid || prepared.outcome.summaryError) return prepared;
    if (before.valid && SnapshotOfFile(path) == before) {
        prepared.renderError = besideError;
        return prepared;
    }
    try {
        Checker.RenderCheckedInvoice(rendering);
    } catch (...) {
        prepared.renderError = std::current_exception();
    }
    return prepared;
}

void TfAPIClientShow::bCheckClick() {
    if (checking_) return;
    try {
        QString path = FileListBox1->FileName();
        Memo1->clear();
        ClearViewer();
        CheckBox2->setChecked(false);
        CheckBox3->setChecked(false);
        Memo1->clear();
        const QString fallback = QString::fromStdString((AppDir() / "lib" / "softXpansion" / "viz-error.pdf").string());
        const QString rendering = QString::fromStdString((AppDir() / "temp" / "pdf.pdf").string());
        // The check and the rendering run beside the window, which shows
        // that it is busy; what they found is shown afterwards, in order.
        PreparedCheck prepared;
        {
            BusyCursor busy;
            checking_ = true;
            bCheck->setEnabled(false);
            struct Done {
                bool& checking;
                ~Done() { checking = false; }
            } done{checking_};
            const std::string file = path.toStdString(), renderingFile = rendering.toStdString();
            prepared = OffTheGuiThread<PreparedCheck>(
                [this, file, renderingFile] { return PrepareCheck(file, renderingFile); });
        }
        using einv::CheckResult;
        const einv::CheckOutcome& outcome = prepared.outcome;
        const CheckResult result = outcome.result;
        const std::vector<sx::Finding>& findings = outcome.findings;
        if (outcome.kind == DocumentKind::Pdf) {
            CheckBox2->setChecked(result == CheckResult::PdfValid);
            if (result == CheckResult::PdfNoInvoice) path = fallback;
        }
        if (outcome.kind == DocumentKind::Xml) {
            CheckBox3->setChecked(result == CheckResult::XmlValid);
            if (result == CheckResult::XmlInvalid) path = fallback;
        }
        Edit2->setText(QString::fromStdString(outcome.statusText));
        Edit2->setCursorPosition(0);  // a long status shows its beginning
        if (outcome.valid()) {
            if (outcome.summaryError) std::rethrow_exception(outcome.summaryError);
            if (result == CheckResult::XmlValid) {
                if (prepared.renderError) std::rethrow_exception(prepared.renderError);
                path = rendering;
            }
            QStringList summary;
            for (const auto& [key, value] : outcome.summary) summary << QString::fromStdString(key + ": " + value);
            if (!summary.isEmpty()) Memo1->appendPlainText(summary.join('\n'));
        }
        if (!findings.empty()) {
            QStringList lines;
            if (!Memo1->document()->isEmpty()) lines << "";
            lines << "Prüfhinweise:";
            for (const auto& f : findings) {
                const std::string line = f.line > 0 ? " (Zeile " + plain::Digits(f.line) + ")" : "";
                lines << QString::fromStdString((f.severity == sx::Severity::Warning ? "(Hinweis) " : "") + f.rule +
                                                ": " + f.message + line);
            }
            Memo1->appendPlainText(lines.join('\n'));
        }
        ShowDocument(path);
        bCheck->setEnabled(false);
    } catch (const std::exception& e) {
        bCheck->setEnabled(true);  // the check did not come to its end
        ShowStandardError(e);
    }
}

}  // namespace qdx::gui
