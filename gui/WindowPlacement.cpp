/*
 * Keeps window geometry and splitter state in the application's QSettings under keys built as
 * Fenster/<name>/Geometrie and Fenster/<name>/Teiler. Each Save writes the value that the matching
 * Restore with the same name reads, and a Restore that finds nothing usable leaves the widget
 * unchanged.
 */
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QWidget>

namespace qdx::gui {

namespace {

QString Key(const QString& name, const char* what) { return "Fenster/" + name + "/" + what; }

}  // namespace

void RestorePlacement(QWidget* window, const QString& name) {
    const QSettings settings;
    const QRect stored = settings.value(Key(name, "Geometrie")).toRect();
    // An absent key reads as a null QRect, which is not valid, so on a first run the window keeps
    // its own size and place.
    if (!stored.isValid()) return;
    // A screen that is gone (a laptop without its second monitor): the window stays where it is.
    bool onScreen = false;
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(stored)) onScreen = true;
    }
    if (!onScreen) return;
    // Never smaller than the window's minimum size: a stored 300x200 with a minimum of 400x150
    // gives 400x200.
    window->resize(stored.size().expandedTo(window->minimumSize()));
    window->move(stored.topLeft());
}

void SavePlacement(const QWidget* window, const QString& name) {
    QSettings settings;
    settings.setValue(Key(name, "Geometrie"), QRect(window->pos(), window->size()));
}

void RestoreSplitter(QSplitter* splitter, const QString& name) {
    const QSettings settings;
    const QByteArray state = settings.value(Key(name, "Teiler")).toByteArray();
    if (!state.isEmpty()) splitter->restoreState(state);
}

void SaveSplitter(const QSplitter* splitter, const QString& name) {
    QSettings settings;
    settings.setValue(Key(name, "Teiler"), splitter->saveState());
}

}  // namespace qdx::gui
