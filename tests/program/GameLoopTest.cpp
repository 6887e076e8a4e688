#include "program/GameLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/LMessageBox.h"
#include "net/GameSetup.h"
#include "net/TransportLocal.h"
#include "services/UserProfile.h"
#include "ui/DisplayInterface.h"

namespace {

struct Steps {
    std::vector<std::string> names;
    static void Hook(const char* step, void* context) {
        static_cast<Steps*>(context)->names.emplace_back(step);
    }
    // True when expected appears in order (other steps may come between).
    bool HasInOrder(const std::vector<std::string>& expected) const {
        auto it = names.begin();
        for (const std::string& e : expected) {
            it = std::find(it, names.end(), e);
            if (it == names.end()) return false;
            ++it;
        }
        return true;
    }
    bool Has(const char* name) const { return std::find(names.begin(), names.end(), name) != names.end(); }
};

class GameLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoopModeResetStack();
        Program::SetStepHook(&Steps::Hook, &m_steps);
        m_oldSp = cfg_SP_GAME_SPEED;
        m_oldMp = cfg_MP_GAME_SPEED;
    }
    void TearDown() override {
        Program::SetStepHook(nullptr, nullptr);
        g_Program.GameClose();
        // The loop's open made the interface's sprites without a device: they
        // go, so that a program opened later makes its own.
        CloseDisplays();
        if (Transport* t = Transport::GetSessionTransport()) delete t;
        delete g_pUserProfile;
        g_pUserProfile = nullptr;
        cfg_SP_GAME_SPEED = m_oldSp;
        cfg_MP_GAME_SPEED = m_oldMp;
        LoopModeResetStack();
    }

    Steps m_steps;
    float m_oldSp = 3.0f;
    float m_oldMp = 3.0f;
};

TEST_F(GameLoopTest, EnterOpensTheGameOnALocalTransport) {
    GameLoopImp loop("no_such_mission.sol");
    EXPECT_STREQ(loop.GetName(), "Game");
    EXPECT_STREQ(loop.GetGameText().c_str(), "no_such_mission.sol");
    loop.Enter();
    EXPECT_TRUE(
        m_steps.HasInOrder({"ClaimDevice", "LoadingScreenStart", "CreateLocalTransport", "SessionKind",
                            "GameOpen", "GameOpenPreLoad", "GameOpenLoad", "GameOpenPostLoad",
                            "WaitUrgentTextures", "LoadingScreenEnd", "AudioUnpause", "GamePadsReset",
                            "TransportOpenGameLoop", "ClaimDevice", "GamePadRumble", "InputResumeSampling"}));
    auto* transport = dynamic_cast<TransportLocal*>(Transport::GetSessionTransport());
    ASSERT_NE(transport, nullptr);
    EXPECT_TRUE(transport->IsGameLoopOpen());
    EXPECT_TRUE(loop.IsGameOpen());
    EXPECT_FALSE(loop.IsNetwork());
    // The transport's first step ran at once.
    EXPECT_EQ(g_Program.GetCycleCount(), 1u);

    // One frame: the transport drives the program's frame, then its cycle.
    m_steps.names.clear();
    loop.Frame();
    EXPECT_TRUE(m_steps.HasInOrder({"ProfileFrame", "RenderFrame", "TransportEndOfFrame",
                                    "CaptainTimersAdvance", "SimulateAll", "GameStatsTimer"}));
    EXPECT_EQ(g_Program.GetFrameCount(), 1u);
    EXPECT_EQ(g_Program.GetCycleCount(), 2u);

    m_steps.names.clear();
    loop.Leave();
    EXPECT_TRUE(m_steps.HasInOrder({"InputPauseSampling", "TransportEndGame", "AudioPause", "GameClose",
                                    "ReleaseGameState", "TransportEndSession", "ReleaseCursor"}));
    EXPECT_EQ(Transport::GetSessionTransport(), nullptr);  // the local transport went with the session
    EXPECT_FALSE(g_Program.IsGameOpen());
}

