// The editor menu's grid and guide lines and a drawn editor dialog, in the
// real program opened with "-edit" at 1024 x 768 and 800 x 600, keys pushed
// as SDL events: Control ScrollLock steps the grid through its modes (each
// draws its own lines), Alt ScrollLock shows the guide lines, Control O
// opens "All Map Objects". The grid with the guide lines and the drawn
// dialog are compared with committed pictures.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ProgramProcessFixture.h"
#include "editor/EditMenu.h"
#include "editor/ObjectDialogs.h"
#include "object/Entity.h"
#include "platform/PlatEditorDialog.h"
#include "platform/PlatGfx.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "rules/RtsConfig.h"
#include "rules/Terramap.h"
#include "support/ReferencePicture.h"
#include "support/SdlEvents.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

// Pictures: grid modes 0 to 3, then mode 2 with the guide lines.
constexpr int kGridPictures = 5;

struct Script {
    uint32_t window = 0;
    int width = 0, height = 0;
    int updates = 0;
    int takeIndex = -1;  // the picture the next frame hook takes
    bool taken[kGridPictures] = {};
    int modeAt[kGridPictures] = {-1, -1, -1, -1, -1};
    bool guidesAt[kGridPictures] = {};
    refpicture::Picture world[kGridPictures];
    bool listOpened = false, dialogTaken = false;
    refpicture::Picture dialog;
    bool done = false;
};
Script* s_script = nullptr;

void Chord(uint32_t w, int since, SDL_Scancode mod, SDL_Keycode modSym, uint16_t modBit, SDL_Scancode key,
           SDL_Keycode sym) {
    if (since == 0) PushKey(w, mod, modSym, true, modBit);
    if (since == 2) PushKey(w, key, sym, true, modBit);
    if (since == 5) PushKey(w, key, sym, false, modBit);
    if (since == 7) PushKey(w, mod, modSym, false, 0);
}

// Every 20 updates one step: a key chord, then a picture of what it drew.
void Drive(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_script) return;
    Script& s = *s_script;
    const int u = ++s.updates;
    const uint32_t w = s.window;
    if (u == 30) PushMotion(w, 20, s.height - 20);  // over the menu: no world hover
    // 40: mode 0; 60, 80, 100: modes 1 to 3 (each then stepped on); 120:
    // back at 0, the guides on; 140, 160: modes 1 and 2; 180: the guides
    // and mode 2, then the dialog.
    if (u >= 40) {
        const int slot = (u - 40) / 20, since = (u - 40) % 20;
        if (since == 0 && (slot <= 3 || slot == 7)) s.takeIndex = slot <= 3 ? slot : 4;
        if (since >= 10) {
            const int at = since - 10;
            if (slot == 4)
                Chord(w, at, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT, SDL_SCANCODE_SCROLLLOCK,
                      SDLK_SCROLLLOCK);
            else if (slot <= 6)
                Chord(w, at, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL, SDL_SCANCODE_SCROLLLOCK,
                      SDLK_SCROLLLOCK);
            else if (slot == 7)
                Chord(w, at, SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL, SDL_SCANCODE_O, SDLK_o);
        }
    }
    if (s.dialogTaken || u > 3000) s.done = true;
    if (s.done) g_Program.RequestClose();
    plat::Sleep(2);
}

