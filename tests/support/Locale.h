// The locale a test process runs under. CTest starts every test with LC_ALL
// set (German by default, some tests also under C and French); the process
// takes it over as the programs do at start-up, for the C library and for the
// C++ streams. A locale the environment names but the system lacks is a
// failure, never a reason to skip: a test that ran under "C" instead would
// hide exactly the faults it is there to find.
#pragma once

#include <string>
#include <vector>

namespace qdxtest {

// Sets the C and C++ locale from the environment; on a missing locale prints
// why and ends the process with exit code 1.
void UseTheEnvironmentsLocale();

// The locales under which a number must read and print the same: a decimal
// point ("C"), a decimal comma with a point for thousands (German) and with a
// narrow no-break space for thousands (French).
const std::vector<std::string>& NumberLocales();

// Switches this process's C and C++ locale for the lifetime of the object
// (fails the test when the locale is missing) and restores the one before.
class ScopedLocale {
public:
    explicit ScopedLocale(const std::string& name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    std::string previousC_;
    std::string previousCxx_;
};

}  // namespace qdxtest
