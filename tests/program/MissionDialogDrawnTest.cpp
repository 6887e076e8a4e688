// The file dialog drawn with the in-game interface on the offscreen driver
// (llvmpipe), driven by pushed SDL text and key events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/PlatDialog.h"
#include "platform/PlatGfx.h"
#include "platform/PlatMessages.h"
#include "program/MissionDialog.h"
#include "support/TempDataTree.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
// Frames after which a dialog that did not end is cancelled (and the test fails).
constexpr int kMaxFrames = 400;

// The test body fills in onFrame, the hook fills in frames and timedOut, and the assertions read
// them once the dialog call has returned.
struct Script {
    // Called after every presented frame.
    std::function<void(const plat::FileDialogFrame&)> onFrame;
    // One entry is appended per presented frame, so frames.back() is the last state the dialog
    // showed before it ended.
    std::vector<plat::FileDialogFrame> frames;
    bool timedOut = false;
};
// Global because the frame hook is a plain function pointer, and the fixture registers it with a
// null user pointer.
Script g_script;

// Records the frame before anything else, so even the frame that triggers the timeout is kept.
// From frame 400 on, Escape is pushed once, with timedOut as the latch, and the test's own
// callback is skipped for that frame.
void OnFrame(const plat::FileDialogFrame& frame, void*) {
    g_script.frames.push_back(frame);
    if (frame.frame >= kMaxFrames && !g_script.timedOut) {
        g_script.timedOut = true;
        plat::PushDialogKey(plat::DialogKey::Escape, true);
        plat::PushDialogKey(plat::DialogKey::Escape, false);
        return;
    }
    if (g_script.onFrame) g_script.onFrame(frame);
}

// ASSERT_TRUE returns only from this helper. A failed push marks the test as failed, but the
// calling lambda carries on.
void Type(const char* text) { ASSERT_TRUE(plat::PushDialogText(text)); }
// Pushes the press and its release together, so no key is left held for the next step of a script.
void Press(plat::DialogKey key) {
    ASSERT_TRUE(plat::PushDialogKey(key, true));
    ASSERT_TRUE(plat::PushDialogKey(key, false));
}

class MissionDialogDrawnTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL reads this variable when its video subsystem starts, so it has to be set before the
        // framework and window calls below.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        m_tree.Open("palisade_dialog_drawn");
        // The target of the replace tests. The addon files serve the listing test: an upper-case
        // extension, a name that merely contains .sol, another file type, and a map one folder
        // down that must not appear.
        m_tree.Write("sol/existing.sol", "old");
        m_tree.Write("addon/first.sol", "");
        m_tree.Write("addon/SECOND.SOL", "");
        m_tree.Write("addon/notes.txt", "");
        m_tree.Write("addon/maps.sol.bak", "");
        m_tree.Write("addon/deeper/inner.sol", "");
        using namespace plat::gfx;
        ASSERT_EQ(FrameworkInit("", false, true), S_OK);
        ASSERT_EQ(FrameworkCreateWindow("Vantrell: Palisade"), S_OK);
        ASSERT_EQ(CreateDevice(0, true, kWidth, kHeight), S_OK);
        ASSERT_NE(GetD3DDevice(), nullptr);
        // Reset before the hook is installed, so no frames or callback from an earlier test remain
        // when the first frame arrives.
        g_script = Script();
        plat::SetFileDialogForceDrawn(true);
        plat::SetFileDialogFrameHook(&OnFrame, nullptr);
    }
    // Undoes the global dialog settings so they do not reach other tests, and empties the message
    // queue of keys a finished dialog did not consume. The timeout check sits here so that it
    // covers each test without being repeated in the bodies.
    void TearDown() override {
        plat::SetFileDialogFrameHook(nullptr, nullptr);
        plat::SetFileDialogForceDrawn(false);
        plat::gfx::FrameworkShutdown(0);
        plat::ClearMessageQueue();
        m_tree.Close();
        EXPECT_FALSE(g_script.timedOut) << "the dialog did not end by itself";
    }
    static void Start(char* buffer, const char* name) {
        std::snprintf(buffer, kMissionDialogBufferChars, "%s", name);
    }

    TempDataTree m_tree;
};

