// The preview window on a large invoice, driven as a user drives it: the
// file clicked in the list, "Prüfen / Anzeigen" clicked, until the status,
// the summary and the document are shown. Prints the time of each run, the
// CPU time the process spent on it (all threads; close to the time on an
// idle machine) and how long the event loop stood still at most meanwhile
// (a timer that should fire every 10 ms).
//
//   preview-time [--runs N] FILE...
//
// Runs from the test application folder (build/guitest), whose toolkit it
// loads; offscreen unless QT_QPA_PLATFORM says otherwise.
#include "DocumentPane.h"
#include "PlainText.h"
#include "Std.h"
#include "f_APIClientShow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// CPU seconds of the whole process (all threads) so far.
double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Run {
    double seconds = 0;
    double cpu = 0;
    double longestStall = 0;
    QString status;
    int pages = 0;
};

// One check of `name` in the window's folder, until the window is done.
Run CheckOnce(qdx::gui::TfAPIClientShow& preview, const QString& name) {
    preview.FileListBox1->Update();  // a fresh selection, as after a change of folder
    QListWidgetItem* item = preview.FileListBox1->findItems(name, Qt::MatchExactly).value(0);
    QListWidget* list = preview.FileListBox1;
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    QTest::qWait(50);

    QElapsedTimer clock, sinceTick;
    double stall = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        stall = std::max(stall, sinceTick.nsecsElapsed() / 1e9);
        sinceTick.restart();
    });
    const double cpuBefore = CpuSeconds();
    clock.start();
    sinceTick.start();
    ticker.start();
    QTest::mouseClick(preview.bCheck, Qt::LeftButton);
    // Done: the button is disabled for this selection, no busy cursor, a document shown.
    while (!(!preview.bCheck->isEnabled() && QApplication::overrideCursor() == nullptr &&
             !preview.WebBrowser1->currentFile().isEmpty())) {
        if (clock.elapsed() > 120000) break;
        QTest::qWait(5);
    }
    Run r;
    r.seconds = clock.nsecsElapsed() / 1e9;
    r.cpu = CpuSeconds() - cpuBefore;
    stall = std::max(stall, sinceTick.nsecsElapsed() / 1e9);
    ticker.stop();
    r.longestStall = stall;
    r.status = preview.Edit2->text();
    r.pages = preview.WebBrowser1->pageCount();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qdx::InitStartupValues();
    QApplication app(argc, argv);
    int runs = 3;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::max(1, plain::ParseInt<int>(argv[++i]).value_or(1));
        else files.emplace_back(a);
    }
    if (files.empty()) {
        std::fprintf(stderr, "Aufruf: preview-time [--runs N] DATEI...\n");
        return 2;
    }
    qdx::gui::TfAPIClientShow preview;
    preview.resize(1000, 700);
    preview.show();
    if (!QTest::qWaitForWindowExposed(&preview)) return 1;
    std::printf("%-34s %10s %8s %8s %8s %6s  %s\n", "file", "bytes", "seconds", "cpu_s", "stall_s", "pages", "status");
    for (const auto& file : files) {
        const auto folder = std::filesystem::absolute(file).parent_path();
        preview.FileListBox1->ApplyFilePath(QString::fromStdString(folder.string()));
        for (int i = 0; i < runs; ++i) {
            const Run r = CheckOnce(preview, QString::fromStdString(file.filename().string()));
            // Numbers with a decimal point, whatever the locale.
            std::printf("%-34s %10s %8s %8s %8s %6s  %s\n", file.filename().string().c_str(),
                        plain::Digits(std::filesystem::file_size(file)).c_str(), plain::Fixed(r.seconds, 2).c_str(),
                        plain::Fixed(r.cpu, 2).c_str(), plain::Fixed(r.longestStall, 2).c_str(),
                        plain::Digits(r.pages).c_str(), r.status.toStdString().c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}
