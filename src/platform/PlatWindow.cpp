/*
 * Keeps the process's SDL windows behind handles and lets one copy at a time hold the instance
 * lock. Open windows are listed in s_windows in creation order; the searches walk that list, and
 * DestroyWindow takes a window off it before freeing it. For the instance check,
 * OtherInstanceRunning tries a file lock: the winner opens a unix socket beside it, while a loser
 * connects there and sends a raise request. The winner must call PollInstanceRequests regularly to
 * answer, and ReleaseInstanceLock at the end to give up both.
 */
#include "platform/PlatWindow.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/PlatFiles.h"
#include "platform/PlatSettings.h"
#include "platform/PlatTime.h"

namespace plat {

// Owns its SDL window and background surface; DestroyWindow frees both along with the struct. A
// null background paints as black.
struct Window {
    SDL_Window* sdl = nullptr;
    SDL_Surface* background = nullptr;
    WindowProc proc = nullptr;
    bool opengl = false;  // drawn by the graphics device, never painted here
    std::string className;
    std::string title;
};

namespace {

enum class VideoState { Unknown, Up, Unavailable };
// Unknown means not tried yet. A failed start is remembered as Unavailable, so it is not repeated
// until VideoShutdown resets it.
VideoState s_video = VideoState::Unknown;
std::vector<Window*> s_windows;

// A splash bitmap is small; anything far larger is not ours.
constexpr int64_t kMaxBitmapBytes = 32 * 1024 * 1024;

SDL_Surface* LoadBitmap(const char* path) {
    if (!path || !path[0]) return nullptr;
    FileStream file;
    if (!file.Open(ResolvePath(path).c_str(), "rb")) return nullptr;
    const int64_t size = file.GetSize();
    // The upper bound also keeps the size within the int that SDL_RWFromConstMem takes.
    if (size <= 0 || size > kMaxBitmapBytes) return nullptr;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (file.Read(bytes.data(), bytes.size()) != bytes.size()) return nullptr;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!rw) return nullptr;
    // The 1 makes SDL close rw, even when decoding fails. The surface has its own pixels, so bytes
    // may go when this returns.
    return SDL_LoadBMP_RW(rw, 1);
}

}  // namespace

