/*
 * Turns the console uploader's output, fed in one line at a time, into a verdict per document and
 * an overall UploadOutcome, and phrases the closing message. Add starts a new document block at
 * each "gefunden: " line, closing the previous one first, and collects later lines into that
 * block. It also watches for lines that decide the whole run and keeps only the first one seen.
 * CloseDocument scans a block for an HTTP status, a JSON message, the console's own sentences
 * about the file and error lines. From these it counts the document as sent or records why it was
 * not. End closes the last document and picks the run's Kind, which ClosingText and
 * ClosingIsFailure read.
 */
#include "UploadReport.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace qdx::gui {

namespace {

const QString kFound = "gefunden: ";
const QString kAck = "\"message\":\"ok\"";

// "name: reason" lines, at most `shown` of them, as a list.
QString Listed(const QStringList& items, int shown = 8) {
    QString text;
    for (int i = 0; i < items.size() && i < shown; ++i) text += "\n• " + items[i];
    // Example: 10 items with shown 8 give eight bullet lines followed by "• … und 2 weitere".
    if (items.size() > shown) text += QString("\n• … und %1 weitere").arg(items.size() - shown);
    return text;
}

// Example: sent 3 and found 5 give "3 von 5 Belegen".
QString OfFound(const UploadOutcome& o) { return QString("%1 von %2 Belegen").arg(o.sent).arg(o.found); }

}  // namespace

QStringList TUploadReport::Add(const QString& line) {
    if (line.startsWith(kFound)) {
        QStringList verdict = CloseDocument();
        inDocument_ = true;
        name_ = line.mid(kFound.size());
        block_.clear();
        // found is counted as soon as a document begins, so a document cut off by the program's
        // end still counts toward found.
        ++outcome_.found;
        return verdict;
    }
    // runKind_ -1 means no run-deciding line yet. Once it is set, later matches change neither
    // kind nor detail.
    auto runLevel = [this](UploadOutcome::Kind kind, const QString& detail) {
        if (runKind_ < 0) {
            runKind_ = static_cast<int>(kind);
            outcome_.detail = detail;
        }
    };
    if (line.startsWith("Update verfügbar (")) {
        // mid(18) skips the 18 characters of "Update verfügbar (" and one closing ')' is chopped,
        // so "Update verfügbar (X)" yields "X".
        runLevel(UploadOutcome::Kind::NewerVersion, line.mid(18).chopped(line.endsWith(')') ? 1 : 0));
    } else if (line.startsWith("Update-Prüfung gescheitert: ")) {
        // 28 is the length of "Update-Prüfung gescheitert: ", so only the reason after it is kept.
        runLevel(UploadOutcome::Kind::Unreachable, line.mid(28));
    } else if (line.endsWith("; dieser Lauf endet.") &&
               (line.contains("läuft bereits ein Upload") || line.contains("gesperrt"))) {
        runLevel(UploadOutcome::Kind::AnotherUpload, line);
    } else if (line.startsWith("Das Verzeichnis ") && line.endsWith("; es wird nichts gesendet.")) {
        runLevel(UploadOutcome::Kind::FolderUnreadable, line);
    } else if (line.startsWith("EHttpClientError: ") || line.startsWith("EHttpProtocolError: ")) {
        // The service out of reach stops the scan.
        const int at = line.indexOf(" gescheitert: ");
        // 14 is the length of " gescheitert: ", so only the text after it becomes the detail;
        // without that phrase, the text after the first ": " is used.
        runLevel(UploadOutcome::Kind::Unreachable, at >= 0 ? line.mid(at + 14) : line.mid(line.indexOf(": ") + 2));
    }
    // Run-deciding lines seen inside a document also join its block, where CloseDocument can read
    // them as status or error lines.
    if (inDocument_) block_ << line;
    return {};
}

