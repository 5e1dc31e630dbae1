/*
 * Runs the start-up key probe and then the version check on a worker thread, and hands the
 * combined result back through a queued call on this object's thread. RunChecks turns each check's
 * outcome or exception into the ServiceCheckResult enums and reads the shared cancel flag after
 * each step, so that whatever is not yet known when a cancel arrives stays Cancelled. Start
 * launches the thread and Cancel sets the flag. The queued lambda joins the thread and clears
 * running_ before it emits Finished, so a slot may call Start again.
 */
#include "ServiceCheck.h"

#include "Data.h"
#include "SafeText.h"

#include <QMetaObject>

namespace qdx::gui {

namespace {

// The reason of a failed request, "abgebrochen" for a cancelled one.
QString ReasonOf(const std::exception& e) {
    if (const auto* http = dynamic_cast<const EHttpClientError*>(&e))
        return QString::fromStdString(ShownText(http->cause()));
    return QString::fromStdString(ShownText(e.what()));
}

ServiceCheckResult RunChecks(TDaten& daten, const std::atomic<bool>& cancel, bool probeKey) {
    ServiceCheckResult r;
    // The flag is lent to TDaten only for this run; Reset clears it on every way out, including
    // the early return from the catch block.
    daten.SetCancelFlag(&cancel);
    struct Reset {
        TDaten& d;
        ~Reset() { d.SetCancelFlag(nullptr); }
    } reset{daten};
    try {
        // With probeKey false, CheckApiKey is never called and the key counts as Rejected, but the
        // version check still runs.
        const bool accepted = probeKey && daten.CheckApiKey();
        r.key = accepted ? ServiceCheckResult::Key::Accepted : ServiceCheckResult::Key::Rejected;
    } catch (const std::exception& e) {
        r.key = cancel ? ServiceCheckResult::Key::Cancelled : ServiceCheckResult::Key::Unreachable;
        r.reason = ReasonOf(e);
        // Out of reach for the probe: the update check would wait as long again.
        r.version = cancel ? ServiceCheckResult::Version::Cancelled : ServiceCheckResult::Version::Unreachable;
        return r;
    }
    if (cancel) return r;
    const VersionCheck version = daten.CheckVersionResult();
    if (cancel) {
        r.version = ServiceCheckResult::Version::Cancelled;
    } else if (version.result == VersionCheck::Result::Current) {
        r.version = ServiceCheckResult::Version::Current;
    } else if (version.result == VersionCheck::Result::Newer) {
        r.version = ServiceCheckResult::Version::Newer;
    } else {
        r.version = ServiceCheckResult::Version::Unreachable;
        r.reason = QString::fromStdString(ShownText(version.reason));
    }
    return r;
}

}  // namespace

TServiceCheck::TServiceCheck(TDaten& daten, QObject* parent) : QObject(parent), daten_(daten) {
    qRegisterMetaType<ServiceCheckResult>();
}

TServiceCheck::~TServiceCheck() {
    cancel_ = true;
    Join();
}

void TServiceCheck::Join() {
    if (thread_.joinable()) thread_.join();
}

void TServiceCheck::Start(bool probeKey) {
    if (running_) return;
    // A thread that has ended but was not yet joined is joined here, since assigning a new
    // std::thread over a joinable one calls std::terminate.
    Join();
    cancel_ = false;
    running_ = true;
    thread_ = std::thread([this, probeKey] {
        const ServiceCheckResult result = RunChecks(daten_, cancel_, probeKey);
        // Delivered on this object's thread; dropped when it is gone (its
        // destructor waits for this thread, so `this` is still valid here).
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                Join();
                running_ = false;
                emit Finished(result);
            },
            Qt::QueuedConnection);
    });
}

void TServiceCheck::Cancel() { cancel_ = true; }

}  // namespace qdx::gui
