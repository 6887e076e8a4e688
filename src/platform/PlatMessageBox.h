// A blocking message box with up to four buttons over SDL_ShowMessageBox.
// Without a display (SDL_VIDEODRIVER offscreen or dummy, or neither DISPLAY
// nor WAYLAND_DISPLAY set) the box is written to standard error and answers
// with its default button at once, so headless runs never block.
#pragma once

namespace plat {

struct MessageBoxButton {
    int id;            // returned when the button is pressed
    const char* text;  // '&' mnemonic markers are dropped
    bool isDefault;    // Return key; the headless answer
};

constexpr int kMaxMessageBoxButtons = 4;

// True when a box can be put on screen.
bool MessageBoxHasDisplay();

// Shows the box until one of its buttons is pressed (closing the window does
// not answer it). Returns the pressed button's id, or -1 when the box can't
// be shown or the arguments are bad. Line ends "\r\n" are shown as "\n".
int ShowMessageBox(const char* title, const char* text, const MessageBoxButton* buttons, int count);

}  // namespace plat
