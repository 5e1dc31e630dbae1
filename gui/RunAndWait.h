// Starts a program with an argument list (never through a shell) and waits
// for its end, showing its output live in a modal window.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QCloseEvent;
class QKeyEvent;

namespace qdx::gui {

// Starts the program with `arguments` and waits for its end. While it runs, a
// window that blocks the whole application shows its output, the file it is
// working on and a progress bar (documents done of those the program counted
// at its start, told through the progress channel of ProgressChannel.h); it
// cannot be closed until the program has ended. `owner` is the window it
// stands over (default: the active window). False at once when the program
// cannot be started.
bool RunAndWait(const QString& programPath, const QStringList& arguments, QWidget* owner = nullptr);
// The same with `parameters` split like a command line.
bool RunAndWait(const QString& programPath, const QString& parameters, int showCommand, QWidget* owner = nullptr);

// The progress window: Esc, the close box and other close requests are
// refused while the program runs.
class TRunWindow : public QDialog {
    Q_OBJECT
public:
    explicit TRunWindow(QWidget* owner);
    bool running = true;
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace qdx::gui
