// What an upload run did, read from the console program's own lines (what
// it prints and logs), and the closing message that says so.
#pragma once

#include <QString>
#include <QStringList>

namespace qdx::gui {

struct UploadOutcome {
    enum class Kind {
        AllSent,  // every document found was acknowledged
        NothingFound,  // the folder held no document
        SomeNotSent,  // n of m acknowledged, reasons for the others
        KeyRejected,  // the service did not know the API key
        FolderUnreadable,  // the folder is missing or cannot be read
        AnotherUpload,  // the folder is locked by another run
        Unreachable,  // the service could not be reached
        NewerVersion,  // the update check offers a newer version
        NotStarted,  // the console program could not be started
        Crashed,  // the console program ended without finishing its run
    };
    Kind kind = Kind::NothingFound;
    int found = 0;
    int sent = 0;
    QStringList notSent;  // "name: reason" for every document not acknowledged
    QStringList notDeleted;  // "name: reason" for acknowledged documents left in the folder
    QString detail;  // the console's sentence or the reason for the whole run
};

// Reads the console's lines as they come.
class TUploadReport {
public:
    // One line of output; returns the German lines to show after it (the
    // verdict on the previous document once the next one begins).
    QStringList Add(const QString& line);
    // The program has ended (`finishedNormally`: it ran to its end). Returns
    // the verdict on the last document.
    QStringList End(bool finishedNormally);
    // The program could not be started.
    void NotStarted(const QString& reason);
    const UploadOutcome& outcome() const { return outcome_; }

private:
    QStringList CloseDocument();
    UploadOutcome outcome_;
    bool inDocument_ = false;
    QString name_;  // as the "gefunden: " line shows it
    QStringList block_;  // the lines since
    bool keyRejected_ = false;
    bool ended_ = false;
    int runKind_ = -1;  // a Kind the whole run ended with, once a line said so
};

// The closing message. `host`: the service's; `documentsLeft`: PDF or XML
// files are still in the folder.
QString ClosingText(const UploadOutcome& outcome, const QString& folder, const QString& host, bool documentsLeft);
// Whether the closing message reports a failure (shown as an error).
bool ClosingIsFailure(const UploadOutcome& outcome);

}  // namespace qdx::gui
