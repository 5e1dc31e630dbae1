// Writes the settings file of an application folder, for scripts that set up
// an installation (the demo, benchmarks) without the windowed program.
//
//   qdx-settings --app-dir DIR [--bkey TEXT] [--bezeichnung TEXT] [--folder DIR]
//                [--host HOST[:PORT]] [--ca-file FILE] [--timeout SECONDS] [--ruhezeit SECONDS]
//   qdx-settings --stored-form TEXT     prints TEXT in the stored form of keys

#include "Data.h"

#include <iostream>
#include <map>

int main(int argc, char** argv) {
    std::map<std::string, std::string> opts;
    for (int i = 1; i + 1 < argc; i += 2) opts[argv[i]] = argv[i + 1];
    if (argc % 2 == 0 || opts.empty()) {
        std::cerr << "usage: qdx-settings --app-dir DIR [--bkey T] [--bezeichnung T] [--folder D] [--host H] "
                     "[--ca-file F] [--timeout S] [--ruhezeit S] | --stored-form TEXT\n";
        return 2;
    }
    try {
        if (opts.count("--stored-form")) {
            std::cout << qdx::EncodeStoredKey(opts["--stored-form"]) << "\n";
            return 0;
        }
        const std::filesystem::path appDir = opts.at("--app-dir");
        std::filesystem::create_directories(appDir);
        const auto file = appDir / qdx::kSettingsFileName;
        qdx::TDaten daten(appDir);
        if (opts.count("--bkey")) daten.BetriebsKey = opts["--bkey"];
        if (opts.count("--bezeichnung")) daten.Bezeichnung = opts["--bezeichnung"];
        if (opts.count("--folder")) daten.PfadAusINI = opts["--folder"];
        daten.WriteINI(file);

        qdx::IniFile ini = qdx::IniFile::Load(file);
        const std::pair<const char*, const char*> service[] = {
            {"--host", "Host"}, {"--ca-file", "CAFile"}, {"--timeout", "Timeout"}, {"--ruhezeit", "Ruhezeit"}};
        for (const auto& [option, key] : service) {
            if (opts.count(option)) ini.WriteString(qdx::kServiceSection, key, opts[option]);
        }
        ini.Save(file);
    } catch (const std::exception& e) {
        std::cerr << qdx::ErrorLine(e) << "\n";
        return 1;
    }
    return 0;
}
