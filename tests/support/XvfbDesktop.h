// A private X server for a test that wants the program on a real desktop of
// a chosen size: Xvfb started on a display number of its own choosing (it
// writes the number to a pipe), DISPLAY pointed at it and SDL's video set
// to come up on it; stopped, and the environment and video put back, when
// the object goes. Nothing is started when Xvfb is missing, under the
// sanitizers (the X and GL libraries keep allocations to the end, which the
// leak check cannot tell from ours) or when PALISADE_NO_XVFB is set: the
// test then runs on the offscreen driver and says so.
#pragma once

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/PlatWindow.h"

#if defined(__SANITIZE_ADDRESS__)
#define PALISADE_XVFB_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PALISADE_XVFB_SANITIZED 1
#endif
#endif

class XvfbDesktop {
public:
    XvfbDesktop() = default;
    XvfbDesktop(const XvfbDesktop&) = delete;
    XvfbDesktop& operator=(const XvfbDesktop&) = delete;
    ~XvfbDesktop() { Stop(); }

    // Why no server was started; empty once one runs.
    const std::string& Refusal() const { return m_refusal; }
    bool Running() const { return m_pid > 0; }

    bool Start(int width, int height) {
#ifdef PALISADE_XVFB_SANITIZED
        m_refusal = "a sanitizer build";
        return false;
#endif
        if (std::getenv("PALISADE_NO_XVFB")) {
            m_refusal = "PALISADE_NO_XVFB is set";
            return false;
        }
        if (access("/usr/bin/Xvfb", X_OK) != 0) {
            m_refusal = "no /usr/bin/Xvfb";
            return false;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            m_refusal = "no pipe";
            return false;
        }
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const std::string fd = std::to_string(fds[1]);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                  "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            m_refusal = "no fork";
            return false;
        }
        m_pid = pid;
        std::string number;
        for (int waited = 0; waited < 100 && (number.empty() || number.back() != '\n'); ++waited) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c[16];
            const ssize_t n = read(fds[0], c, sizeof c);
            if (n <= 0) break;
            number.append(c, size_t(n));
        }
        close(fds[0]);
        if (number.empty() || number.back() != '\n') {
            Stop();
            m_refusal = "Xvfb did not start";
            return false;
        }
        number.pop_back();
        Remember("DISPLAY", m_display, m_hadDisplay);
        Remember("SDL_VIDEODRIVER", m_driver, m_hadDriver);
        setenv("DISPLAY", (":" + number).c_str(), 1);
        unsetenv("SDL_VIDEODRIVER");
        // A video already up (on the offscreen driver, by an earlier test of
        // this process) comes up again on the new display.
        plat::VideoShutdown();
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        m_refusal.clear();
        return true;
    }

    void Stop() {
        if (m_pid <= 0) return;
        plat::VideoShutdown();
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        Restore("DISPLAY", m_display, m_hadDisplay);
        Restore("SDL_VIDEODRIVER", m_driver, m_hadDriver);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, std::getenv("SDL_VIDEODRIVER"));
    }

private:
    static void Remember(const char* name, std::string& value, bool& had) {
        const char* v = std::getenv(name);
        had = v != nullptr;
        value = v ? v : "";
    }
    static void Restore(const char* name, const std::string& value, bool had) {
        if (had)
            setenv(name, value.c_str(), 1);
        else
            unsetenv(name);
    }

    pid_t m_pid = -1;
    std::string m_refusal = "not started";
    std::string m_display, m_driver;
    bool m_hadDisplay = false, m_hadDriver = false;
};
