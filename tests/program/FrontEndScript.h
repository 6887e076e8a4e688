// A player's road through the front-end screens as SDL mouse events: a list
// of steps, each waiting for a named loop to be current, then moving onto a
// named component of the front-end displays (a button, or a selection
// list's cap as "List>RightCap") and pressing and releasing the left button
// there. Checks and pictures run in a step's own callback.
#pragma once

#include <SDL.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "PresentedFrame.h"
#include "hud/PopupDisplays.h"
#include "platform/PlatGfx.h"
#include "platform/PlatTime.h"
#include "program/LoopMode.h"
#include "program/Program.h"
#include "shell/ShellLoopBase.h"
#include "support/ReferencePicture.h"
#include "support/SettledCapture.h"
#include "support/SdlEvents.h"
#include "ui/DisplayInterface.h"
#include "ui/StandardScrollList.h"

namespace frontend {

struct Step {
    std::string loop;             // the loop that must be current
    std::string target;           // clicked; empty: only the callback runs
    std::function<void()> check;  // run once, before the click
    int waitFrames = 8;           // frames of the loop (or since the step before) first
};

// A component of a shown front-end display by name (its own display first).
inline StandardComponent* FindFrontEndNamed(const char* name) {
    std::string whole(name), part;
    if (const size_t cut = whole.find('>'); cut != std::string::npos) {
        part = whole.substr(cut + 1);
        whole.resize(cut);
    }
    for (DisplayInterface* d : GetAllDisplays()) {
        if (!d || d->GetLoadState() != 2) continue;
        StandardComponent* c = d->FindChild(whole.c_str(), nullptr);
        // A pop-up's buttons are its members, not its children.
        if (auto* popup = dynamic_cast<PopupDisplay*>(d); !c && popup) c = popup->FindMember(whole.c_str());
        if (!c) continue;
        if (part.empty()) return c;
        auto* list = dynamic_cast<StandardScrollList*>(c);
        if (!list) return nullptr;
        if (part == "RightCap") return list->GetRightCap();
        if (part == "LeftCap") return list->GetLeftCap();
        return nullptr;
    }
    return nullptr;
}

// As above; a name found nowhere as it stands is read as a path,
// "Parent/Child": a child inside the component that "Parent" names (names
// such as a map's "sol/..." stay whole).
inline StandardComponent* FindFrontEnd(const char* name) {
    if (StandardComponent* c = FindFrontEndNamed(name)) return c;
    const std::string whole(name);
    const size_t cut = whole.rfind('/');
    if (cut == std::string::npos) return nullptr;
    StandardComponent* parent = FindFrontEnd(whole.substr(0, cut).c_str());
    return parent ? parent->FindChild(whole.substr(cut + 1).c_str(), nullptr) : nullptr;
}

inline int BackBufferWidth() { return int(plat::gfx::GetDeviceSettings().pp.backBufferWidth); }
inline int BackBufferHeight() { return int(plat::gfx::GetDeviceSettings().pp.backBufferHeight); }

// What the current front-end screen presents.
inline refpicture::Picture CaptureScreen() {
    auto* loop = dynamic_cast<ShellLoopBase*>(LoopModeGetCurrent());
    const int w = BackBufferWidth(), h = BackBufferHeight();
    if (!loop || !plat::gfx::GetD3DDevice()) return {w, h, {}};
    return CapturePresented(w, h, [loop] {
        g_Program.ResetUnseenDrawn();
        loop->Draw(0.0f);
    });
}

// What the current front-end screen presents once its textures have loaded
// and two captures agree.
inline refpicture::Picture CaptureSettledScreen() {
    return CaptureUntilSettled(
        [] { return CaptureScreen(); },
        [](const refpicture::Picture& a, const refpicture::Picture& b) { return a.pixels == b.pixels; }, 40,
        100);
}

struct Script {
    uint32_t windowId = 0;
    std::vector<Step> steps;
    size_t at = 0;
    int frames = 0, loopFrames = 0, clickFrame = -1;
    std::string lastLoop;
    std::vector<std::string> loops;
    std::vector<std::string> missing;  // targets not found
    int giveUp = 4000;
    // The window found (and focused) again: a new back-buffer size may
    // remake the window under the offscreen driver.
    std::function<uint32_t()> findWindow;
    int width = 0, height = 0;
    bool Done() const { return at >= steps.size(); }

    void Frame() {
        ++frames;
        const LoopMode* current = LoopModeGetCurrent();
        const std::string name = current && current->GetName() ? current->GetName() : "";
        if (name != lastLoop) {
            lastLoop = name;
            loopFrames = 0;
            loops.push_back(name);
        }
        ++loopFrames;
        if ((BackBufferWidth() != width || BackBufferHeight() != height) && findWindow) {
            width = BackBufferWidth();
            height = BackBufferHeight();
            if (const uint32_t id = findWindow()) windowId = id;
        }
        if (frames > giveUp) g_Program.RequestClose();
        if (Done()) return;
        Step& s = steps[at];
        if (clickFrame < 0) {
            if (name != s.loop || loopFrames < s.waitFrames) return;
            if (s.check) s.check();
            if (s.target.empty()) {
                ++at;
                loopFrames = 0;
                return;
            }
            clickFrame = 0;
        }
        // A click that changed screens is done.
        if (name != s.loop) {
            clickFrame = -1;
            ++at;
            return;
        }
        StandardComponent* c = FindFrontEnd(s.target.c_str());
        if (!c) {
            missing.push_back(s.target);
            clickFrame = -1;
            ++at;
            return;
        }
        const Rect2f r = c->GetScreenRect();
        const int x = int((r.x + r.width * 0.5f) * float(BackBufferWidth()) / 1024.0f);
        const int y = int((r.y + r.height * 0.5f) * float(BackBufferHeight()) / 768.0f);
        if (clickFrame == 0) PushMotion(windowId, x, y);
        if (clickFrame == 3) PushMouseButton(windowId, SDL_BUTTON_LEFT, true, x, y);
        if (clickFrame == 6) PushMouseButton(windowId, SDL_BUTTON_LEFT, false, x, y);
        if (++clickFrame > 9) {
            clickFrame = -1;
            ++at;
            // The next step waits its frames afresh.
            loopFrames = 0;
        }
    }
};

inline Script*& Current() {
    static Script* s = nullptr;
    return s;
}

inline void OnStep(const char* step, void*) {
    // The shell's frames and, once a game runs, its interface updates.
    if ((std::strcmp(step, "ShellFrame") != 0 && std::strcmp(step, "InterfaceUpdate") != 0) || !Current())
        return;
    Current()->Frame();
    plat::Sleep(1);
}

// Runs the program until it closes with the script driving the front end.
inline void Run(Script& script) {
    Current() = &script;
    Program::SetStepHook(&OnStep, nullptr);
    g_Program.Run();
    Program::SetStepHook(nullptr, nullptr);
    // A last click that ended the run (Quit) counts as done.
    if (script.clickFrame >= 0 && script.at + 1 == script.steps.size()) ++script.at;
    Current() = nullptr;
}

}  // namespace frontend
