// The interface drawn for real on llvmpipe over the starter data: a panel
// holding the cursor with a hovered component's tooltip and the in-game
// cursor, compared with a committed reference; the device's cursor as the
// cursor interface chooses it; fonts by name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "InterfaceDeviceFixture.h"
#include "UITestSupport.h"
#include "core/LFileSystem.h"
#include "render/FontSets.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_Camera.h"
#include "services/OdfId.h"
#include "support/LogCapture.h"
#include "support/ReferencePicture.h"
#include "ui/CursorInterface.h"
#include "ui/DisplayInterface.h"
#include "ui/InterfaceResources.h"
#include "ui/LMouse.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

using interfacetest::g_controls;

// A panel with a flat background and a title; it may hold the cursor.
class Panel : public DisplayInterface {
public:
    Panel() { SetName("TestPanel"); }
    bool CanHoldCursor() override { return true; }
    void Draw() override {
        if (!IsVisible()) return;
        const Rect2f local = GetLocalRect();
        DrawRect(Rect2f(0.0f, 0.0f, local.width, local.height), Quarn3D_Color(0.1f, 0.2f, 0.45f), 1.0f,
                 false);
        DrawRect(Rect2f(0.0f, 0.0f, local.width - 1.0f, local.height - 1.0f), Quarn3D_Color(0.6f, 0.7f, 1.0f),
                 1.0f, true);
        DrawText("%s", Rect2f(8.0f, 6.0f, local.width - 16.0f, 30.0f), 0, Quarn3D_Color(1.0f, 1.0f, 0.8f),
                 1.0f, nullptr, false, "Fleet");
        StandardContainer::Draw();
    }
};

class InterfacePictureTest : public interfacetest::InterfaceDeviceFixture {
protected:
    InterfacePictureTest() : InterfaceDeviceFixture(kWidth, kHeight, 0) {}
    static void MouseAt(int x, int y) {
        g_controls["cursor_x"] = int32_t((int64_t(x) << 16) / 1023) + 1;
        g_controls["cursor_y"] = int32_t((int64_t(y) << 16) / 767) + 1;
    }
    // The displays of the tactical layer, drawn once, and the cursor where
    // the mouse is (device pixels).
    refpicture::Picture DrawFrame() {
        plat::gfx::Device* d = plat::gfx::GetD3DDevice();
        EXPECT_EQ(d->BeginScene(), plat::gfx::S_OK);
        d->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFF081018u, 1.0f, 0);
        DrawDisplays(UILAYER_TACTICAL);
        d->EndScene();
        const UIFrameworkState& state = GetUIFrameworkState();
        m_engine->m_device->SetCursorPosition(state.mouseX * kWidth / 1024, state.mouseY * kHeight / 768);
        m_engine->m_device->DrawCursor();
        return refpicture::ReadBackBuffer(d, kWidth, kHeight);
    }
};

}  // namespace

TEST_F(InterfacePictureTest, APanelWithATooltipAndTheCursorMatchesItsReference) {
    Panel panel;
    panel.Register(UILAYER_TACTICAL, 10);
    InterfaceConfiguration::Load(m_configuration, "gui_con.cfg", UILAYER_TACTICAL);
    ASSERT_EQ(panel.GetLoadState(), 2);
    panel.SetRegion(Rect2f(300.0f, 250.0f, 360.0f, 160.0f));
    StandardComponent* item = new StandardComponent(&panel);
    item->SetRegion(Rect2f(20.0f, 50.0f, 120.0f, 40.0f));
    item->SetShortTooltipKey("Cruiser squadron");
    panel.AppendChild(item);

    MouseAt(370, 320);  // over the item
    for (int i = 0; i < 3; ++i) UpdateDisplays(UILAYER_TACTICAL, 0.016f);
    EXPECT_EQ(GetUIFrameworkState().cursorContainer.Get(), &panel);
    ASSERT_TRUE(item->IsTooltipShowing());
    ASSERT_NE(GetCursorInterface().GetShortText(), nullptr);
    EXPECT_STREQ(GetCursorInterface().GetShortText()->c_str(), "Cruiser squadron");

    const refpicture::Picture p = DrawFrame();
    // The in-game cursor of the 800 x 600 screen was chosen.
    EXPECT_EQ(m_engine->m_device->m_cursorSource, &GetStandardCursor());
    int w = 0, h = 0;
    EXPECT_NE(GetStandardCursor().GetTexture(&w, &h, kWidth, kHeight), nullptr);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    // The cursor's white fill just below its tip; the tooltip's box below the item.
    const int cx = 370 * kWidth / 1024, cy = 320 * kHeight / 768;
    EXPECT_EQ(p.At(cx + 2, cy + 8), 0xFFFFFFu);
    EXPECT_EQ(p.At((300 + 20) * kWidth / 1024 + 6, (250 + 50 + 40) * kHeight / 768 + 4), 0x3B3B96u);
    refpicture::ExpectLikeReference(
        p, std::string(PALISADE_SOURCE_DIR) + "/tests/ui/reference/panel_tooltip.tga");
}

