// The main screen's box, its 3D move cursor and the chat panel's three lines
// drawn for real on llvmpipe over the starter data, against a committed
// reference.
#include <gtest/gtest.h>

#include "../ui/InterfaceDeviceFixture.h"
#include "command/Cursor3D.h"
#include "command/OverView.h"
#include "hud/ChatDisplay.h"
#include "net/AiCmdInfo.h"
#include "render/Quarn3D_Device.h"
#include "support/ReferencePicture.h"
#include "ui/CursorInterface.h"

namespace {

// The device, the cursor's centre and the read-back share this size, so changing it calls for a
// new reference picture.
constexpr int kWidth = 800;
constexpr int kHeight = 600;

class SelectionPicture : public interfacetest::InterfaceDeviceFixture {
protected:
    SelectionPicture() : InterfaceDeviceFixture(kWidth, kHeight, 0) {}
};

TEST_F(SelectionPicture, TheBoxTheMoveCursorAndThreeChatLines) {
    // The layer loaded here is the one DrawDisplays is given below; the two must match.
    InterfaceConfiguration::Load(m_configuration, "gui_con.cfg", UILAYER_TACTICAL);
    OverViewImp screen;
    screen.BindControls();
    OverViewSelectionState& s = screen.SelectionState();
    // The state is a reference into the screen, so the box is set up directly, without mouse
    // events.
    s.boxState = 1;
    const float corners[4] = {0.2f, 0.12f, 0.55f, 0.45f};
    std::copy(corners, corners + 4, s.boxCorners);
    // A move order's point 1500 ahead of the camera, on a plane facing it.
    screen.SetCommandKind(CMD_GO);
    s.cursorWorldPoint = Vector3(0.0f, 0.0f, 1500.0f);
    s.cursorPlaneNormal = Vector3(0.0f, 0.0f, -1.0f);
    screen.UpdateCursor(CMD_GO);
    ASSERT_EQ(GetCursorInterface().GetFrameCursor(), s.moveCursor);
    // About 0.692, compared with a tolerance because the scale is a computed float.
    EXPECT_NEAR(s.moveCursor->GetScale(), 2700.0f / 3900.0f, 1e-5f);

    CreateChatDisplay();
    ChatDisplay* chat = GetChatDisplay();
    ASSERT_NE(chat, nullptr);
    chat->AddMessage("Fleet ready");
    chat->AddLine("Out of bounds: turn back", Vector3(1.0f, 1.0f, 0.0f));
    // The percent sign must reach the panel as plain text: a printf-style format would take "% s"
    // for a conversion.
    chat->AddLine("100% shields", Vector3(0.4f, 0.7f, 1.0f));

    plat::gfx::Device* d = plat::gfx::GetD3DDevice();
    ASSERT_EQ(d->BeginScene(), plat::gfx::S_OK);
    // A fixed background keeps every pixel no display covers the same from run to run.
    d->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, 0xFF081018u, 1.0f, 0);
    DrawDisplays(UILAYER_TACTICAL);
    chat->Draw();
    d->EndScene();
    EXPECT_EQ(m_engine->m_device->m_cursorSource, s.moveCursor);
    EXPECT_TRUE(s.moveCursor->IsComposed());
    // The cursor is drawn by its own call after the scene, here at 400, 300, and must be in the
    // back buffer before it is read.
    m_engine->m_device->SetCursorPosition(kWidth / 2, kHeight / 2);
    m_engine->m_device->DrawCursor();
    const refpicture::Picture p = refpicture::ReadBackBuffer(d, kWidth, kHeight);
    // The picture is already read back, so closing the panel and unloading the screen cannot
    // change it.
    CloseChatDisplay();
    screen.Unload();
    refpicture::ExpectLikeReference(
        p, std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/selection_box_cursor_chat.tga");
}

}  // namespace