bool VideoAvailable() {
    if (s_video == VideoState::Unknown) {
        // Termination signals are ours (PlatMessages), not SDL's.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // No display and no driver named: run headless on the offscreen driver.
        if (!std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        // SDL reads the hints while it starts, so they have to be set before this call.
        s_video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 ? VideoState::Up : VideoState::Unavailable;
    }
    return s_video == VideoState::Up;
}

// Each DestroyWindow shortens the list, which ends the loop, and the windows must go before the
// video subsystem does. Video can be started again afterwards through VideoAvailable.
void VideoShutdown() {
    while (!s_windows.empty()) DestroyWindow(s_windows.back());
    if (s_video == VideoState::Up) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    s_video = VideoState::Unknown;
}

WindowHandle CreatePopupWindow(const char* className, const char* title, int width, int height,
                               const char* bitmapPath) {
    if (width <= 0 || height <= 0 || !VideoAvailable()) return nullptr;
    int x = SDL_WINDOWPOS_CENTERED;
    int y = SDL_WINDOWPOS_CENTERED;
    SDL_Rect area;
    // A usable area of 1920x1040 at (0, 40) puts a 640x480 window at (640, 320). If the area can't
    // be read, SDL does the centring.
    if (SDL_GetDisplayUsableBounds(0, &area) == 0) {
        x = area.x + (area.w - width) / 2;
        y = area.y + (area.h - height) / 2;
    }
    SDL_Window* sdl =
        SDL_CreateWindow(title ? title : "", x, y, width, height, SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
    if (!sdl) return nullptr;
    Window* window = new Window;
    window->sdl = sdl;
    window->className = className ? className : "";
    window->title = title ? title : "";
    window->background = LoadBitmap(bitmapPath);
    s_windows.push_back(window);
    PaintWindow(window);
    return window;
}

// The graphics device's window (PlatGfx.cpp): resizable, made for OpenGL,
// and hidden until the device's settings give it its size and place.
WindowHandle CreateGameWindow(const char* title, int width, int height) {
    if (width <= 0 || height <= 0 || !VideoAvailable()) return nullptr;
    SDL_Window* sdl = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!sdl) return nullptr;
    Window* window = new Window;
    window->sdl = sdl;
    window->opengl = true;
    window->className = "PalisadeGame";
    window->title = title ? title : "";
    s_windows.push_back(window);
    return window;
}

// The list is checked before the handle is followed, so a destroyed window gives null.
SDL_Window* SdlWindowOf(WindowHandle window) { return IsWindow(window) ? window->sdl : nullptr; }

// The offscreen driver makes a window's GL surface once, at the size the
// window is created with, and a later size change leaves it so: a window of
// the new size takes its place behind the same handle, the context made
// current on it. False (the old window kept) when that fails.
bool RemakeGameWindow(WindowHandle window, int width, int height, SDL_GLContext context) {
    if (!IsWindow(window) || !window->opengl || width <= 0 || height <= 0) return false;
    SDL_Window* old = window->sdl;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    SDL_GetWindowPosition(old, &x, &y);
    SDL_Window* sdl =
        SDL_CreateWindow(SDL_GetWindowTitle(old), x, y, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!sdl) return false;
    // The old window is destroyed only after the context is current on the new one; on failure the
    // context goes back to the old window.
    if (context && SDL_GL_MakeCurrent(sdl, context) != 0) {
        SDL_DestroyWindow(sdl);
        SDL_GL_MakeCurrent(old, context);
        return false;
    }
    // Only the SDL window inside changes, so handles, the window procedure and the titles stay
    // valid. The SDL window id does change, and WindowFromSdlId finds the new one.
    window->sdl = sdl;
    SDL_DestroyWindow(old);
    return true;
}

void DestroyWindow(WindowHandle window) {
    // The handle is compared before it is followed, so null or an already destroyed window does
    // nothing.
    for (size_t i = 0; i < s_windows.size(); ++i) {
        if (s_windows[i] != window) continue;
        s_windows.erase(s_windows.begin() + static_cast<std::ptrdiff_t>(i));
        if (window->background) SDL_FreeSurface(window->background);
        SDL_DestroyWindow(window->sdl);
        delete window;
        return;
    }
}

bool IsWindow(WindowHandle window) {
    for (Window* w : s_windows)
        if (w == window) return true;
    return false;
}

// Returns the oldest match; with both arguments null that is the first open window.
WindowHandle FindWindow(const char* className, const char* title) {
    for (Window* w : s_windows) {
        if (className && w->className != className) continue;
        if (title && w->title != title) continue;
        return w;
    }
    return nullptr;
}

// Checks for null only, so the handle must still be open. The text belongs to the Window and ends
// with it.
const char* GetWindowTitle(WindowHandle window) { return window ? window->title.c_str() : ""; }
const char* GetWindowClassName(WindowHandle window) { return window ? window->className.c_str() : ""; }

void SetWindowProc(WindowHandle window, WindowProc proc) {
    if (window) window->proc = proc;
}

WindowProc GetWindowProc(WindowHandle window) { return window ? window->proc : nullptr; }

void PaintWindow(WindowHandle window) {
    // SDL does not allow a window surface to be combined with OpenGL on one window.
    if (!window || window->opengl) return;
    // Fetched for each paint, because a resize makes the earlier surface invalid. SDL owns it, so
    // it is not freed here.
    SDL_Surface* target = SDL_GetWindowSurface(window->sdl);
    if (!target) return;
    SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    if (SDL_Surface* bg = window->background) {
        // Tiled from the top left, as a pattern brush fills.
        for (int y = 0; y < target->h; y += bg->h) {
            // A 256x256 bitmap on an 800x600 window is drawn at x 0, 256, 512, 768 and y 0, 256,
            // 512: twelve copies, the outer ones clipped by SDL.
            for (int x = 0; x < target->w; x += bg->w) {
                // Made anew for each tile, as SDL_BlitSurface writes the clipped rectangle back
                // into it.
                SDL_Rect to{x, y, bg->w, bg->h};
                SDL_BlitSurface(bg, nullptr, target, &to);
            }
        }
    }
    SDL_UpdateWindowSurface(window->sdl);
}

void RestoreWindow(WindowHandle window) {
    if (!window) return;
    SDL_RestoreWindow(window->sdl);
    SDL_ShowWindow(window->sdl);
    SDL_RaiseWindow(window->sdl);
    PaintWindow(window);
}

bool IsForegroundWindow(WindowHandle window) {
    return window && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool SetForegroundWindow(WindowHandle window) {
    if (!window) return false;
    SDL_RaiseWindow(window->sdl);
    return true;
}

WindowHandle WindowFromSdlId(uint32_t id) {
    for (Window* w : s_windows)
        if (SDL_GetWindowID(w->sdl) == id) return w;
    return nullptr;
}

WindowHandle GetFirstWindow() { return s_windows.empty() ? nullptr : s_windows.front(); }
int GetWindowCount() { return static_cast<int>(s_windows.size()); }

// ---------------------------------------------------------------------------
// Single instance

namespace {

constexpr char kLockName[] = "palisade.lock";
constexpr char kSocketName[] = "palisade.sock";
constexpr char kRaiseRequest[] = "raise\n";

int s_lockFd = -1;
int s_listenFd = -1;
bool s_lockTried = false;
std::string s_socketPath;
std::string s_raiseTitle;

bool MakeSocketAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // Room is kept for the terminator: sun_path has 108 bytes on Linux, so a path may have up to
    // 107 characters.
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Call only with the lock held. On failure s_listenFd stays -1 and this copy runs on, but later
// copies cannot ask it to raise its window.
void OpenListenSocket() {
    sockaddr_un address;
    if (!MakeSocketAddress(s_socketPath, address)) return;
    // We hold the lock, so a socket file left here belongs to a copy that died.
    ::unlink(s_socketPath.c_str());
    // Non-blocking, so that the accept loop in PollInstanceRequests returns at once when nobody is
    // waiting.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // bind creates the socket file, and this mask limits it to the owner. The mask belongs to the
    // whole process, so it is put back straight after.
    const mode_t old = ::umask(077);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::umask(old);
    if (bound != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return;
    }
    s_listenFd = fd;
}

void AskFirstCopyToRaise() {
    sockaddr_un address;
    if (!MakeSocketAddress(s_socketPath, address)) return;
    // The first copy opens its socket right after taking the lock; give it a
    // moment when we came in between.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Each attempt gets a new socket, since the state of one whose connect failed is not
        // dependable.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            // Sends the six characters without the terminator. MSG_NOSIGNAL keeps a closed far end
            // from raising SIGPIPE.
            const ssize_t sent = ::send(fd, kRaiseRequest, sizeof(kRaiseRequest) - 1, MSG_NOSIGNAL);
            (void)sent;
            ::close(fd);
            return;
        }
        ::close(fd);
        // Twenty attempts of 50 ms bound the wait to about one second.
        Sleep(50);
    }
}

}  // namespace

