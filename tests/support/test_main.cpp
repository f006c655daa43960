#include "support/temp_files.h"

#include "platform/worker_threads.h"
#include "toolkit/image_file.h"

#include <gtest/gtest.h>

#include <chrono>

// Every test program runs with a HOME of its own, so no test reads or writes the settings
// of the person running the tests; tests that build windows make a fresh one per case.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const PmxTest::TempHome home;
    const int result = RUN_ALL_TESTS();
    // A reading or a worker's thread a test left behind must not outlive the static objects its
    // thread uses.
    Pmx::stopEveryReading(std::chrono::seconds(5));
    Pmx::awaitWorkerThreads(std::chrono::minutes(5));
    return result;
}
