// How the program ends on a signal to end it.

#include "viewer/program_end.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(EndingSignal, TheFirstEndsTheProgramAtOnceWhenItCannotReachTheLoop)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No descriptor is left for the one the loop would be woken through.
        const rlimit none{3, 3};
        setrlimit(RLIMIT_NOFILE, &none);
        Pmx::endOnTerminationSignals();
        raise(SIGTERM);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the signal was swallowed";
}
