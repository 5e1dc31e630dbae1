#include "f_APIClientShow.h"

#include "DocumentPane.h"
#include "Documents.h"
#include "Std.h"
#include "uSoftXpansion.h"
#include "PlainText.h"

#include <QApplication>
#include <QCheckBox>
#include <QCollator>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <map>

namespace qdx::gui {

void ShowStandardError(const std::exception& e) {
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), QString::fromStdString(e.what()));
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
    bCheck = new QPushButton("Prüfen / Anzeigen", panel3);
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
    Splitter1->setSizes({389, 760 - 389});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter1);
    setTabOrder(FileListBox1, bCheck);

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
    FileListBox1->Update();   // FormActivate
}

void TfAPIClientShow::closeEvent(QCloseEvent* event) {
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
    bCheck->setEnabled(true);
}

void TfAPIClientShow::ClearViewer() {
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
    WebBrowser1->setEnabled(false);
    FileListBox1->setFocus();
}

void TfAPIClientShow::bCheckClick() {
    try {
        QString path = FileListBox1->FileName();
        Memo1->clear();
        ClearViewer();
        CheckBox2->setChecked(false);
        CheckBox3->setChecked(false);
        Memo1->clear();
        const QString fallback = QString::fromStdString((AppDir() / "lib" / "softXpansion" / "viz-error.pdf").string());
        using einv::CheckResult;
        const einv::CheckOutcome outcome = Checker.Check(path.toStdString(), DocumentKindOf(path.toStdString()));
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
        Edit2->setCursorPosition(0);   // a long status shows its beginning
        if (outcome.valid()) {
            if (outcome.summaryError) std::rethrow_exception(outcome.summaryError);
            if (result == CheckResult::XmlValid) {
                // Laid out from the invoice the check has just read.
                const QString rendering = QString::fromStdString((AppDir() / "temp" / "pdf.pdf").string());
                Checker.RenderCheckedInvoice(rendering.toStdString());
                path = rendering;
            }
            for (const auto& [key, value] : outcome.summary) Memo1->appendPlainText(QString::fromStdString(key + ": " + value));
        }
        if (!findings.empty()) {
            if (!Memo1->toPlainText().isEmpty()) Memo1->appendPlainText("");
            Memo1->appendPlainText("Prüfhinweise:");
            for (const auto& f : findings) {
                const std::string line = f.line > 0 ? " (Zeile " + plain::Digits(f.line) + ")" : "";
                Memo1->appendPlainText(QString::fromStdString((f.severity == sx::Severity::Warning ? "(Hinweis) " : "") + f.rule + ": " + f.message + line));
            }
        }
        ShowDocument(path);
        bCheck->setEnabled(false);
    } catch (const std::exception& e) {
        ShowStandardError(e);
    }
}

}  // namespace qdx::gui
