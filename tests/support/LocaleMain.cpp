// The test programs' main: the locale from the environment first, as the
// programs take it at start-up, then the tests.
#include "Locale.h"

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char** argv) {
    // Listing the tests (CTest's discovery at build time) runs none of them.
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    if (!listing) qdxtest::UseTheEnvironmentsLocale();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
