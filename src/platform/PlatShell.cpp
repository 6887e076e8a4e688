#include "platform/PlatShell.h"

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

namespace {

// Only async-signal-safe calls run between fork and exec.
[[noreturn]] void ReportAndExit(int writeFd, int error) {
    ssize_t ignored = ::write(writeFd, &error, sizeof(error));
    (void)ignored;
    ::_exit(127);
}

}  // namespace

bool OpenLink(const char* link, int* errorCode) {
    int error = 0;
    if (!errorCode) errorCode = &error;
    *errorCode = 0;
    if (!link || !link[0] || link[0] == '-') {
        *errorCode = EINVAL;
        return false;
    }

    // The launcher reports a failed exec through this pipe; a successful exec
    // closes it (close-on-exec), so the parent reads end of file.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *errorCode = errno;
        return false;
    }

    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(link), nullptr};

    const pid_t child = ::fork();
    if (child < 0) {
        *errorCode = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0) {
        // The intermediate child forks the launcher and exits at once, so the
        // launcher is re-parented and never becomes our zombie.
        ::close(fds[0]);
        const pid_t launcher = ::fork();
        if (launcher < 0) ReportAndExit(fds[1], errno);
        if (launcher > 0) ::_exit(0);
        ::setsid();
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            if (devNull != STDIN_FILENO) ::close(devNull);
        }
        ::execvp(program, argv);
        ReportAndExit(fds[1], errno);
    }

    ::close(fds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int childError = 0;
    ssize_t got;
    do {
        got = ::read(fds[0], &childError, sizeof(childError));
    } while (got < 0 && errno == EINTR);
    ::close(fds[0]);
    if (got == static_cast<ssize_t>(sizeof(childError))) {
        *errorCode = childError ? childError : ECHILD;
        return false;
    }
    return true;
}

}  // namespace plat