// Between frames: the view fixed over the map's middle, the frame drawn
// and kept with the menu's grid mode and guide switch.
void Take() {
    Script& s = *s_script;
    if (s.takeIndex < 0) return;
    Corvane_Camera* camera = GetMainCamera();
    if (!camera) return;
    const int index = s.takeIndex;
    s.takeIndex = -1;
    const int framerate = FRAMERATE_DISPLAY;
    FRAMERATE_DISPLAY = 0;
    plat::gfx::GetD3DDevice()->SetPresentCapture(true);
    const Terramap& map = GetTerramap();
    const Vector3 middle((map.minX + map.maxX) * 0.5f, 0.0f, (map.minZ + map.maxZ) * 0.5f);
    const Vector3 offset(0.0f, 4000.0f, -5000.0f);
    Matrix34 view;
    Matrix34LookDirection(view, middle + offset, Vector3(0, 0, 0) - offset);
    camera->SetTransform(view);
    refpicture::Picture& p = s.world[index];
    p = refpicture::Picture{s.width, s.height, std::vector<uint32_t>(size_t(s.width) * s.height, 0)};
    for (int i = 0; i < 5; ++i) {
        Entity::ClearRenderedFlags();
        RenderFrame(*camera);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    plat::gfx::GetD3DDevice()->GetPresentedPixels(p.pixels.data(), s.width, s.height);
    for (uint32_t& c : p.pixels) c &= 0x00FFFFFFu;
    plat::gfx::GetD3DDevice()->SetPresentCapture(false);
    FRAMERATE_DISPLAY = framerate;
    s.taken[index] = true;
    s.modeAt[index] = GetEditMenu().GetGridMode();
    s.guidesAt[index] = GetEditMenu().GuideLinesShown();
}

// "All Map Objects" drawn: its second frame kept, then OK.
void DialogFrame(plat::EditorDialog& d, int frame, void* context) {
    Script& s = *static_cast<Script*>(context);
    if (d.GetResource() != kObjectListResource) {
        d.Click(plat::EditorDialog::kCancel);
        return;
    }
    s.listOpened = true;
    if (frame == 1) plat::gfx::GetD3DDevice()->SetPresentCapture(true);
    if (frame != 2) return;
    s.dialog = refpicture::Picture{s.width, s.height, std::vector<uint32_t>(size_t(s.width) * s.height, 0)};
    plat::gfx::GetD3DDevice()->GetPresentedPixels(s.dialog.pixels.data(), s.width, s.height);
    for (uint32_t& c : s.dialog.pixels) c &= 0x00FFFFFFu;
    plat::gfx::GetD3DDevice()->SetPresentCapture(false);
    s.dialogTaken = true;
    d.Click(plat::EditorDialog::kOk);
}

class EditorDialogPicture : public StarterProgramFixture {
protected:
    void TearDown() override {
        Program::SetStepValueHook(nullptr, nullptr);
        g_Program.SetFrameHook(nullptr);
        plat::SetEditorDialogFrameHook(nullptr, nullptr);
        plat::SetEditorDialogForceDrawn(false);
        s_script = nullptr;
        StarterProgramFixture::TearDown();
    }
    void Shoot(int width, int height, const std::string& suffix) {
        Script script;
        script.window = FocusGameWindow();
        ASSERT_NE(script.window, 0u);
        script.width = width, script.height = height;
        s_script = &script;
        plat::SetEditorDialogForceDrawn(true);
        plat::SetEditorDialogFrameHook(&DialogFrame, &script);
        Program::SetStepValueHook(&Drive, nullptr);
        g_Program.SetFrameHook(&Take);
        g_Program.Run();
        g_Program.SetFrameHook(nullptr);
        Program::SetStepValueHook(nullptr, nullptr);
        s_script = nullptr;

        for (int i = 0; i < kGridPictures; ++i) ASSERT_TRUE(script.taken[i]) << "picture " << i;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(script.modeAt[i], i) << "Control ScrollLock steps the grid";
        EXPECT_EQ(script.modeAt[4], 2);
        EXPECT_FALSE(script.guidesAt[3]);
        EXPECT_TRUE(script.guidesAt[4]) << "Alt ScrollLock shows the guide lines";
        // Each grid mode draws lines of its own: the fine grid more than the
        // coarse one, mode 3 at another height than mode 2.
        const int coarse = refpicture::CountOff(script.world[1], script.world[0]);
        const int fine = refpicture::CountOff(script.world[2], script.world[0]);
        EXPECT_GT(coarse, 200) << "mode 1 draws a grid";
        EXPECT_GT(fine, coarse) << "mode 2 is finer than mode 1";
        EXPECT_GT(refpicture::CountOff(script.world[3], script.world[2]), 200) << "mode 3 differs from 2";
        EXPECT_GT(refpicture::CountOff(script.world[4], script.world[2]), 50) << "the guide lines are drawn";
        refpicture::ExpectLikeReference(
            script.world[4],
            std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/editor_grid_" + suffix);
        ASSERT_TRUE(script.listOpened) << "Control O opens All Map Objects";
        ASSERT_TRUE(script.dialogTaken);
        refpicture::ExpectLikeReference(
            script.dialog,
            std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/editor_dialog_" + suffix);
    }
};

class EditorDialogPicture1024 : public EditorDialogPicture {
protected:
    const char* CommandLine() const override {
        return "-nointro -edit -windowed -res 1024 768 sol/kld_mp04_test_map.sol";
    }
};

class EditorDialogPicture800 : public EditorDialogPicture {
protected:
    const char* CommandLine() const override {
        return "-nointro -edit -windowed -res 800 600 sol/kld_mp04_test_map.sol";
    }
};

TEST_F(EditorDialogPicture1024, GridModesGuideLinesAndTheObjectList) { Shoot(1024, 768, "1024.tga"); }
TEST_F(EditorDialogPicture800, GridModesGuideLinesAndTheObjectList) { Shoot(800, 600, "800.tga"); }

}  // namespace
