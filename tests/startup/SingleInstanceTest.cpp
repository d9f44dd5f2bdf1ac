/*
 * Checks that a SingleInstance reports another copy while one with the same name and folder lives,
 * in this process or a forked child, and stops once the holder is destroyed or killed.
 */
#include "startup/SingleInstance.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kassa;
namespace fs = std::filesystem;

TEST(SingleInstance, SecondCopyIsRefusedAndAKilledCopyDoesNotBlock)
{
    const fs::path dir = fs::temp_directory_path() / ("kassa-marker-" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        SingleInstance first("marker", dir);
        EXPECT_FALSE(first.otherCopyRunning());
        SingleInstance second("marker", dir);
        EXPECT_TRUE(second.otherCopyRunning());
    }
    EXPECT_FALSE(SingleInstance("marker", dir).otherCopyRunning()) << "released at the end";

    // The pipe makes the parent wait until the child has taken its instance; without it, the
    // parent's check could run first.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SingleInstance held("marker", dir);
        const char c = held.otherCopyRunning() ? 'n' : 'y';
        (void)!write(ready[1], &c, 1);
        // The child holds on until killed, so no destructor runs: the release must come from the
        // process ending.
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    EXPECT_TRUE(SingleInstance("marker", dir).otherCopyRunning());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(SingleInstance("marker", dir).otherCopyRunning());
    close(ready[0]);
    close(ready[1]);
    fs::remove_all(dir);
}
