#include "support/temp_files.h"

#include <gtest/gtest.h>

// Every test program runs with a HOME of its own, so no test reads or writes the settings
// of the person running the tests; tests that build windows make a fresh one per case.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const PmxTest::TempHome home;
    return RUN_ALL_TESTS();
}
