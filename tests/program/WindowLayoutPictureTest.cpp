// The battle's window and its layout as a player sees them: the program
// opened with "-windowed -res W H" on an X desktop larger than the window
// (a private Xvfb server, 1280 x 1024; the offscreen driver where none can
// be made) opens its window at W x H, centred and wholly on the desktop;
// the interface's 1024 x 768 layout is scaled to the back buffer, so every
// command button is drawn whole inside the window at its layout place times
// the scale, and its label is drawn on its plate. A desktop smaller than the
// window gets a window that fits it, the layout scaled to that.
//
// Each button is found in the picture by drawing the frame three times: as
// it is, with the button's label empty (what differs is the label), and with
// the button hidden (what differs then is the plate).
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "PresentedFrame.h"
#include "ProgramProcessFixture.h"
#include "command/OverView.h"
#include "command/UIMode.h"
#include "object/Entity.h"
#include "platform/PlatGfx.h"
#include "platform/PlatWindow.h"
#include "program/Program.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/RtsConfig.h"
#include "support/ReferencePicture.h"
#include "support/XvfbDesktop.h"
#include "ui/StandardButton.h"
#include "ui/StandardContainer.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

constexpr int kFrame = 20;
const char* const kButtons[] = {"WaypointButton", "StopButton", "AutopilotButton"};

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // inclusive pixel bounds
    bool Empty() const { return x1 < x0; }
    void Add(int x, int y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
};

// The pixels of b that differ from a by more than 24 in a channel, within
// the area (all of it by default). What moves by itself between two draws
// (a planet's turn) lies outside a button's area.
Box Differing(const refpicture::Picture& a, const refpicture::Picture& b,
              Box area = Box{0, 0, 1 << 30, 1 << 30}) {
    Box box;
    for (int y = std::max(0, area.y0); y < a.height && y <= area.y1; ++y)
        for (int x = std::max(0, area.x0); x < a.width && x <= area.x1; ++x) {
            const uint32_t p = a.At(x, y), q = b.At(x, y);
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) > 24) {
                    box.Add(x, y);
                    break;
                }
        }
    return box;
}

struct ButtonSeen {
    std::string name;
    Rect2f layout;  // the layout's units
    Rect2f pixels;  // where the interface puts it on the back buffer
    Box plate, label;
};

struct LayoutScript {
    int width = 0, height = 0, frames = 0;
    bool done = false;
    refpicture::Picture picture;
    std::vector<ButtonSeen> buttons;
    int windowX = 0, windowY = 0, windowW = 0, windowH = 0;
};
LayoutScript* s_layout = nullptr;

// The game window, found by its title.
SDL_Window* GameWindow() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    if (!engine) return nullptr;
    const char* title = plat::GetWindowTitle(engine->GetWindowHandle());
    for (uint32_t id = 1; id < 64 && title; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id))
            if (std::strcmp(SDL_GetWindowTitle(w), title) == 0) return w;
    return nullptr;
}

refpicture::Picture Draw(int width, int height) { return CaptureWorldFrame(width, height); }

// Called twice a frame; the second call, after the cameras moved, draws.
void StageTheLayout() {
    if (!s_layout || s_layout->done) return;
    LayoutScript& s = *s_layout;
    if (++s.frames < 2 * kFrame) return;
    OverViewImp* screen = GetMainOverview();
    UIMode* root = screen ? screen->GetRootMode() : nullptr;
    if (!root || !GetMainCamera()) return;
    FRAMERATE_DISPLAY = 0;
    if (SDL_Window* w = GameWindow()) {
        SDL_GetWindowPosition(w, &s.windowX, &s.windowY);
        SDL_GetWindowSize(w, &s.windowW, &s.windowH);
    }
    // A window nobody sees (the offscreen driver) has drawn little so far:
    // textures still load. The frame is drawn until its bottom, where the
    // buttons are, holds still.
    s.picture = Draw(s.width, s.height);
    for (int i = 0; i < 30; ++i) {
        refpicture::Picture again = Draw(s.width, s.height);
        const bool still = Differing(s.picture, again, Box{0, s.height * 3 / 4, s.width, s.height}).Empty();
        s.picture = std::move(again);
        if (still) break;
    }
    for (const char* name : kButtons) {
        auto* button = dynamic_cast<StandardButton*>(root->FindChild(name, nullptr));
        if (!button) continue;
        ButtonSeen seen;
        seen.name = name;
        seen.layout = button->GetScreenRect();
        seen.pixels = ToViewportRect(seen.layout);
        const std::string label = button->GetLabel();
        button->SetLabel("");
        const refpicture::Picture unlabelled = Draw(s.width, s.height);
        button->SetVisible(false);
        const refpicture::Picture hidden = Draw(s.width, s.height);
        button->SetVisible(true);
        button->SetLabel(label.c_str());
        // Around the button, 24 pixels wide.
        const Box around{int(seen.pixels.x) - 24, int(seen.pixels.y) - 24,
                         int(seen.pixels.x + seen.pixels.width) + 24,
                         int(seen.pixels.y + seen.pixels.height) + 24};
        seen.label = Differing(s.picture, unlabelled, around);
        seen.plate = Differing(unlabelled, hidden, around);
        s.buttons.push_back(seen);
    }
    if (const char* dir = std::getenv("PALISADE_PICTURE_DIR"))
        std::ofstream(
            std::string(dir) + "/layout_" + std::to_string(s.width) + "x" + std::to_string(s.height) + ".tga",
            std::ios::binary)
            << refpicture::EncodeTga(s.picture);
    s.done = true;
    g_Program.RequestClose();
}