QStringList TUploadReport::CloseDocument() {
    // With no document open (before the first "gefunden: " line, or when a document was already
    // closed), there is no verdict.
    if (!inDocument_) return {};
    inDocument_ = false;
    const QString name = QFileInfo(name_).fileName();
    // The console's own sentences about a file begin with the full name exactly as the "gefunden:
    // " line gave it, followed by a space.
    const QString prefix = name_ + " ";
    int status = 0;
    QString statusText, serviceMessage, ownSentence, errorLine;
    bool ack = false, partial = false, already = false, keyRejected = false;
    static const QRegularExpression statusLine("^HTTP/\\S+ (\\d{3})\\s*(.*)$");
    static const QRegularExpression errorType("^E[A-Za-z]+: ");
    for (const QString& line : block_) {
        const auto m = statusLine.match(line);
        // Only the first status line and the first JSON object are taken; later ones fall through
        // to the other tests.
        if (m.hasMatch() && status == 0) {
            status = m.captured(1).toInt();
            statusText = m.captured(2);
        } else if (line.startsWith('{') && serviceMessage.isEmpty()) {
            const QJsonDocument json = QJsonDocument::fromJson(line.toUtf8());
            if (json.isObject()) serviceMessage = json.object().value("message").toString();
        } else if (line.startsWith(prefix)) {
            const QString sentence = line.mid(prefix.size());
            if (sentence.startsWith("wurde nur zum Teil gesendet")) partial = true;
            if (sentence.startsWith("ist bereits übertragen")) already = true;
            if (ownSentence.isEmpty()) ownSentence = sentence;
        } else if (errorType.match(line).hasMatch() && errorLine.isEmpty()) {
            const int at = line.indexOf(" gescheitert: ");
            errorLine = at >= 0 ? "Dienst nicht erreichbar: " + line.mid(at + 14) : line.mid(line.indexOf(": ") + 2);
        }
        // The acknowledgement is searched for in every line of the block, not only in the JSON
        // line that was parsed.
        if (line.contains(kAck)) ack = true;
        if (line.contains("access token unknown or missing")) keyRejected = true;
    }
    keyRejected = keyRejected || status == 401;
    // A document counts as sent if it was already transferred, or if it was acknowledged with a
    // 2xx status and no partial-send sentence. For example, an acknowledgement with status 500
    // does not count.
    const bool sent = already || (ack && status >= 200 && status <= 299 && !partial);
    if (sent) {
        ++outcome_.sent;
        // For a sent document that was not already transferred, any sentence of the console's own
        // is taken as the reason the file stayed in the folder.
        if (!ownSentence.isEmpty() && !already) {
            outcome_.notDeleted << name + ": " + ownSentence;
            return {"→ übertragen, aber nicht gelöscht: " + ownSentence};
        }
        return {already ? "→ bereits übertragen" : "→ übertragen und gelöscht"};
    }
    QString reason;
    // Reasons are tried in this order: a rejected key, the console's own sentence, an error line,
    // the HTTP status with the service's message, a missing file, and last, no answer.
    if (keyRejected) {
        keyRejected_ = true;
        reason = "der Dienst hat den API-Key abgelehnt";
    } else if (!ownSentence.isEmpty()) {
        reason = ownSentence;
    } else if (!errorLine.isEmpty()) {
        reason = errorLine;
    } else if (status != 0) {
        reason = QString("der Dienst antwortet mit %1 %2").arg(status).arg(statusText).trimmed();
        if (!serviceMessage.isEmpty()) reason += " („" + serviceMessage + "“)";
    } else if (block_.contains("file not found")) {
        reason = "die Datei war beim Senden nicht mehr vorhanden";
    } else {
        // ended_, set by End, separates a program that stopped before the answer from a document
        // closed while the program still runs.
        reason = ended_ ? "das Upload-Programm endete, bevor der Dienst antwortete" : "keine Antwort des Dienstes";
    }
    outcome_.notSent << name + ": " + reason;
    return {"→ nicht übertragen: " + reason};
}

QStringList TUploadReport::End(bool finishedNormally) {
    ended_ = true;
    // The program broke off during a document and no run-deciding line explains it. The partial
    // lines are dropped, so this document gets the reason that the program ended before the
    // service answered.
    if (!finishedNormally && runKind_ < 0 && inDocument_) {
        // The program ended in the middle of this document.
        block_.clear();
    }
    QStringList verdict = CloseDocument();
    using K = UploadOutcome::Kind;
    // A run-deciding line comes first, then a rejected key on any document, then an abnormal end;
    // only after these do the counts decide. Example: found 4 and sent 4 give AllSent, while found
    // 4 and sent 3 give SomeNotSent.
    if (runKind_ >= 0) outcome_.kind = static_cast<K>(runKind_);
    else if (keyRejected_) outcome_.kind = K::KeyRejected;
    else if (!finishedNormally) outcome_.kind = K::Crashed;
    else if (outcome_.found == 0) outcome_.kind = K::NothingFound;
    else if (outcome_.sent == outcome_.found) outcome_.kind = K::AllSent;
    else outcome_.kind = K::SomeNotSent;
    return verdict;
}

