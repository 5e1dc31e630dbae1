/*
 * Runs an external program while an application-modal window shows its output and progress, and
 * returns once it has ended. Standard output and error are merged and split into lines; each line
 * is offered to the RunListener, whose explanation lines are shown before the line itself. A
 * separate pipe, whose descriptor number reaches the child in kProgressFdVariable, carries one
 * JSON object per line, with "total" or "found", which drive the progress bar and the label. The
 * window refuses to close while running is set. After the program ends, the listener gets the
 * remaining partial line, then Ended, then Closing, and the window closes.
 */
#include "RunAndWait.h"

#include "CommandLine.h"
#include "ProgressChannel.h"
#include "Std.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QScreen>
#include <QSocketNotifier>
#include <QVBoxLayout>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <memory>

namespace qdx::gui {

TRunWindow::TRunWindow(QWidget* owner) : QDialog(owner) {
    setObjectName("RunAndWaitWindow");
    setWindowTitle("Upload läuft …");
    // No close box; the whole application waits for the program.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowModality(Qt::ApplicationModal);
}

// Ignored while running is set; afterwards the dialog rejects as usual.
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

bool RunAndWait(const QString& programPath, const QString& parameters, int /*showCommand*/, QWidget* owner,
                RunListener* listener) {
    QStringList args;
    for (const std::string& a : SplitCommandLine(parameters.toStdString())) args << QString::fromStdString(a);
    return RunAndWait(programPath, args, owner, listener);
}

namespace {

// The read end of the progress channel (see ProgressChannel.h) with the
// write end the child gets; both closed on destruction.
class ProgressPipe {
public:
    // With O_CLOEXEC neither end survives exec in another child; only the child set up in
    // RunAndWait clears the flag on its write end. If pipe2 fails, both ends stay -1, valid() is
    // false and the program runs without a progress channel.
    ProgressPipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read_ = fds[0];
            write_ = fds[1];
        }
    }
    ~ProgressPipe() {
        CloseWriteEnd();
        if (read_ >= 0) ::close(read_);
    }
    ProgressPipe(const ProgressPipe&) = delete;
    ProgressPipe& operator=(const ProgressPipe&) = delete;
    bool valid() const { return read_ >= 0; }
    int readEnd() const { return read_; }
    int writeEnd() const { return write_; }
    // Once the child runs, the child holds the only write end: its end is the channel's end.
    void CloseWriteEnd() {
        if (write_ >= 0) ::close(write_);
        write_ = -1;
    }

private:
    int read_ = -1, write_ = -1;
};

}  // namespace

