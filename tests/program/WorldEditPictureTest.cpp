// The editor's draw pass in the real program opened with "-edit" at 1024 x
// 768 and 800 x 600: the map's paths drawn as curves through their points
// (the edited one in its own colour, its current point marked), the box of
// a grabbed ship, and the playable area's grid, against committed pictures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "EconomyCrafts.h"
#include "MapEditMarker.h"
#include "ProgramProcessFixture.h"
#include "command/OverView.h"
#include "net/AiPath.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "platform/PlatGfx.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "rules/RtsConfig.h"
#include "rules/Terramap.h"
#include "support/ReferencePicture.h"
#include "world/GameCamera.h"
#include "world/RenderFrame.h"

namespace {

// Shared by the two hooks and Shoot, on whose stack it lives. Drive sets the scene and raises
// take, Take draws once and raises taken, and Drive then closes the program.
struct PictureScript {
    int width = 0, height = 0;
    int updates = 0;
    EntityHandle ship = 0;
    AiPath* path = nullptr;
    bool take = false, taken = false;
    refpicture::Picture picture;
};
PictureScript* s_picture = nullptr;

void Drive(const char* step, double, void*) {
    if (std::strcmp(step, "InterfaceUpdate") != 0 || !s_picture) return;
    PictureScript& s = *s_picture;
    // Equality, not a threshold: the count passes 40 once, so the ship is moved and the two paths
    // are built a single time.
    if (++s.updates == 40) {
        // A fleet ship in the middle of the map, a path of four points
        // round it.
        const Terramap& map = GetTerramap();
        const Vector3 middle((map.playMinX + map.playMaxX) * 0.5f, (map.playMinY + map.playMaxY) * 0.5f,
                             (map.playMinZ + map.playMaxZ) * 0.5f);
        // The first match is used. With none, ship stays 0, Take never gets past its handle check,
        // and the run ends through the update limit with taken still false.
        for (Craft* c : Craft::GetCraftList())
            if (!c->IsDying() && !c->IsPlanet() && !c->IsStation() && !IsEconomyCraft(*c) &&
                !c->GetClass().m_hidden && c->GetTeam() == 1) {
                c->SetPosition(middle);
                s.ship = c->GetHandle();
                break;
            }
        s.path = new AiPath("picture_path");
        for (const Vector3& p : {Vector3(-600, 0, -300), Vector3(-200, 150, 400), Vector3(300, -100, 200),
                                 Vector3(700, 50, -400)})
            s.path->AppendPoint(middle + p);
        // A hidden path across the view: drawn, it would show against the
        // reference.
        AiPath* hidden = new AiPath("hidden_path");
        for (const Vector3& p : {Vector3(-700, 0, 300), Vector3(0, 100, -100), Vector3(600, 0, 350)})
            hidden->AppendPoint(middle + p);
        hidden->SetVisible(false);
        // Raised last, so Take finds the ship placed and both paths complete.
        s.take = true;
    }
    // The limit ends a run in which no picture could be taken: update 3001 asks for the close.
    if (s.taken || s.updates > 3000) g_Program.RequestClose();
    plat::Sleep(2);
}

// Between frames: the view fixed over the ship, the ship grabbed and the
// path edited at its third point, the frame drawn and kept.
void Take() {
    // No null check here: Shoot sets s_picture before installing this hook and removes the hook
    // before clearing the pointer.
    PictureScript& s = *s_picture;
    if (!s.take || s.taken) return;
    OverViewImp* screen = GetMainOverview();
    Corvane_Camera* camera = GetMainCamera();
    GameObject* ship = HandleToLiveGameObject(s.ship);
    // Leaves taken false, so the next call tries again.
    if (!screen || !camera || !ship) return;
    s.taken = true;
    // The frame rate readout would differ from run to run and spoil the comparison; its setting is
    // put back after the shot.
    const int framerate = FRAMERATE_DISPLAY;
    FRAMERATE_DISPLAY = 0;
    plat::gfx::GetD3DDevice()->SetPresentCapture(true);
    const Vector3 at = ship->GetPosition(), offset(0.0f, 1400.0f, -1800.0f);
    Matrix34 view;
    // The eye stands at ship + offset and looks along -offset, which centres the ship. For a ship
    // at (0, 0, 0) the eye is at (0, 1400, -1800), looking along (0, -1400, 1800).
    Matrix34LookDirection(view, at + offset, Vector3(0, 0, 0) - offset);
    camera->SetTransform(view);
    OverViewEditState& edit = screen->EditState();
    edit.grabbed = s.ship;
    edit.movedByMouse = true;
    edit.editedPath = s.path;
    // Counted from zero: 2 is the point at middle + (300, -100, 200).
    edit.editedPoint = 2;
    // Sized before the read, which writes straight into this buffer: 1024 x 768 needs 786432
    // entries.
    s.picture = refpicture::Picture{s.width, s.height, std::vector<uint32_t>(size_t(s.width) * s.height, 0)};
    // Five draws with a pause after each; the pixels are read once, after the last.
    for (int i = 0; i < 5; ++i) {
        Entity::ClearRenderedFlags();
        RenderFrame(*camera);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    plat::gfx::GetD3DDevice()->GetPresentedPixels(s.picture.pixels.data(), s.width, s.height);
    // Keeps the three low colour bytes: 0xFF102030 becomes 0x00102030, so the top byte cannot
    // count as a difference.
    for (uint32_t& c : s.picture.pixels) c &= 0x00FFFFFFu;
    plat::gfx::GetD3DDevice()->SetPresentCapture(false);
    FRAMERATE_DISPLAY = framerate;
    // The program still runs updates until it closes, so the grab and the edited path are let go
    // here.
    edit.grabbed = 0;
    edit.editedPath = nullptr;
}

class WorldEditPicture : public StarterProgramFixture {
protected:
    void BeforeOpen() override {
        StarterProgramFixture::BeforeOpen();
        // A fatal assertion in the base's BeforeOpen only returns from that function, so its
        // failure has to be asked for.
        if (HasFatalFailure()) return;
        ReadMarkers(true);
    }
    void AfterClose() override {
        ReadMarkers(false);
        StarterProgramFixture::AfterClose();
    }
    void TearDown() override {
        // Repeats Shoot's own clearing for a test that left early, as s_picture would otherwise
        // point at a dead stack object.
        Program::SetStepValueHook(nullptr, nullptr);
        g_Program.SetFrameHook(nullptr);
        s_picture = nullptr;
        StarterProgramFixture::TearDown();
    }
    void ReadMarkers(bool marker) { ReadMapEditMarker(m_config, marker); }
    // The size must be the one in the fixture's "-res", since the picture buffer is made from it.
    void Shoot(int width, int height, const char* reference) {
        ASSERT_NE(FocusGameWindow(), 0u);
        PictureScript script;
        script.width = width, script.height = height;
        s_picture = &script;
        Program::SetStepValueHook(&Drive, nullptr);
        g_Program.SetFrameHook(&Take);
        // Returns once Drive has requested the close.
        g_Program.Run();
        g_Program.SetFrameHook(nullptr);
        Program::SetStepValueHook(nullptr, nullptr);
        s_picture = nullptr;
        // Fatal, so that an empty picture is never compared.
        ASSERT_TRUE(script.taken);
        ASSERT_EQ(script.picture.width, width);
        refpicture::ExpectLikeReference(
            script.picture, std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/" + reference);
    }
};

class WorldEditPicture1024 : public WorldEditPicture {
protected:
    const char* CommandLine() const override {
        return "-nointro -edit -windowed -res 1024 768 sol/kld_mp04_test_map.ias";
    }
};

class WorldEditPicture800 : public WorldEditPicture {
protected:
    const char* CommandLine() const override {
        return "-nointro -edit -windowed -res 800 600 sol/kld_mp04_test_map.ias";
    }
};

TEST_F(WorldEditPicture1024, PathsGrabBoxAndAreaGrid) { Shoot(1024, 768, "editor_pass_1024.tga"); }
TEST_F(WorldEditPicture800, PathsGrabBoxAndAreaGrid) { Shoot(800, 600, "editor_pass_800.tga"); }

}  // namespace
