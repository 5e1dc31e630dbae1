/*
 * Keeps one program per key and user by means of a named local socket. The constructor first tries
 * to connect to that socket; if a server answers, it sends "raise" and records that another
 * instance runs. Otherwise this instance becomes the server and emits RaiseRequested once for each
 * connection it receives.
 */
#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#include <unistd.h>

namespace qdx::gui {

TSingleInstance::TSingleInstance(const QString& key, QObject* parent) : QObject(parent) {
    // The name joins the user id with the first 16 hex digits of the key's SHA-256, so each key
    // and user get a socket of their own.
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    name_ = QString("ordana-upload-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
    {
        QLocalSocket probe;
        probe.connectToServer(name_);
        if (probe.waitForConnected(500)) {
            probe.write("raise\n");
            probe.waitForBytesWritten(500);
            probe.disconnectFromServer();
            otherRunning_ = true;
            return;
        }
    }
    // Nobody answers: a socket left by a program that ended without cleaning up goes.
    QLocalServer::removeServer(name_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(name_);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            emit RaiseRequested();
        }
    });
}

void RaiseWindow(QWidget* window) {
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace qdx::gui