TEST_F(InterfacePictureTest, AFrameThatChoosesNoCursorDrawsNone) {
    Panel panel;
    panel.Register(UILAYER_TACTICAL, 10);
    InterfaceConfiguration::Load(m_configuration, "gui_con.cfg", UILAYER_TACTICAL);
    MouseAt(400, 300);
    UpdateDisplays(UILAYER_TACTICAL, 0.016f);
    DrawFrame();
    EXPECT_EQ(m_engine->m_device->m_cursorSource, &GetStandardCursor());
    // Containers make the front-end cursor the frame's in their pre-update:
    // with the panel gone nothing chooses one.
    DisplayInterface::Unregister(&panel, UILAYER_TACTICAL);
    UpdateDisplays(UILAYER_TACTICAL, 0.016f);
    DrawFrame();
    EXPECT_EQ(m_engine->m_device->m_cursorSource, nullptr);
    EXPECT_EQ(GetCursorInterface().GetFrameCursor(), nullptr);
}

TEST_F(InterfacePictureTest, APopupTakingTheCursorCentresTheMouseButTheOverviewDoesNot) {
    Panel overview, popup;
    overview.Register(UILAYER_TACTICAL, 1);
    popup.Register(UILAYER_TACTICAL, 2);
    static DisplayInterface* s_overview = nullptr;
    s_overview = &overview;
    GetDisplayManagerHooks().overviewScreen = [] { return s_overview; };
    popup.SetVisible(false);
    SetMousePosition(10, 20);
    UpdateDisplays(UILAYER_TACTICAL, 0.016f);  // the overview takes the cursor
    EXPECT_EQ(GetUIFrameworkState().cursorContainer.Get(), &overview);
    int32_t x = 0, y = 0;
    GetMousePosition(&x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    popup.SetVisible(true);  // the last display that can hold the cursor wins
    UpdateDisplays(UILAYER_TACTICAL, 0.016f);
    EXPECT_EQ(GetUIFrameworkState().cursorContainer.Get(), &popup);
    GetMousePosition(&x, &y);
    EXPECT_EQ(x, kWidth / 2);
    EXPECT_EQ(y, kHeight / 2);
    GetDisplayManagerHooks() = DisplayManagerHooks();
}

TEST_F(InterfacePictureTest, FontsAreFoundByNameInAnyCase) {
    ASSERT_NE(GetDefaultFontHandle(), nullptr);
    EXPECT_EQ(FindFontByName("DEFAULT"), GetDefaultFontHandle());
    EXPECT_EQ(FindFontByName("Default"), GetDefaultFontHandle());
    EXPECT_NE(FindFontByName("Title"), nullptr);
    EXPECT_EQ(FindFontByName("nonesuch"), nullptr);
    EXPECT_EQ(FindFontByName(nullptr), nullptr);
}

// The free name is searched from Snapshot000.bmp to Snapshot999.bmp; with
// all taken no picture is requested and a warning says so.
TEST_F(InterfacePictureTest, TheScreenShotNameSearchStopsAt999) {
    char pattern[] = "/tmp/palisade-shotsXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    SetScreenshotFolder(dir.c_str());
    const std::string folder = GetScreenshotFolder();
    for (int n = 0; n < 1000; ++n) {
        char name[32];
        std::snprintf(name, sizeof(name), "/Snapshot%.3d.bmp", n);
        if (n != 417) std::ofstream(folder + name) << "x";
    }
    EXPECT_TRUE(TakeScreenshot(""));
    EXPECT_STREQ(m_engine->m_device->m_captureName, (folder + "/Snapshot417.bmp").c_str());
    m_engine->m_device->m_captureRequested = false;
    std::ofstream(folder + "/Snapshot417.bmp") << "x";
    LogCapture log({&LogInterface()});
    EXPECT_FALSE(TakeScreenshot(""));
    EXPECT_NE(log.Finish().find("Snapshot999.bmp all exist"), std::string::npos);
    EXPECT_FALSE(m_engine->m_device->m_captureRequested);
    SetScreenshotFolder(nullptr);
    std::filesystem::remove_all(dir);
}

TEST_F(InterfacePictureTest, AScreenShotPathLongerThanTheCaptureKeepsIsRefused) {
    const std::string deep = "/tmp/" + std::string(120, 'd');
    SetScreenshotFolder(deep.c_str());
    EXPECT_FALSE(TakeScreenshot("shot.bmp"));
    EXPECT_FALSE(m_engine->m_device->m_captureRequested) << "not cut to another name";
    SetScreenshotFolder("/tmp");
    EXPECT_TRUE(TakeScreenshot("palisade_ui_shot.bmp"));
    EXPECT_TRUE(m_engine->m_device->m_captureRequested);
    EXPECT_STREQ(m_engine->m_device->m_captureName, "/tmp/palisade_ui_shot.bmp");
    m_engine->m_device->m_captureRequested = false;
    SetScreenshotFolder(nullptr);
}
