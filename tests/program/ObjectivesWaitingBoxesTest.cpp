// The two waiting boxes of a network game in the running program on the
// starter skirmish: with a network-like transport in place of the local one,
// a silent player brings up the drop-player box (why the player is held up,
// how the others voted) and its drop button, clicked through SDL, casts the
// local vote; peers still loading then bring up the load box in its place,
// their fractions held to 0..100 %; both go when the wait is over. Both
// boxes are compared with references at 1024 x 768 and 800 x 600.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "FixedFrames.h"
#include "InterfacePixels.h"
#include "PresentedFrame.h"
#include "ProgramProcessFixture.h"
#include "hud/DropPlayerBox.h"
#include "net/GameSetup.h"
#include "net/RoundBuffer.h"
#include "program/Program.h"
#include "services/Localized_Strings.h"
#include "support/NetworkLikeTransport.h"
#include "ui/CursorInterface.h"
#include "ui/StandardText.h"
#include "ui/UIFramework.h"
#include "support/ReferencePicture.h"
#include "support/SdlEvents.h"
#include "tactical/AI.h"
#include "world/GameCamera.h"

namespace {

// Three seats; the second player has quit, the third waits for a vote.
// While it stands in, frames are drawn and no cycle runs, as on a machine
// that waits for its peers.
class Peers : public NetworkLikeTransport {
public:
    void RunCycle(TransportFrameSteps& program) override {
        m_round.Begin(0, 0, 0, 0);
        program.Frame(33, m_round);
    }
    bool IsAnyNodeLate() const override { return late; }
    bool IsWaitingForOthers() const override { return waiting; }
    int32_t GetNodeStatus(int32_t node) const override { return node >= 0 && node < 8 ? status[node] : 0; }
    int32_t GetNodeVote(int32_t node) const override { return node >= 0 && node < 8 ? vote[node] : 0; }
    bool IsNodeActive(int32_t node) const override { return node >= 0 && node < 3; }
    float GetNodeLoadProgress(int32_t node) const override {
        return node >= 0 && node < 8 ? load[node] : 0.0f;
    }
    void CastVote(int32_t v) override { cast.push_back(v); }
    LStr GetPlayerName(int32_t node) const override {
        static const char* const names[3] = {"Host", "AVeryLongCommanderNameIndeed", "Joiner"};
        return LStr(node >= 0 && node < 3 ? names[node] : "");
    }
    bool late = false, waiting = false;
    int32_t status[8] = {0, 1, 0, 0, 0, 0, 0, 0};
    int32_t vote[8] = {0, 0, 1, 0, 0, 0, 0, 0};
    float load[8] = {1.0f, std::numeric_limits<float>::quiet_NaN(), 0.375f, 0, 0, 0, 0, 0};
    std::vector<int32_t> cast;

private:
    RoundBuffer m_round;
};

struct Script {
    uint32_t window = 0;
    int width = 0, height = 0;
    int frames = 0;
    Peers* peers = nullptr;
    Transport* local = nullptr;
    bool dropShown = false, loadHiddenUnderDrop = false, holdsCursor = false;
    std::string dropText;
    std::vector<int32_t> castBeforeClick, castByClick, castBySilence;
    bool autoVoted = false;
    bool dropHiddenForLoad = false, loadShown = false;
    std::string loadText;
    bool loadHiddenAtEnd = false, dropHiddenAtEnd = false;
    bool takePicture = false;
    refpicture::Picture dropPicture, loadPicture;
    refpicture::Picture* pictureTo = nullptr;
    bool done = false;
};
Script* s_script = nullptr;

std::string LoadBoxText() {
    LoadPercentageText* text = GetLoadPercentageBox().GetText();
    if (!text) return "";
    TextInformation info;
    text->GetInformation(info);
    return info.text ? info.text : "";
}

void Step(const char* step, void*) {
    if (!s_script || s_script->done) return;
    Script& s = *s_script;
    if (std::strcmp(step, "CameraModeAdvance") != 0 || !g_Program.IsGameOpen()) return;
    ++s.frames;
    Peers& peers = *s.peers;
    DropPlayerBox& drop = GetDropPlayerBox();
    LoadPercentageBox& load = GetLoadPercentageBox();
    if (s.frames == 1) {
        if (AI* ai = GetGlobalAI()) ai->DisableTeamAI(2);
    }
    if (s.frames == 5) {
        // The session goes over the network: the second player is silent.
        s.local = Transport::GetSessionTransport();
        Transport::SetSessionTransport(&peers);
        peers.late = true;
    }
    if (s.frames == 14) {
        s.dropShown = drop.IsVisible();
        s.loadHiddenUnderDrop = !load.IsVisible();
        s.dropText = drop.GetStatusText();
        s.takePicture = true;
        s.pictureTo = &s.dropPicture;
    }
    // The drop button: the box at (232, 234), the button at (20, 248) in it.
    PushInterfaceClick(s.window, s.width, s.height, SDL_BUTTON_LEFT, 232.0f + 130.0f, 234.0f + 266.0f,
                       s.frames, 20);
    if (s.frames == 20) s.holdsCursor = GetUIFrameworkState().cursorContainer.Get() == &drop;
    if (s.frames == 22) s.castBeforeClick = peers.cast;
    if (s.frames == 30)
        s.castByClick.assign(peers.cast.begin() + long(s.castBeforeClick.size()), peers.cast.end());
    if (s.frames == 36) {
        // A slow machine may pass the 30 s after which the box votes itself.
        s.castBySilence = peers.cast;
        s.autoVoted = drop.HasVoted();
        // The player is back; the others still load.
        peers.late = false;
        peers.waiting = true;
    }
    if (s.frames == 46) {
        s.dropHiddenForLoad = !drop.IsVisible();
        s.loadShown = load.IsVisible();
        s.loadText = LoadBoxText();
        s.takePicture = true;
        s.pictureTo = &s.loadPicture;
    }
    if (s.frames == 56) peers.waiting = false;
    if (s.frames == 60) {
        s.loadHiddenAtEnd = !load.IsVisible();
        s.dropHiddenAtEnd = !drop.IsVisible();
        Transport::SetSessionTransport(s.local);
        s.done = true;
        g_Program.RequestClose();
    }
}

// Between frames: the frame drawn again with the box, read back, without
// the mouse cursor (where a loaded machine has it is no part of a box). The
// boxes count wall-clock seconds: the picture shows 3 whatever the machine.
void Picture() {
    Script& s = *s_script;
    if (!s.takePicture || !s.pictureTo) return;
    s.takePicture = false;
    if (!GetMainCamera()) return;
    GetDropPlayerBox().SetWaitTime(3000);
    GetDropPlayerBox().UpdateShown(0.0f);
    GetLoadPercentageBox().SetWaitTime(3000);
    CursorInterface& cursor = GetCursorInterface();
    const bool hidden = cursor.IsCursorHidden();
    cursor.SetCursorHidden(true);
    *s.pictureTo = CaptureQuietWorldFrame(s.width, s.height);
    cursor.SetCursorHidden(hidden);
}

class ObjectivesWaitingBoxes : public StarterProgramFixture {
protected:
    void Run(Script& script) {
        script.window = FocusGameWindow();
        ASSERT_NE(script.window, 0u);
        Peers peers;
        peers.CreateGameSetup(true, 0, 0);
        peers.SetPlayer("Host", "", "", 0, 0);
        GameSetup* setup = peers.GetGameSetup();
        ASSERT_NE(setup, nullptr);
        for (int32_t slot = 0; slot < 3; ++slot) {
            setup->SetSlotTypeRaw(slot, SetupSlotType::Human);
            setup->SetSlotNodeId(slot, slot);
        }
        script.peers = &peers;
        s_script = &script;
        const FixedFrameScope frames(33);
        Program::SetStepHook(&Step, nullptr);
        g_Program.SetFrameHook(&Picture);
        g_Program.Run();
        g_Program.SetFrameHook(nullptr);
        Program::SetStepHook(nullptr, nullptr);
        // A run that ended early leaves the stand-in in place: it goes.
        if (Transport::GetSessionTransport() == &peers) Transport::SetSessionTransport(nullptr);
        s_script = nullptr;
        script.peers = nullptr;
    }
    void Check(Script& s, const char* suffix) {
        ASSERT_TRUE(s.done) << "the script ran to its end";
        EXPECT_TRUE(s.dropShown) << "a silent player shows the drop-player box";
        EXPECT_TRUE(s.loadHiddenUnderDrop);
        const std::string quit = LocalizedText("GUI_POP_DROP_YES_QUIT");
        EXPECT_EQ(s.dropText.find(LocalizedText("GUI_POP_DROP_WAIT")), 0u) << s.dropText;
        EXPECT_NE(s.dropText.find("AVeryLongCommanderNa " + quit + "\n"), std::string::npos) << s.dropText;
        EXPECT_EQ(s.dropText.find("AVeryLongCommanderNam"), std::string::npos) << "names cut to 20";
        EXPECT_NE(s.dropText.find(std::string("Joiner ") + LocalizedText("GUI_POP_DROP_VOTE_AITAKEOVER")),
                  std::string::npos)
            << s.dropText;
        EXPECT_NE(s.dropText.find(std::string("Host ") + LocalizedText("GUI_POP_DROP_VOTE_WAITING")),
                  std::string::npos)
            << s.dropText;
        EXPECT_TRUE(s.holdsCursor) << "the shown box holds the cursor over the battle screen";
        EXPECT_EQ(s.castByClick, std::vector<int32_t>{2}) << "the drop button's click casts one drop vote";
        const std::vector<int32_t> votes = s.autoVoted ? std::vector<int32_t>{2, 2} : std::vector<int32_t>{2};
        EXPECT_EQ(s.castBySilence, votes) << "besides the click, at most the one vote of a 30 s silence";
        EXPECT_TRUE(s.dropHiddenForLoad) << "the player back: the drop box goes";
        EXPECT_TRUE(s.loadShown) << "peers loading: the load box shows";
        EXPECT_EQ(s.loadText.find(LocalizedText("GUI_POP_LOAD_WAIT")), 0u) << s.loadText;
        EXPECT_NE(s.loadText.find("Host   100%"), std::string::npos) << s.loadText;
        EXPECT_NE(s.loadText.find("AVeryLongCommanderNa   0%"), std::string::npos) << "NaN shows 0";
        EXPECT_NE(s.loadText.find("Joiner   37%"), std::string::npos) << s.loadText;
        EXPECT_TRUE(s.loadHiddenAtEnd) << "the wait over: the load box goes";
        EXPECT_TRUE(s.dropHiddenAtEnd);
        ASSERT_EQ(s.dropPicture.width, s.width);
        ASSERT_EQ(s.loadPicture.width, s.width);
        const std::string dir = std::string(PALISADE_SOURCE_DIR) + "/tests/program/reference/";
        refpicture::ExpectLikeReference(CropInterfaceRect(s.dropPicture, Rect2f(232, 234, 560, 300)),
                                        dir + "drop_player_box_" + suffix + ".tga");
        refpicture::ExpectLikeReference(CropInterfaceRect(s.loadPicture, Rect2f(262, 264, 500, 240)),
                                        dir + "load_percent_box_" + suffix + ".tga");
    }
};

class ObjectivesWaitingBoxes1024 : public ObjectivesWaitingBoxes {
protected:
    const char* CommandLine() const override {
        return "-nointro -windowed -res 1024 768 sol/kld_mp04_test_map.ias";
    }
};
class ObjectivesWaitingBoxes800 : public ObjectivesWaitingBoxes {
protected:
    const char* CommandLine() const override {
        return "-nointro -windowed -res 800 600 sol/kld_mp04_test_map.ias";
    }
};

TEST_F(ObjectivesWaitingBoxes1024, ASilentPlayerShowsTheDropBoxWhoseButtonVotesThenLoadingPeersTheLoadBox) {
    Script s;
    s.width = 1024, s.height = 768;
    Run(s);
    Check(s, "1024");
}

TEST_F(ObjectivesWaitingBoxes800, TheSameBoxesScaledToAnOtherWindow) {
    Script s;
    s.width = 800, s.height = 600;
    Run(s);
    Check(s, "800");
}

}  // namespace
