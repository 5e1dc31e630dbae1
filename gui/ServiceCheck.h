// The service checks of the start (key probe, then update check), run on a
// thread of their own so that the window keeps answering meanwhile.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <thread>

namespace qdx {
class TDaten;
}

namespace qdx::gui {

struct ServiceCheckResult {
    enum class Key { Accepted, Rejected, Unreachable, Cancelled };
    enum class Version { Current, Newer, Unreachable, Cancelled };
    Key key = Key::Cancelled;
    Version version = Version::Cancelled;
    QString reason;  // why the service could not be reached (German)
};

// Owns the thread. While it runs, the TDaten's key and HTTP client belong to
// it: the window changes neither until Finished. Destroying it cancels the
// checks and waits for the thread.
class TServiceCheck : public QObject {
    Q_OBJECT
public:
    explicit TServiceCheck(TDaten& daten, QObject* parent = nullptr);
    ~TServiceCheck() override;

    // Probes the key (unless `probeKey` is false: then Key::Rejected, as for
    // the key "NaN"), then asks for the version, unless the service was out
    // of reach. Finished comes on the thread of this object.
    void Start(bool probeKey = true);
    // The request in progress ends within a moment; Finished follows with
    // what was not yet known marked Cancelled.
    void Cancel();
    bool running() const { return running_; }

signals:
    void Finished(qdx::gui::ServiceCheckResult result);

private:
    void Join();
    TDaten& daten_;
    std::atomic<bool> cancel_{false};
    std::thread thread_;
    bool running_ = false;
};

}  // namespace qdx::gui

Q_DECLARE_METATYPE(qdx::gui::ServiceCheckResult)
