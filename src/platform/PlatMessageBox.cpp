/*
 * Copies the caller's text and labels into fixed buffers, then either logs the box and answers
 * with the default button, or hands it to SDL and waits. SDL sees button indexes, and the caller's
 * ids are looked up only on return.
 */
#include "platform/PlatMessageBox.h"

#include <SDL.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "platform/PlatSystem.h"

namespace plat {

namespace {

// Fixed buffers: a fatal box may be shown when the heap is spent.
constexpr size_t kTextMax = 8192;
// Counts bytes with the terminator, so a label keeps at most 63.
constexpr size_t kLabelMax = 64;

// Copies until the text ends or size - 1 bytes are written, then terminates; size must be at least
// 1. Null text gives an empty string. Dropped characters take no room: "&Yes" becomes "Yes", and
// '\r' goes only when '\n' follows.
void CopyWithout(char* out, size_t size, const char* text, bool mnemonics, bool carriageReturns) {
    size_t n = 0;
    for (const char* p = text ? text : ""; *p && n + 1 < size; ++p) {
        if (mnemonics && *p == '&') continue;
        if (carriageReturns && p[0] == '\r' && p[1] == '\n') continue;
        out[n++] = *p;
    }
    out[n] = 0;
}

}  // namespace

bool MessageBoxHasDisplay() {
    const char* driver = getenv("SDL_VIDEODRIVER");
    if (driver && (strcasecmp(driver, "offscreen") == 0 || strcasecmp(driver, "dummy") == 0)) return false;
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 && x11[0]) || (wayland && wayland[0]);
}

int ShowMessageBox(const char* title, const char* text, const MessageBoxButton* buttons, int count) {
    if (!buttons || count <= 0 || count > kMaxMessageBoxButtons) return -1;
    // The first button marked as default wins; with none marked, button 0 answers.
    int defaultIndex = 0;
    for (int i = 0; i < count; ++i)
        if (buttons[i].isDefault) {
            defaultIndex = i;
            break;
        }
    static char body[kTextMax];
    CopyWithout(body, sizeof(body), text, false, true);
    char labels[kMaxMessageBoxButtons][kLabelMax];
    for (int i = 0; i < count; ++i) CopyWithout(labels[i], kLabelMax, buttons[i].text, true, false);
    const char* caption = title ? title : "";

    if (!MessageBoxHasDisplay()) {
        OutputDebugString("[MessageBox] ");
        OutputDebugString(caption);
        OutputDebugString("\n");
        OutputDebugString(body);
        OutputDebugString("\n[buttons:");
        for (int i = 0; i < count; ++i) {
            OutputDebugString(" ");
            OutputDebugString(labels[i]);
        }
        OutputDebugString("; answered: ");
        OutputDebugString(labels[defaultIndex]);
        OutputDebugString("]\n");
        return buttons[defaultIndex].id;
    }

    SDL_MessageBoxButtonData data[kMaxMessageBoxButtons];
    for (int i = 0; i < count; ++i) {
        data[i].flags = i == defaultIndex ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
        // The index, not the caller's id, so a caller may use any id, even a negative one, without
        // it being mistaken for a closed window.
        data[i].buttonid = i;
        // Points into labels, which must outlive the loop below.
        data[i].text = labels[i];
    }
    SDL_MessageBoxData box = {};
    box.flags = SDL_MESSAGEBOX_ERROR;
    box.window = nullptr;
    box.title = caption;
    box.message = body;
    box.numbuttons = count;
    box.buttons = data;
    box.colorScheme = nullptr;
    // Closing the window answers nothing; the box comes back until a button
    // is pressed.
    for (;;) {
        // Reset on each round, so an answer counts only if this showing set it.
        int pressed = -1;
        if (SDL_ShowMessageBox(&box, &pressed) != 0) {
            OutputDebugString("[MessageBox] can't show: ");
            OutputDebugString(SDL_GetError());
            OutputDebugString("\n");
            OutputDebugString(caption);
            OutputDebugString("\n");
            OutputDebugString(body);
            OutputDebugString("\n");
            return -1;
        }
        // A closed window leaves an index outside the range, and the loop shows the box again.
        if (pressed >= 0 && pressed < count) return buttons[pressed].id;
    }
}

}  // namespace plat