bool RunAndWait(const QString& programPath, const QStringList& arguments, QWidget* owner, RunListener* listener) {
    ProgressPipe channel;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Without a pipe the child gets no descriptor and the bar stays busy throughout.
    if (channel.valid()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kProgressFdVariable, QString::number(channel.writeEnd()));
        process.setProcessEnvironment(environment);
        const int writeEnd = channel.writeEnd();
        // In the child, between fork and exec: the write end stays open across exec.
        process.setChildProcessModifier([writeEnd] { ::fcntl(writeEnd, F_SETFD, 0); });
    }
    process.start(programPath, arguments);
    const bool started = process.waitForStarted(10000);
    // Closed in the parent once the child holds its copy, so a read returns 0 when the child and
    // any process inheriting the end are gone; also closed when the start fails.
    channel.CloseWriteEnd();
    // A program that does not start within ten seconds gets Ended(false, false, error) and
    // Closing, and no window is shown.
    if (!started) {
        if (listener != nullptr) {
            listener->Ended(false, false, process.errorString());
            listener->Closing();
        }
        return false;
    }

    TRunWindow window(owner != nullptr ? owner->window() : QApplication::activeWindow());
    auto* layout = new QVBoxLayout(&window);
    auto* current = new QLabel("Update-Prüfung …", &window);
    current->setObjectName("CurrentFile");
    auto* progress = new QProgressBar(&window);
    progress->setObjectName("Progress");
    progress->setRange(0, 0);  // busy until the program has counted the documents
    auto* output = new QPlainTextEdit(&window);
    output->setObjectName("Output");
    output->setReadOnly(true);
    layout->addWidget(current);
    layout->addWidget(progress);
    layout->addWidget(output);
    window.resize(640, 360);

    int total = 0;
    int done = 0;
    // "total" turns the busy bar into 0..total, at least 1, because a range of 0..0 would make it
    // busy again. "found" sets the count before it rises, so the bar trails one document until the
    // end: with total 3, three events set 0, 1, 2, and the final step below sets 3. Events beyond
    // total no longer move it.
    auto onProgress = [&](const QJsonObject& event) {
        if (event.contains("total")) {
            total = event.value("total").toInt();
            progress->setRange(0, std::max(total, 1));
            progress->setValue(0);
            progress->setFormat(QString("%v von %1 Belegen").arg(total));
        } else if (event.contains("found")) {
            if (done < total) progress->setValue(done);
            ++done;
            current->setText(event.value("found").toString());
        }
    };
    QByteArray progressPending;
    std::unique_ptr<QSocketNotifier> progressNotifier;
    if (channel.valid()) {
        progressNotifier = std::make_unique<QSocketNotifier>(channel.readEnd(), QSocketNotifier::Read);
        QObject::connect(progressNotifier.get(), &QSocketNotifier::activated, &window, [&] {
            char buffer[4096];
            const ssize_t n = ::read(channel.readEnd(), buffer, sizeof buffer);
            if (n <= 0) {
                // End of file, or an error other than EINTR, turns the notifier off so it does not
                // fire again and again; after EINTR it stays on for the next try.
                if (n == 0 || errno != EINTR) progressNotifier->setEnabled(false);
                return;
            }
            progressPending.append(buffer, n);
            int nl;
            // Lines are gathered across reads; a line that is not a JSON object is dropped.
            while ((nl = progressPending.indexOf('\n')) >= 0) {
                const QJsonDocument line = QJsonDocument::fromJson(progressPending.left(nl));
                progressPending.remove(0, nl + 1);
                if (line.isObject()) onProgress(line.object());
            }
        });
    }
    QString pending;
    QObject::connect(&process, &QProcess::readyRead, &window, [&] {
        pending += QString::fromUtf8(process.readAll());
        int nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            // Carriage returns are stripped, so CRLF output shows as plain lines.
            const QString line = pending.left(nl).remove('\r');
            pending.remove(0, nl + 1);
            const QStringList explained = listener != nullptr ? listener->Line(line) : QStringList();
            for (const QString& e : explained) output->appendPlainText(e);
            output->appendPlainText(line);
        }
    });
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    window.show();
    // A program that has already ended skips the loop, which would otherwise wait for a finished
    // signal.
    if (process.state() != QProcess::NotRunning) loop.exec();
    process.waitForFinished(-1);
    // From here the window can be closed and Escape works again.
    window.running = false;
    // Without a listener, the last partial line is not shown and the label, bar and title keep
    // their running state until the window closes.
    if (listener != nullptr) {
        if (!pending.isEmpty()) {
            for (const QString& e : listener->Line(pending)) output->appendPlainText(e);
            output->appendPlainText(pending);
        }
        // Only a crash counts as abnormal; the exit code is not passed on here.
        const bool normally = process.exitStatus() == QProcess::NormalExit;
        for (const QString& e : listener->Ended(true, normally, process.errorString())) output->appendPlainText(e);
        progress->setValue(std::min(done, total));
        current->setText("Upload beendet");
        window.setWindowTitle("Upload beendet");
        // The closing message comes up in the middle of the screen: the
        // lines move above it, where they stay readable.
        if (QScreen* screen = window.screen()) {
            const QRect area = screen->availableGeometry();
            // With an available area from 0 to 1000 and a frame 360 high, the top becomes max(0,
            // 500 − 360 − 120) = 20; x stays as it was.
            window.move(window.x(),
                        area.top() + std::max(0, area.height() / 2 - window.frameGeometry().height() - 120));
        }
        // Called with the window still shown and its final texts in place, before it closes.
        listener->Closing();
    }
    window.close();
    // True whenever the program started, whatever its exit status.
    return true;
}

}  // namespace qdx::gui
