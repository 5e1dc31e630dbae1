// QDXAPIClient: the windowed front end.
#include "Data.h"
#include "Std.h"
#include "f_APIClientShow.h"
#include "Translations.h"
#include "f_Main_APIClient.h"
#include "zDialogs.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv) {
    qdx::IgnoreFileSizeSignal();
    qdx::InitStartupValues();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Ordana-Upload");
    qdx::gui::InstallGermanTranslations();
    qdx::gui::InitGuiResources();
    int rc = 0;
    try {
        qdx::TDaten daten;
        qdx::gui::TfAPIClientShow preview;
        qdx::gui::TfMain_APIClient main(daten, &preview);
        preview.setParent(&main, preview.windowFlags());
        main.show();
        rc = QApplication::exec();
        preview.setParent(nullptr);
    } catch (const std::exception& e) {
        qdx::gui::ShowStandardError(e);
        rc = 1;
    }
    return rc;
}