bool GetInstanceFolder(char* out, int size) {
    if (!out || size <= 0) return false;
    std::string folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative path or a missing directory is passed over in favour of the settings folder,
    // which is created if needed and limited to its owner.
    if (runtime && runtime[0] == '/' && IsDirectory(runtime)) {
        folder = runtime;
    } else {
        if (!GetSettingsFolder(folder) || !MakeDirectories(folder.c_str())) return false;
        ::chmod(folder.c_str(), 0700);
    }
    // The terminator counts too: a folder of 15 characters needs a size of 16.
    if (folder.size() + 1 > static_cast<size_t>(size)) return false;
    std::memcpy(out, folder.c_str(), folder.size() + 1);
    return true;
}

bool OtherInstanceRunning(const char* windowTitle) {
    // Stored before any return, so a later call can change the title even when this copy already
    // holds the lock.
    if (windowTitle) s_raiseTitle = windowTitle;
    if (s_lockFd >= 0) return false;  // the lock is ours
    char folder[4096];
    if (!GetInstanceFolder(folder, sizeof(folder))) return false;
    std::string base(folder);
    if (base.empty() || base.back() != '/') base.push_back('/');
    s_socketPath = base + kSocketName;
    const std::string lockPath = base + kLockName;
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;  // no lock to be had: run unguarded
    // The lock belongs to the open descriptor, and the kernel drops it when the process ends, so a
    // lock file left on disk does not block the next start.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is read before close, which may overwrite it. Errors other than EWOULDBLOCK do not
        // count as another copy running.
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        // The running copy is asked just once. Later calls test the lock again, and one that finds
        // it free takes it and makes this the first copy.
        if (held && !s_lockTried) AskFirstCopyToRaise();
        s_lockTried = true;
        return held;
    }
    s_lockTried = true;
    s_lockFd = fd;
    OpenListenSocket();
    return false;
}

void ReleaseInstanceLock() {
    // The socket file is removed while the lock is still held; the other way round, this could
    // delete the socket of a copy that had just started.
    if (s_listenFd >= 0) {
        ::close(s_listenFd);
        s_listenFd = -1;
        ::unlink(s_socketPath.c_str());
    }
    if (s_lockFd >= 0) {
        ::close(s_lockFd);  // closing drops the lock
        s_lockFd = -1;
    }
    s_lockTried = false;
}

// Takes waiting connections until accept4 fails, normally because none is left, and closes each
// one before onRaise runs.
void PollInstanceRequests(void (*onRaise)(WindowHandle window, void* context), void* context) {
    if (s_listenFd < 0) return;
    for (;;) {
        const int fd = ::accept4(s_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        // Only our own user may ask.
        ucred peer{};
        socklen_t length = sizeof(peer);
        // The kernel supplies these credentials, so the sender cannot choose the uid compared
        // here.
        const bool sameUser =
            ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
        char buffer[16] = {};
        ssize_t got = 0;
        if (sameUser) {
            pollfd p{fd, POLLIN, 0};
            // A client that connects but sends nothing holds up the message pump for at most 100
            // ms. Up to 15 bytes are read, so a longer message shows its length and fails the
            // exact six-byte match below.
            if (::poll(&p, 1, 100) > 0) got = ::recv(fd, buffer, sizeof(buffer) - 1, MSG_DONTWAIT);
        }
        ::close(fd);
        if (got == static_cast<ssize_t>(sizeof(kRaiseRequest) - 1) &&
            std::memcmp(buffer, kRaiseRequest, sizeof(kRaiseRequest) - 1) == 0 && onRaise) {
            onRaise(FindWindow(nullptr, s_raiseTitle.c_str()), context);
        }
    }
}

}  // namespace plat
