// A modal file chooser drawn in-game with Dear ImGui over the graphics
// device's window: its own loop, like a message box (pump, draw on the
// cleared back buffer, present) until the player confirms or cancels. It
// shows the title, the filters as a choice, the folder's files that match
// the filter (without regard to case), its subfolders and "..", and a name
// field. Open takes only an existing file; save asks before it replaces a
// file and refuses a read-only one. The working directory never changes.
//
// Headless (the offscreen driver, or no video): nobody can answer, so the
// answer hook gives the answer, or the dialog fails at once. A test can force
// the drawn dialog under the offscreen driver and drive it with pushed SDL
// events; the frame hook shows it each drawn frame.
//
// Threads: the thread that owns the graphics device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct FileDialogFilter {
    const char* label;    // "Maps (*.SOL)"
    const char* pattern;  // "*.sol"
};

enum FileDialogFlags : uint32_t {
    FILEDIALOG_PATH_MUST_EXIST = 1,
    FILEDIALOG_NO_CHANGE_DIR = 2,  // always so here
    FILEDIALOG_HIDE_READONLY = 4,  // no read-only check box (there is none here)
    FILEDIALOG_NO_READONLY_RETURN = 8,
    FILEDIALOG_OVERWRITE_PROMPT = 16,
};

struct FileDialogRequest {
    bool save = false;
    const char* title = "";
    const FileDialogFilter* filters = nullptr;
    int filterCount = 0;
    const char* folder = "";            // where it opens (the working folder when missing)
    const char* defaultExtension = "";  // added to a name typed without one
    uint32_t flags = 0;
};

// Extended error codes (0: the player cancelled).
enum FileDialogError : uint32_t {
    FILEDIALOG_ERROR_NONE = 0,
    FILEDIALOG_ERROR_INVALID_NAME = 0x3002,  // the answer names no acceptable file
    FILEDIALOG_ERROR_BUFFER_TOO_SMALL = 0x3003,
    FILEDIALOG_ERROR_NOT_SHOWN = 0xFFFF,  // no window, no device, or nobody to answer
};

// buffer holds the starting file name (shown in the name field) and, when
// the player confirmed, receives the chosen path (the folder, "/", the name).
// True when confirmed; otherwise buffer is untouched and *error (when given)
// tells a failure from a cancel.
bool ShowFileDialog(const FileDialogRequest& request, char* buffer, int size, uint32_t* error = nullptr);

// The headless answer: the name (relative to the folder, as if typed) and
// true to confirm, false to cancel. A confirmed save replaces a file.
using FileDialogAnswerHook = bool (*)(const FileDialogRequest& request, std::string& name, void* context);
void SetFileDialogAnswerHook(FileDialogAnswerHook hook, void* context);
// Draws the dialog under the offscreen driver too (tests).
void SetFileDialogForceDrawn(bool on);

// What one drawn frame showed, after it was presented.
struct FileDialogFrame {
    int frame = 0;                                 // 0, 1, ...
    int left = 0, top = 0, right = 0, bottom = 0;  // the dialog's rectangle in the back buffer
    std::string folder;
    std::vector<std::string> entries;  // "..", folders with a trailing '/', then the files
    std::string name;                  // the name field
    int filter = 0;
    bool confirmShown = false;  // asking before a file is replaced
    std::string notice;         // a refusal ("File not found", read-only)
};
using FileDialogFrameHook = void (*)(const FileDialogFrame& frame, void* context);
void SetFileDialogFrameHook(FileDialogFrameHook hook, void* context);

// Test input, queued as SDL events the way the keyboard delivers them to the
// game window. False without video.
enum class DialogKey { Enter, Escape, Tab };
bool PushDialogText(const char* text);
bool PushDialogKey(DialogKey key, bool down);

// The folder's entries as the dialog lists them (sorted without regard to
// case): "..", the subfolders with a trailing '/', then the files that match
// pattern without regard to case. Hidden entries (a leading '.') are left out.
std::vector<std::string> ListFileDialogFolder(const char* folder, const char* pattern);

}  // namespace plat
