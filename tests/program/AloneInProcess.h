// A test that needs a process of its own (the sound library reads its output
// driver once per process): among other tests it runs itself again alone,
// in a child process marked by an environment variable, and reports the
// child's exit status.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// True when the current test should hand its work to a child process: other
// tests run in this process and the marker is not set.
inline bool ShouldRunAlone(const char* marker) {
    return std::getenv(marker) == nullptr && ::testing::UnitTest::GetInstance()->test_to_run_count() > 1;
}

// The current test's exit status in a process of its own.
inline int RunCurrentTestAlone(const char* marker) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const pid_t child = fork();
    if (child == 0) {
        setenv(marker, "1", 1);
        execl("/proc/self/exe", "test_program", filter.c_str(), "--gtest_brief=1",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