void TUploadReport::NotStarted(const QString& reason) {
    // Clears all counts and lists, so lines added earlier leave no trace in the outcome.
    outcome_ = UploadOutcome{};
    outcome_.kind = UploadOutcome::Kind::NotStarted;
    outcome_.detail = reason;
}

bool ClosingIsFailure(const UploadOutcome& o) {
    using K = UploadOutcome::Kind;
    // Only AllSent and NothingFound count as success; every other Kind, SomeNotSent included, is
    // shown as a failure.
    return !(o.kind == K::AllSent || o.kind == K::NothingFound);
}

QString ClosingText(const UploadOutcome& o, const QString& folder, const QString& host, bool documentsLeft) {
    using K = UploadOutcome::Kind;
    const QString nothing = "\nEs wurde nichts übertragen; die Belege bleiben im Verzeichnis.";
    switch (o.kind) {
        case K::AllSent:
            // documentsLeft tells whether files are in the folder now. After an AllSent run, such
            // files arrived while the run was going on.
            if (!documentsLeft && o.notDeleted.isEmpty()) {
                return "Upload beendet - Belege aus Verzeichnis " + folder + " übertragen und gelöscht";
            }
            if (!o.notDeleted.isEmpty()) {
                return "Upload beendet - " + OfFound(o) + " aus " + folder +
                       " übertragen; nicht alle konnten gelöscht werden:" + Listed(o.notDeleted);
            }
            return "Upload beendet - " + OfFound(o) + " aus " + folder +
                   " übertragen und gelöscht. Inzwischen liegen dort neue Belege; sie werden beim nächsten Upload "
                   "übertragen.";
        case K::NothingFound:
            if (documentsLeft) {
                return "Upload beendet - im Verzeichnis " + folder +
                       " lagen beim Start keine Belege. Inzwischen liegen dort Belege; sie werden beim nächsten Upload "
                       "übertragen.";
            }
            return "Upload beendet - im Verzeichnis " + folder + " lagen keine Belege (PDF oder XML).";
        case K::SomeNotSent:
            return "Es wurden nicht alle Belege aus " + folder + " übertragen: " + OfFound(o) +
                   " übertragen.\nNicht übertragen:" + Listed(o.notSent) +
                   (o.notDeleted.isEmpty() ? QString() : "\nÜbertragen, aber nicht gelöscht:" + Listed(o.notDeleted)) +
                   "\nEinzelheiten im Log.";
        case K::KeyRejected:
            return "Upload gescheitert - der Dienst hat den API-Key abgelehnt; " + OfFound(o) + " aus " + folder +
                   " übertragen.\nBitte geben Sie den Schlüssel erneut ein.";
        case K::FolderUnreadable: return "Upload nicht möglich - " + o.detail;
        case K::AnotherUpload: return "Kein Upload - " + o.detail + nothing;
        case K::Unreachable:
            return "Upload gescheitert - Dienst nicht erreichbar (" + host + "): " + o.detail +
                   (o.found > 0 ? "\n" + OfFound(o) + " übertragen; die übrigen bleiben im Verzeichnis." : nothing);
        case K::NewerVersion:
            return "Kein Upload - es ist eine neuere Version von Ordana-Upload verfügbar (" + o.detail + ")." + nothing;
        case K::NotStarted:
            return "Upload nicht möglich - das Upload-Programm konnte nicht gestartet werden (" + o.detail + ")." +
                   nothing;
        case K::Crashed:
            return "Upload abgebrochen - das Upload-Programm wurde unerwartet beendet; " + OfFound(o) +
                   " übertragen.\nEinzelheiten im Log.";
    }
    return {};
}

}  // namespace qdx::gui