TEST_F(GameLoopTest, SuspendAndResumeKeepTheGame) {
    GameLoopImp loop("no_such_mission.sol");
    loop.Enter();
    m_steps.names.clear();
    loop.m_resumeFlags = 1;
    loop.Leave();
    EXPECT_TRUE(m_steps.HasInOrder({"InputPauseSampling", "AudioPause", "PushViewMode", "ReleaseCursor"}));
    EXPECT_FALSE(m_steps.Has("GameClose"));
    EXPECT_TRUE(g_Program.IsGameOpen());

    m_steps.names.clear();
    loop.Enter();
    EXPECT_TRUE(
        m_steps.HasInOrder({"AudioUnpause", "PopViewMode", "OverviewCurrent", "InputResumeSampling"}));
    EXPECT_FALSE(m_steps.Has("GameOpen"));
    EXPECT_EQ(loop.m_resumeFlags, 0u);

    // Abandoning a suspended game closes it.
    loop.m_resumeFlags = 1;
    m_steps.names.clear();
    loop.Abandon();
    EXPECT_TRUE(
        m_steps.HasInOrder({"PopViewMode", "InputPauseSampling", "GameClose", "TransportEndSession"}));
    EXPECT_FALSE(g_Program.IsGameOpen());
}

TEST_F(GameLoopTest, ProfileSpeedBySessionKind) {
    g_pUserProfile = new UserProfile;
    cfg_SP_GAME_SPEED = 4.0f;
    cfg_MP_GAME_SPEED = 5.0f;

    // Single player: the speed changes and stays.
    g_pUserProfile->m_game.gameSpeed = 2.0f;
    {
        GameLoopImp loop("no_such_mission.sol");
        loop.Enter();
        EXPECT_EQ(Transport::GetSessionTransport()->GetGameSpeed(), 4);
        loop.Leave();
    }
    EXPECT_FLOAT_EQ(g_pUserProfile->m_game.gameSpeed, 4.0f);

    // Skirmish: the speed found on entry comes back.
    g_pUserProfile->m_game.gameSpeed = 2.0f;
    auto* skirmish = new TransportLocalInstantAction();
    Transport::SetSessionTransport(skirmish);
    skirmish->CreateGameSetup(true, 0, 0);
    {
        GameLoopImp loop("no_such_mission.sol");
        loop.Enter();
        EXPECT_EQ(skirmish->GetGameSpeed(), 5);
        EXPECT_FLOAT_EQ(g_pUserProfile->m_game.gameSpeed, 5.0f);
        loop.Leave();
    }
    EXPECT_FLOAT_EQ(g_pUserProfile->m_game.gameSpeed, 2.0f);
}

// Speeds from every way in are held to 0..6 (0 stops game time, 3 is normal);
// a float is clamped before it becomes an integer, NaN gives normal speed.
TEST_F(GameLoopTest, GameSpeedIsClampedOnEveryPath) {
    struct Case {
        float asked;
        int32_t want;
    };
    const Case cases[] = {{-3.0f, 0}, {0.0f, 0},          {3.0f, 3},  {6.0f, 6},
                          {30.0f, 6}, {std::nanf(""), 3}, {1e30f, 6}, {-1e30f, 0}};
    g_pUserProfile = new UserProfile;
    for (const Case& c : cases) {
        // The settings: cfg_SP_GAME_SPEED on a single-player transport,
        // cfg_MP_GAME_SPEED on a skirmish; the profile takes what was set.
        cfg_SP_GAME_SPEED = c.asked;
        cfg_MP_GAME_SPEED = c.asked;
        TransportLocal single;
        TransportLocalInstantAction skirmish;
        for (Transport* t : {static_cast<Transport*>(&single), static_cast<Transport*>(&skirmish)}) {
            GameLoopImp loop("no_such_mission.sol");
            loop.ApplySessionKind(*t);
            EXPECT_EQ(t->GetGameSpeed(), c.want) << c.asked;
            EXPECT_EQ(g_pUserProfile->m_game.gameSpeed, float(c.want)) << c.asked;
        }
        // The profile field read on entry, and the order's conversion.
        EXPECT_EQ(Transport::ClampGameSpeed(c.asked), c.want) << c.asked;
        // The SetGameSpeed order also sets the options' speed.
        if (!std::isnan(c.asked) && std::fabs(c.asked) < 1e9f) {
            single.OnSetGameSpeed(1, int32_t(c.asked));
            EXPECT_EQ(single.GetGameSpeed(), c.want) << c.asked;
            EXPECT_EQ(g_pUserProfile->m_game.gameSpeed, float(c.want)) << c.asked;
        }
    }
}

// The box the dialog function would show, and the answer it gives.
TEST(ProgramDialogTest, TheCoreDialogIsTheProgramsBox) {
    EXPECT_EQ(LMessageBox::GetBoxFunction(), &LMessageBox::DialogBox);
}

}  // namespace
