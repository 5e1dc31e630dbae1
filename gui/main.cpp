// QDXAPIClient: the windowed front end.
#include "Data.h"
#include "FocusStyle.h"
#include "SingleInstance.h"
#include "Std.h"
#include "Translations.h"
#include "f_APIClientShow.h"
#include "f_Main_APIClient.h"
#include "zDialogs.h"

#include <QApplication>
#include <QIcon>

#include <memory>

int main(int argc, char** argv) {
    qdx::IgnoreFileSizeSignal();
    qdx::InitStartupValues();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Ordana-Upload");
    QApplication::setOrganizationName("Ordana");
    QApplication::setDesktopFileName("ordana-upload");
    QApplication::setWindowIcon(QIcon(":/images/ordana-upload.png"));
    qdx::gui::InstallGermanTranslations();
    qdx::gui::InitGuiResources();
    qdx::gui::InstallFocusStyle();
    // A second start of this installation raises the running window.
    qdx::gui::TSingleInstance instance(QString::fromStdString(qdx::AppDir().string()));
    if (instance.OtherRunning()) return 0;
    int rc = 0;
    try {
        qdx::TDaten daten;
        qdx::gui::TfAPIClientShow preview;
        qdx::gui::TfMain_APIClient main(daten, &preview);
        // The preview keeps its own window flags, so it stays a separate window while owned by
        // main.
        preview.setParent(&main, preview.windowFlags());
        QObject::connect(&instance, &qdx::gui::TSingleInstance::RaiseRequested, &main, [&main, &preview] {
            qdx::gui::RaiseWindow(preview.isVisible() ? static_cast<QWidget*>(&preview) : &main);
        });
        main.show();
        rc = QApplication::exec();
        // Main is destroyed before preview (reverse declaration order). Left as main's child, the
        // stack-allocated preview would be deleted a second time.
        preview.setParent(nullptr);
    } catch (const std::exception& e) {
        qdx::gui::ShowStandardError(e);
        rc = 1;
    }
    return rc;
}
