// A purchase order is simulation: the starter skirmish recorded while the
// player's purchase screen sends one (as its closing does), then saved a
// while after the ship stands. The recording played back builds the same
// ship and gives the same checksum every frame; the save opened again goes
// on with the recorded run's checksums from the frame it was made in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FixedFrames.h"
#include "ProgramProcessFixture.h"
#include "hud/PurchaseDisplay.h"
#include "net/NetOrderTypes.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "platform/PlatTime.h"
#include "program/Program.h"
#include "program/SaveGame.h"
#include "rules/Team.h"
#include "support/ChecksumLog.h"
#include "support/LogCapture.h"

namespace {

constexpr int kOrderFrame = 60;
constexpr int kSaveFrame = 160;
constexpr int kLastFrame = 260;

int CountHeroes(int32_t team) {
    int n = 0;
    for (Craft* c : Craft::GetCraftList())
        if (c && !c->IsDying() && c->GetTeam() == team && c->GetCraftClass().m_isHero) ++n;
    return n;
}

struct PurchaseRun {
    bool recording = false;  // the first run sends the order and saves
    std::string save;
    int frames = 0;
    int32_t team = -1;
    int spendableBefore = -1, spendableAfter = -1;
    int cost = -1;
    bool sent = false;
    bool saved = false;
    int heroesAtOrder = -1, heroesAtSave = -1, heroesAtEnd = -1;
    std::vector<int> spendable;  // the player's points, frame by frame
};
PurchaseRun* s_run = nullptr;

void Drive(const char* step, void*) {
    if (!s_run || !g_Program.IsGameOpen()) return;
    PurchaseRun& r = *s_run;
    if (std::strcmp(step, "CameraModeAdvance") != 0) return;
    ++r.frames;
    r.spendable.push_back(PurchaseDisplay::SpendablePoints(GetLocalPlayerTeam()));
    if (r.frames == kOrderFrame) {
        r.team = GetLocalPlayerTeam();
        r.heroesAtOrder = CountHeroes(r.team);
        r.spendableBefore = PurchaseDisplay::SpendablePoints(r.team);
        if (r.recording) {
            // The cheapest ship on offer, as the screen's closing sends it.
            const CraftClass* cheapest = nullptr;
            for (const CraftClass* c : PurchaseDisplay::OfferedClasses())
                if (!cheapest || PurchaseDisplay::CostOf(*c) < PurchaseDisplay::CostOf(*cheapest))
                    cheapest = c;
            if (cheapest) {
                r.cost = PurchaseDisplay::CostOf(*cheapest);
                const uint32_t id = cheapest->GetOdfId().Get();
                r.sent = NetOrderPurchaseShips(r.team, &id, 1).Issue();
            }
        }
    }
    if (r.frames == kSaveFrame) r.heroesAtSave = CountHeroes(r.team);
    if (r.frames == kSaveFrame && r.recording) {
        r.spendableAfter = PurchaseDisplay::SpendablePoints(r.team);
        r.saved = SaveGame(r.save.c_str(), "purchase", SAVEGAME_SAVED_GAME) == SAVEGAME_OK;
    }
    if (r.frames == kLastFrame) {
        r.heroesAtEnd = CountHeroes(r.team);
        g_Program.RequestClose();
    }
    plat::Sleep(1);
}

std::string LineWith(const std::string& log, const char* text) {
    const size_t at = log.find(text);
    if (at == std::string::npos) return "";
    const size_t end = log.find('\n', at);
    return log.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

class PurchaseReplay : public StarterLoggedRunFixture {
protected:
    std::string RunProgram(PurchaseRun& run) {
        LogSource* checksums = LogCapture::FindSource("StateChecksum");
        EXPECT_NE(checksums, nullptr);
        LogCapture log({checksums, &LOG_SYSTEM});
        s_run = &run;
        const FixedFrameScope frames(33);
        Program::SetStepHook(&Drive, nullptr);
        g_Program.Run();
        Program::SetStepHook(nullptr, nullptr);
        s_run = nullptr;
        return log.Finish();
    }
    // The recorded run: the order sent and paid, the ship built, the game
    // saved after it; its log and its frames' checksums.
    void RecordPurchase(PurchaseRun& recorded, std::string& log, std::vector<uint32_t>& sums) {
        recorded.recording = true;
        recorded.save = (m_config / "purchase.sav").string();
        log = RunProgram(recorded);
        ASSERT_TRUE(recorded.sent) << "the order went into the frame's round";
        ASSERT_GE(recorded.spendableBefore, recorded.cost)
            << "the skirmish's points pay for the cheapest offer";
        EXPECT_EQ(recorded.spendableAfter, recorded.spendableBefore - recorded.cost)
            << "its points committed";
        EXPECT_EQ(recorded.heroesAtEnd, recorded.heroesAtOrder + 1) << "the cycle built the bought ship";
        ASSERT_TRUE(recorded.saved) << "saved after the purchase";
        sums = LoggedChecksums(log);
        ASSERT_GT(sums.size(), size_t(kSaveFrame));
    }
    void SetUp() override {
        m_commandLine = "-nointro -windowed -res 800 600 -record sol/kld_mp04_test_map.ias";
        StarterLoggedRunFixture::SetUp();
    }
};

TEST_F(PurchaseReplay, ThePurchaseOrderBuildsInTheCycleAndItsSaveGoesOnWithEqualChecksums) {
    PurchaseRun recorded;
    std::string log;
    std::vector<uint32_t> sums;
    ASSERT_NO_FATAL_FAILURE(RecordPurchase(recorded, log, sums));

    CloseProgram();
    m_commandLine = "-nointro -windowed -res 800 600 " + recorded.save;
    ASSERT_NO_FATAL_FAILURE(OpenProgram());
    PurchaseRun loaded;
    const std::string loadedLog = RunProgram(loaded);
    // The loaded game's frames count from its opening: its first checksum
    // is found among the recorded run's, after the purchase, and every
    // later one follows the recorded run frame by frame.
    const std::vector<uint32_t> loadedSums = LoggedChecksums(loadedLog);
    ASSERT_FALSE(loadedSums.empty());
    size_t from = 0;
    while (from < sums.size() && sums[from] != loadedSums[0]) ++from;
    ASSERT_LT(from, sums.size()) << "the loaded game's first frame is one of the recorded run's";
    EXPECT_GT(from, size_t(kOrderFrame) / 2) << "a frame after the purchase";
    size_t compared = 0;
    for (; compared < loadedSums.size() && from + compared < sums.size(); ++compared)
        ASSERT_EQ(loadedSums[compared], sums[from + compared]) << "recorded frame " << from + compared + 1;
    EXPECT_GT(compared, size_t(50));
    // The save holds the player's campaign state: the loaded game opens
    // with the points the purchase left.
    ASSERT_FALSE(loaded.spendable.empty());
    EXPECT_EQ(loaded.spendable.front(), recorded.spendableAfter);
    EXPECT_GT(loaded.spendable.front(), 0);
    EXPECT_EQ(loaded.heroesAtEnd, recorded.heroesAtOrder + 1) << "the save holds the bought ship";
}

// The order's points are checked against the place's campaign state, which
// the replay carries beside its opening chapter: played back, the purchase
// is paid for again and every frame's checksum is the recorded one.
TEST_F(PurchaseReplay, ThePurchaseOrderPlaysBackWithEqualChecksums) {
    PurchaseRun recorded;
    std::string log;
    std::vector<uint32_t> sums;
    ASSERT_NO_FATAL_FAILURE(RecordPurchase(recorded, log, sums));
    const std::string line = LineWith(log, "Replay recorded to ");
    ASSERT_FALSE(line.empty());
    const std::string replay = line.substr(std::strlen("Replay recorded to "));

    CloseProgram();
    m_commandLine = "-nointro -windowed -res 800 600 " + replay;
    ASSERT_NO_FATAL_FAILURE(OpenProgram());
    PurchaseRun played;
    const std::string playedLog = RunProgram(played);
    EXPECT_NE(playedLog.find("Replay played to its end\n"), std::string::npos)
        << LineWith(playedLog, "Replay");
    const std::vector<uint32_t> playedSums = LoggedChecksums(playedLog);
    ASSERT_GE(playedSums.size(), size_t(kSaveFrame));
    for (size_t c = 0; c < playedSums.size() && c < sums.size(); ++c)
        ASSERT_EQ(playedSums[c], sums[c]) << "frame " << c + 1;
    EXPECT_EQ(played.spendableBefore, recorded.spendableBefore) << "the place's points came with the replay";
    EXPECT_EQ(played.heroesAtSave, recorded.heroesAtSave) << "the replay bought it too";
}

}  // namespace
