// One running program per installation and user: a second start hands over
// to the running one, which raises its window.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace qdx::gui {

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // `key`: names the installation (its folder), with the user.
    explicit TSingleInstance(const QString& key, QObject* parent = nullptr);
    // True when another program of this installation and user runs; it has
    // been asked to raise its window.
    bool OtherRunning() const { return otherRunning_; }
    QString serverName() const { return name_; }

signals:
    // A second start asked for the window.
    void RaiseRequested();

private:
    QString name_;
    QLocalServer* server_ = nullptr;
    bool otherRunning_ = false;
};

// Brings `window` to the front, restored from the taskbar if need be.
void RaiseWindow(QWidget* window);

}  // namespace qdx::gui