class WindowLayoutPicture : public StarterProgramFixture {
protected:
    virtual int DesktopWidth() const { return 1280; }
    virtual int DesktopHeight() const { return 1024; }
    void BeforeOpen() override {
        StarterProgramFixture::BeforeOpen();
        if (!m_desktop.Start(DesktopWidth(), DesktopHeight()))
            std::printf("[ NOTE     ] no X desktop (%s): the offscreen driver\n",
                        m_desktop.Refusal().c_str());
    }
    void AfterClose() override {
        StarterProgramFixture::AfterClose();
        m_desktop.Stop();
    }

    // The window of width x height; the layout scaled to it, every button
    // whole inside it with its label on its plate.
    void RunAndCheck(int width, int height) {
        ASSERT_EQ(plat::gfx::GetDeviceSettings().pp.backBufferWidth, uint32_t(width));
        ASSERT_EQ(plat::gfx::GetDeviceSettings().pp.backBufferHeight, uint32_t(height));
        LayoutScript script;
        script.width = width;
        script.height = height;
        s_layout = &script;
        g_Program.SetFrameHook(&StageTheLayout);
        g_Program.Run();
        g_Program.SetFrameHook(nullptr);
        s_layout = nullptr;
        ASSERT_TRUE(script.done) << "frame " << kFrame << " was never drawn";

        EXPECT_EQ(script.windowW, width);
        EXPECT_EQ(script.windowH, height);
        if (m_desktop.Running()) {
            // Centred for its own size, wholly on the desktop (no window
            // manager draws a frame on this server).
            EXPECT_EQ(script.windowX, (DesktopWidth() - width) / 2);
            EXPECT_EQ(script.windowY, (DesktopHeight() - height) / 2);
            EXPECT_GE(script.windowX, 0);
            EXPECT_GE(script.windowY, 0);
            EXPECT_LE(script.windowX + script.windowW, DesktopWidth());
            EXPECT_LE(script.windowY + script.windowH, DesktopHeight());
        }

        ASSERT_EQ(script.buttons.size(), 3u) << "the three command buttons of controls.xml";
        const float sx = float(width) / 1024.0f, sy = float(height) / 768.0f;
        for (const ButtonSeen& b : script.buttons) {
            SCOPED_TRACE(b.name);
            // The same layout, scaled.
            EXPECT_NEAR(b.pixels.x, b.layout.x * sx, 0.01f);
            EXPECT_NEAR(b.pixels.y, b.layout.y * sy, 0.01f);
            EXPECT_NEAR(b.pixels.width, b.layout.width * sx, 0.01f);
            EXPECT_NEAR(b.pixels.height, b.layout.height * sy, 0.01f);
            // Whole inside the window.
            EXPECT_GE(b.pixels.x, 0.0f);
            EXPECT_GE(b.pixels.y, 0.0f);
            EXPECT_LE(b.pixels.x + b.pixels.width, float(width));
            EXPECT_LE(b.pixels.y + b.pixels.height, float(height));
            // The plate drawn where the layout puts it, whole.
            ASSERT_FALSE(b.plate.Empty()) << "no plate drawn";
            EXPECT_NEAR(b.plate.x0, b.pixels.x, 1.5f);
            EXPECT_NEAR(b.plate.y0, b.pixels.y, 1.5f);
            EXPECT_NEAR(b.plate.x1 + 1, b.pixels.x + b.pixels.width, 1.5f);
            EXPECT_NEAR(b.plate.y1 + 1, b.pixels.y + b.pixels.height, 1.5f);
            // The label on the plate.
            ASSERT_FALSE(b.label.Empty()) << "no label drawn";
            EXPECT_GE(b.label.x0, b.plate.x0);
            EXPECT_GE(b.label.y0, b.plate.y0);
            EXPECT_LE(b.label.x1, b.plate.x1);
            EXPECT_LE(b.label.y1, b.plate.y1);
        }
    }

    XvfbDesktop m_desktop;
};

class WindowLayoutPicture800x600 : public WindowLayoutPicture {
protected:
    const char* CommandLine() const override {
        return "sol/kld_mp04_test_map.ias -windowed -res 800 600 -quitafterframe:200";
    }
};

class WindowLayoutPicture1024x768 : public WindowLayoutPicture {
protected:
    const char* CommandLine() const override {
        return "sol/kld_mp04_test_map.ias -windowed -res 1024 768 -quitafterframe:200";
    }
};

// A 1024 x 768 window asked for on an 800 x 600 desktop.
class WindowLayoutPictureSmallDesktop : public WindowLayoutPicture1024x768 {
protected:
    int DesktopWidth() const override { return 800; }
    int DesktopHeight() const override { return 600; }
};

TEST_F(WindowLayoutPicture800x600, TheWindowIsCentredAndEveryButtonIsWholeWithItsLabelOnIt) {
    RunAndCheck(800, 600);
}

TEST_F(WindowLayoutPicture1024x768, TheWindowIsCentredAndEveryButtonIsWholeWithItsLabelOnIt) {
    RunAndCheck(1024, 768);
}

TEST_F(WindowLayoutPictureSmallDesktop, TheWindowShrinksToTheDesktopAndTheLayoutWithIt) {
    if (!m_desktop.Running()) GTEST_SKIP() << "no X desktop: " << m_desktop.Refusal();
    RunAndCheck(800, 600);
}

}  // namespace
