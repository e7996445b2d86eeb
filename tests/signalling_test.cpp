// The one way the tests send a signal: never to a process the test did not start.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/support/testsupport.h"

namespace {

TEST(SignalOwnProcess, RefusesEveryProcessTheTestDidNotStart) {
    // Signal 0 only asks whether the process could be signalled: nothing is sent even if the
    // refusal failed.
    for (pid_t pid : {pid_t{-1}, pid_t{0}, getpid(), getppid(), pid_t{1}}) {
        bool sent = true;
        EXPECT_NONFATAL_FAILURE(sent = SignalOwnProcess(pid, 0), "refused to signal");
        EXPECT_FALSE(sent) << pid;
    }
}

TEST(SignalOwnProcess, ReachesAChildAndItsChildren) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The grandchild tells its pid, then both wait to be killed.
        pid_t grandchild = fork();
        if (grandchild == 0) {
            pid_t self = getpid();
            (void)!write(ready[1], &self, sizeof self);
        }
        for (;;) pause();
    }
    pid_t grandchild = -1;
    ASSERT_EQ(read(ready[0], &grandchild, sizeof grandchild),
              static_cast<ssize_t>(sizeof grandchild));
    close(ready[0]);
    close(ready[1]);
    EXPECT_TRUE(SignalOwnProcess(grandchild, SIGKILL));
    EXPECT_TRUE(SignalOwnProcess(child, SIGKILL));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Once reaped there is nothing to signal, and nothing is reported.
    EXPECT_FALSE(SignalOwnProcess(child, SIGKILL));
}

}  // namespace