TEST_F(MissionDialogDrawnTest, TypedNameAndEnterSaveTheMapInItsFolder) {
    g_script.onFrame = [](const plat::FileDialogFrame& f) {
        // The hook runs on every frame, so without this guard the text and Enter would be pushed
        // again and again.
        if (f.frame != 0) return;
        Type("mymap");
        Press(plat::DialogKey::Enter);
    };
    MissionDialog_Imp dialog;
    char buffer[kMissionDialogBufferChars];
    Start(buffer, "kld_mp04_test_map.sol");
    EXPECT_TRUE(dialog.SaveDialog(buffer, false));
    // The typed "mymap" gains both the .sol extension and the map folder.
    EXPECT_STREQ(buffer, "sol\\mymap.sol");
    ASSERT_FALSE(g_script.frames.empty());
    // The name field began with the start name and showed what was typed.
    EXPECT_EQ(g_script.frames.front().name, "kld_mp04_test_map.sol");
    // Typing replaces the start name rather than adding to it, and the field never shows the
    // extension that the result gets.
    EXPECT_EQ(g_script.frames.back().name, "mymap");
    EXPECT_TRUE(fs::equivalent(g_script.frames.front().folder, m_tree.Root() / "sol"));
    // Nothing was written and the working folder stayed.
    EXPECT_FALSE(fs::exists(m_tree.Root() / "sol" / "mymap.sol"));
    EXPECT_TRUE(fs::equivalent(fs::current_path(), m_tree.Root()));
    // Dear ImGui by default saves its settings to this file in the working folder, which here is
    // the data tree.
    EXPECT_FALSE(fs::exists(m_tree.Root() / "imgui.ini"));
}

TEST_F(MissionDialogDrawnTest, EscapeCancelsAndKeepsTheStartName) {
    g_script.onFrame = [](const plat::FileDialogFrame& f) {
        if (f.frame != 0) return;
        Type("ignored");
        Press(plat::DialogKey::Escape);
    };
    MissionDialog_Imp dialog;
    char buffer[kMissionDialogBufferChars];
    Start(buffer, "kld_mp04_test_map.sol");
    EXPECT_FALSE(dialog.SaveDialog(buffer, false));
    // Cancelling drops the typed text, yet the buffer still changes: the start name gets the map
    // folder in front even though the call returns false.
    EXPECT_STREQ(buffer, "sol\\kld_mp04_test_map.sol");
}

TEST_F(MissionDialogDrawnTest, TheMapOpenDialogListsOnlyMapsFoldersAndTheWayUp) {
    g_script.onFrame = [](const plat::FileDialogFrame& f) {
        if (f.frame == 0) Press(plat::DialogKey::Escape);
    };
    MissionDialog_Imp dialog;
    char buffer[kMissionDialogBufferChars] = "";
    EXPECT_FALSE(dialog.OpenDialog(buffer, false));
    ASSERT_FALSE(g_script.frames.empty());
    EXPECT_TRUE(fs::equivalent(g_script.frames.front().folder, m_tree.Root() / "addon"));
    // The order matters: the way up, then folders, then files sorted without regard to case. A
    // plain byte sort would put SECOND.SOL before first.sol.
    EXPECT_THAT(g_script.frames.front().entries, ElementsAre("..", "deeper/", "first.sol", "SECOND.SOL"));
}

TEST_F(MissionDialogDrawnTest, AnExistingNameAsksBeforeItIsReplaced) {
    // Static so that the captureless lambda can reach it. It is reset on the next line because a
    // static keeps its value if the test is run again in the same process.
    static int s_askedAt = -1;
    s_askedAt = -1;
    g_script.onFrame = [](const plat::FileDialogFrame& f) {
        if (f.frame == 0) {
            Type("existing");
            Press(plat::DialogKey::Enter);
        } else if (f.confirmShown && s_askedAt < 0) {
            // Remembering the frame also makes the answer a single one, since the question may
            // stay visible for several frames.
            s_askedAt = f.frame;
            Press(plat::DialogKey::Enter);
        }
    };
    MissionDialog_Imp dialog;
    char buffer[kMissionDialogBufferChars];
    Start(buffer, "start.sol");
    EXPECT_TRUE(dialog.SaveDialog(buffer, false));
    EXPECT_GE(s_askedAt, 0) << "the dialog never asked";
    EXPECT_STREQ(buffer, "sol\\existing.sol");
}

