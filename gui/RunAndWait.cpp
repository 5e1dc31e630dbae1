#include "RunAndWait.h"

#include "CommandLine.h"
#include "Documents.h"
#include "Std.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QVBoxLayout>

namespace qdx::gui {

namespace {

int CountDocuments(const QString& folder) { return static_cast<int>(DocumentsIn(folder.toStdString()).size()); }

}  // namespace

TRunWindow::TRunWindow(QWidget* owner) : QDialog(owner) {
    setObjectName("RunAndWaitWindow");
    setWindowTitle("Upload läuft …");
    // No close box; the whole application waits for the program.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowModality(Qt::ApplicationModal);
}

void TRunWindow::reject() {
    if (!running) QDialog::reject();
}

void TRunWindow::keyPressEvent(QKeyEvent* event) {
    if (running && event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TRunWindow::closeEvent(QCloseEvent* event) {
    if (running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

bool RunAndWait(const QString& programPath, const QString& parameters, int /*showCommand*/, QWidget* owner) {
    QStringList args;
    QString folder;
    const auto split = SplitCommandLine(parameters.toStdString());
    for (size_t i = 0; i < split.size(); ++i) {
        args << QString::fromStdString(split[i]);
        if ((split[i] == "-p" || split[i] == "/p") && i + 1 < split.size()) folder = QString::fromStdString(split[i + 1]);
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(programPath, args);
    if (!process.waitForStarted(10000)) return false;

    TRunWindow window(owner != nullptr ? owner->window() : QApplication::activeWindow());
    auto* layout = new QVBoxLayout(&window);
    auto* current = new QLabel("Update-Prüfung …", &window);
    current->setObjectName("CurrentFile");
    auto* progress = new QProgressBar(&window);
    progress->setObjectName("Progress");
    const int total = CountDocuments(folder);
    progress->setRange(0, std::max(total, 1));
    progress->setValue(0);
    progress->setFormat(QString("%v von %1 Belegen").arg(total));
    auto* output = new QPlainTextEdit(&window);
    output->setObjectName("Output");
    output->setReadOnly(true);
    layout->addWidget(current);
    layout->addWidget(progress);
    layout->addWidget(output);
    window.resize(640, 360);

    int done = 0;
    QString pending;
    QObject::connect(&process, &QProcess::readyRead, &window, [&] {
        pending += QString::fromUtf8(process.readAll());
        int nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString line = pending.left(nl).remove('\r');
            pending.remove(0, nl + 1);
            output->appendPlainText(line);
            if (line.startsWith("gefunden: ")) {
                if (done < total) progress->setValue(done);
                ++done;
                current->setText(line.mid(10));
            }
        }
    });
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    window.show();
    if (process.state() != QProcess::NotRunning) loop.exec();
    process.waitForFinished(-1);
    window.running = false;
    window.close();
    return true;
}

}  // namespace qdx::gui
