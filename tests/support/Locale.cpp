/*
 * Sets the process's C and C++ locales, once from the environment at start-up or for one scope in
 * a test, and lists the locales that number tests run under. UseTheEnvironmentsLocale ends the
 * process with code 1 when a locale cannot be set. ScopedLocale only records a test failure, and
 * its destructor puts back both locales it saved.
 */
#include "Locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <stdexcept>

namespace qdxtest {

void UseTheEnvironmentsLocale() {
    const char* named = std::getenv("LC_ALL");
    // An empty LC_ALL counts as unset. The name serves only the error messages, since
    // std::locale("") reads the environment itself.
    if (named == nullptr || *named == '\0') named = std::getenv("LANG");
    const std::string wanted = named != nullptr ? named : "";
    try {
        std::locale::global(std::locale(""));
    } catch (const std::runtime_error&) {
        std::fprintf(stderr,
                     "The locale \"%s\" is not installed; scripts/install-deps.sh generates de_DE.UTF-8 and "
                     "fr_FR.UTF-8.\n",
                     wanted.c_str());
        std::exit(1);
    }
    if (std::setlocale(LC_ALL, "") == nullptr) {
        std::fprintf(stderr, "The locale \"%s\" cannot be set.\n", wanted.c_str());
        std::exit(1);
    }
}

const std::vector<std::string>& NumberLocales() {
    static const std::vector<std::string> locales = {"de_DE.UTF-8", "fr_FR.UTF-8", "C"};
    return locales;
}

ScopedLocale::ScopedLocale(const std::string& name) {
    const char* current = std::setlocale(LC_ALL, nullptr);
    previousC_ = current != nullptr ? current : "C";
    previousCxx_ = std::locale().name();
    try {
        std::locale::global(std::locale(name));
    } catch (const std::runtime_error&) {
        // ADD_FAILURE lets the test go on, so the destructor still restores the saved locales.
        ADD_FAILURE() << "The locale " << name << " is not installed; scripts/install-deps.sh generates it";
    }
    if (std::setlocale(LC_ALL, name.c_str()) == nullptr) ADD_FAILURE() << "The locale " << name << " cannot be set";
}

ScopedLocale::~ScopedLocale() {
    try {
        std::locale::global(std::locale(previousCxx_));
    } catch (const std::runtime_error&) {
        std::locale::global(std::locale::classic());
    }
    std::setlocale(LC_ALL, previousC_.c_str());
}

}  // namespace qdxtest