TEST_F(MissionDialogDrawnTest, NoToTheReplaceQuestionKeepsTheDialogOpen) {
    static int s_answeredAt = -1;
    s_answeredAt = -1;
    g_script.onFrame = [](const plat::FileDialogFrame& f) {
        if (f.frame == 0) {
            Type("existing");
            Press(plat::DialogKey::Enter);
        } else if (f.confirmShown && s_answeredAt < 0) {
            s_answeredAt = f.frame;
            Press(plat::DialogKey::Escape);  // No
        } else if (s_answeredAt >= 0 && !f.confirmShown && f.frame == s_answeredAt + 6) {
            // Sent only on the sixth frame after the answer and only with the question gone, so
            // this Escape reaches the file dialog itself and is not taken as a second No.
            Press(plat::DialogKey::Escape);  // and then Cancel
        }
    };
    MissionDialog_Imp dialog;
    char buffer[kMissionDialogBufferChars];
    Start(buffer, "start.sol");
    EXPECT_FALSE(dialog.SaveDialog(buffer, false));
    EXPECT_GE(s_answeredAt, 0) << "the dialog never asked";
    // Frames count from 0, so reaching frame s_answeredAt + 6 means at least s_answeredAt + 7
    // recorded entries.
    EXPECT_GT(int(g_script.frames.size()), s_answeredAt + 6) << "the dialog went on after No";
    EXPECT_STREQ(buffer, "sol\\start.sol");
    // After No the field still holds the typed name, while the buffer above has the start name
    // because the dialog was then cancelled.
    EXPECT_EQ(g_script.frames.back().name, "existing");
}

TEST_F(MissionDialogDrawnTest, TheFrameShowsTheDialogInItsRectangleOverTheClearColour) {
    static std::vector<uint32_t> s_pixels;
    s_pixels.clear();
    // Has to be on before the dialog presents, because the hook reads the pixels back from inside
    // the frame callback.
    plat::gfx::GetD3DDevice()->SetPresentCapture(true);
    g_script.onFrame = [](const plat::FileDialogFrame& f) {
        if (f.frame != 3) return;
        s_pixels.resize(size_t(kWidth) * kHeight);
        plat::gfx::GetD3DDevice()->GetPresentedPixels(s_pixels.data(), kWidth, kHeight);
        Press(plat::DialogKey::Escape);
    };
    MissionDialog_Imp dialog;
    char buffer[kMissionDialogBufferChars] = "start.sol";
    EXPECT_FALSE(dialog.SaveDialog(buffer, false));
    ASSERT_EQ(s_pixels.size(), size_t(kWidth) * kHeight);
    // The hook appends one entry per frame, so index 3 is the frame whose pixels were captured.
    const plat::FileDialogFrame& f = g_script.frames.at(3);
    // With an 800 by 600 window the 560 by 380 dialog is centred: left 120, top 110, right 680,
    // bottom 490.
    EXPECT_EQ(f.left, (kWidth - 560) / 2);
    EXPECT_EQ(f.top, (kHeight - 380) / 2);
    EXPECT_EQ(f.right - f.left, 560);
    EXPECT_EQ(f.bottom - f.top, 380);
    // Masks off the top byte, so only the colour channels are compared and black counts as 0
    // whatever its alpha.
    const auto at = [](int x, int y) { return s_pixels[size_t(y) * kWidth + size_t(x)] & 0x00FFFFFFu; };
    int outsideOff = 0;
    int inside = 0;
    int insideLit = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Right and bottom are exclusive, which makes the inside count 560 * 380 = 212800
            // pixels.
            const bool in = x >= f.left && x < f.right && y >= f.top && y < f.bottom;
            const uint32_t p = at(x, y);
            if (!in) {
                if (p != 0) ++outsideOff;
            } else {
                ++inside;
                if (p != 0) ++insideLit;
            }
        }
    }
    EXPECT_EQ(outsideOff, 0) << "the clear colour stands outside the dialog";
    // More than 191520 of the 212800 pixels must be lit; the remainder leaves room for black
    // details within the panel.
    EXPECT_GT(insideLit, inside * 9 / 10) << "the dialog's panel fills its rectangle";
    // The title bar is at the top of the rectangle, upright: bluish, brighter
    // than the panel below it.
    const uint32_t title = at((f.left + f.right) / 2, f.top + 4);
    const uint32_t panel = at((f.left + f.right) / 2, f.top + 60);
    // Blue is the lowest byte and red the third, so this asks for blue to exceed red by more than
    // 30.
    EXPECT_GT(int(title & 0xFF), int((title >> 16) & 0xFF) + 30) << std::hex << title;
    EXPECT_GT(int(title & 0xFF), int(panel & 0xFF) + 30) << std::hex << title << " " << panel;
}

}  // namespace
