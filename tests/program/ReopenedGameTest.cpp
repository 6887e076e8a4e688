// Two games in one process, as a player leaves a battle for the menu and
// starts another: the starter skirmish opened, played a little, closed and
// opened again. The modes of the second game answer the layout's events as
// the first game's did (the movement cursor's confirm sends the selection
// off, the chase camera takes its pivot radius), though the program's close rebuilt every message id between
// them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ProgramProcessFixture.h"
#include "command/CameraMode.h"
#include "command/InterfaceState.h"
#include "command/MovementMode.h"
#include "command/OverView.h"
#include "core/LConfig.h"
#include "core/LLog.h"
#include "net/NetOrderTypes.h"
#include "net/RoundBuffer.h"
#include "net/SyncManager.h"
#include "net/TransportLocal.h"
#include "object/SensorSystem.h"
#include "shell/FrontEndGameManager.h"
#include "program/Program.h"
#include "rules/GameType.h"
#include "support/RoundOrders.h"
#include "ui/UIEvent.h"

namespace {

// One event a layout sends a mode, and what shows that the mode took it.
struct ModeCase {
    const char* what;
    const char* mode;
    const char* message;
    void (*fill)(UIEvent&);
    uint8_t order;      // the type of the one order the round gets, or 0
    float pivotRadius;  // the camera mode's radius after it, or 0
};

const ModeCase kCases[] = {
    {"the movement cursor's confirm", "CursorMovement", "MODE_MOVEMENT_CONFIRM", nullptr, NETORDER_MOVE,
     0.0f},
    {"the chase camera's pivot radius", "ChaseCamera", "MODE_SET_PIVOT_RADIUS",
     [](UIEvent& e) { e.SetFloat(7.5f, "pivotRadius"); }, 0, 7.5f},
};
constexpr size_t kCaseCount = sizeof kCases / sizeof kCases[0];

struct GameScript {
    int frame = 0, startedAt = 0, sentAt = 0;
    bool cursorUp = false, ending = false, failed = false;
    std::string why;
    // Each case's orders in the rounds since the events went in.
    std::vector<int> orders = std::vector<int>(kCaseCount, 0);
    std::vector<float> pivot = std::vector<float>(kCaseCount, 0.0f);
};
GameScript* s_game = nullptr;

UIMode* Mode(GameScript& s, const char* name) {
    UIMode* mode = FindUIMode(name);
    if (!mode) s.failed = true, s.why = std::string("no mode ") + name;
    return mode;
}

void Send(UIMode& mode, const ModeCase& c) {
    UIEvent event(GetMessageId(c.message));
    if (c.fill) c.fill(event);
    mode.HandleEvent(&event);
}

void ReadOrders(GameScript& s) {
    const RoundBuffer* round = RoundBuffer::GetCurrent();
    if (!round || !s.sentAt) return;
    const RoundOrders orders = ReadRoundOrders(*round);
    for (size_t i = 0; i < kCaseCount; ++i)
        for (const auto& o : orders) s.orders[i] += kCases[i].order && o->GetType() == kCases[i].order;
}

// Once the game stands: every ship of the player selected and the movement
// cursor up, then each case's event, all in one frame.
void Drive(const char* step, void*) {
    if (!s_game) return;
    GameScript& s = *s_game;
    if (std::strcmp(step, "CameraModeAdvance") == 0) return ReadOrders(s);
    if (std::strcmp(step, "PumpMessages") != 0) return;
    ++s.frame;
    if (!s.startedAt && s.frame >= 30 && GetFocusCraft(false)) {
        s.startedAt = s.frame;
        UIEvent all(GetMessageId("MODE_SELECT_ALL"));
        all.SetBool(true, "player");
        if (UIMode* targeting = Mode(s, "TargetingMode")) targeting->HandleEvent(&all);
        UIEvent on(GetMessageId("MODE_SET_ACTIVE"), "true");
        if (UIMode* cursor = Mode(s, "CursorMovement")) cursor->HandleEvent(&on);
    }
    if (s.startedAt && s.frame == s.startedAt + 10) {
        auto* cursor = dynamic_cast<MovementMode*>(Mode(s, "CursorMovement"));
        s.cursorUp = cursor && cursor->IsActive() && cursor->GetCursor().m_visible;
        const GameTypeGeneral* rules = GetGeneralGameType();
        s.ending = !rules || rules->endingStarted;
        s.sentAt = s.frame;
        for (size_t i = 0; i < kCaseCount && !s.failed; ++i) {
            UIMode* mode = Mode(s, kCases[i].mode);
            if (!mode) break;
            Send(*mode, kCases[i]);
            if (auto* camera = dynamic_cast<CameraMode*>(mode)) s.pivot[i] = camera->GetPivotRadius();
        }
    }
    if (s.failed || s.frame > 600 || (s.sentAt && s.frame > s.sentAt + 5)) {
        if (!s.sentAt && !s.failed) s.failed = true, s.why = "the game never stood";
        g_Program.RequestClose();
    }
}

// Two nodes that disagree on a cycle, as a replay whose recorded checksum
// differs from its own.
class TwoNodes : public TransportLocal {
public:
    bool IsNodeExpected(int32_t node, uint32_t) const override { return node == 0 || node == 1; }
};

void MismatchOnce() {
    const SyncReportHooks saved = GetSyncReportHooks();
    GetSyncReportHooks().showSyncError = nullptr;
    TwoNodes transport;
    SyncManager sync(transport);
    sync.SetNodeChecksum(0, 5);
    sync.SetNodeChecksum(1, 6);
    sync.CompareCycle(3, 3, 1000);
    GetSyncReportHooks() = saved;
    SyncManager::ResetReports();
}

class ReopenedGame : public StarterProgramFixture {
protected:
    const char* CommandLine() const override { return "-headless sol/kld_mp04_test_map.ias"; }
    void TearDown() override {
        Program::SetStepHook(nullptr, nullptr);
        s_game = nullptr;
        ProgramProcessFixture::TearDown();
    }

    GameScript Play() {
        GameScript script;
        s_game = &script;
        Program::SetStepHook(&Drive, nullptr);
        g_Program.Run();
        Program::SetStepHook(nullptr, nullptr);
        s_game = nullptr;
        return script;
    }
};

TEST_F(ReopenedGame, TheSecondGamesModesAnswerTheLayoutsEventsAsTheFirstsDid) {
    for (int game = 1; game <= 2; ++game) {
        SCOPED_TRACE(game == 1 ? "the first game" : "the game opened again");
        if (game == 2) {
            CloseProgram();
            MismatchOnce();
            ASSERT_TRUE(SyncManager::IsSyncError());
            ASSERT_NO_FATAL_FAILURE(OpenProgram());
        }
        const GameScript s = Play();
        ASSERT_FALSE(s.failed) << s.why << " (frame " << s.frame << ")";
        EXPECT_TRUE(s.cursorUp);
        EXPECT_FALSE(s.ending) << "the game is over before it began";
        for (size_t i = 0; i < kCaseCount; ++i) {
            SCOPED_TRACE(kCases[i].what);
            if (kCases[i].order) {
                EXPECT_EQ(s.orders[i], 1);
            }
            if (kCases[i].pivotRadius > 0.0f) {
                EXPECT_FLOAT_EQ(s.pivot[i], kCases[i].pivotRadius);
            }
        }
    }
}

}  // namespace
