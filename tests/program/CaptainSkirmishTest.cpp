// The starter skirmish, headless, with its captains: every captained craft
// holds a number of its own from its team's fleet voices, the voices never
// touch the lockstep generator, and a saved game keeps each captain.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "audio/SoundTables.h"
#include "core/LDataTypes.h"
#include "net/GameSetup.h"
#include "net/NetOrderFactoryScope.h"
#include "net/NetOrderTypes.h"
#include "net/Replay.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "object/Captain.h"
#include "object/Craft.h"
#include "object/ShipSystem.h"
#include "object/Upgrade.h"
#include "object/WeaponSystem.h"
#include "rules/InstantActionServices.h"
#include "object/FleetVoiceCounts.h"
#include "program/InstantAction.h"
#include "program/SaveGame.h"
#include "rules/Race.h"
#include "rules/Team.h"
#include "services/OdfId.h"
#include "services/SRandom.h"
#include "StarterGameFixture.h"
#include "weapons/WeaponsWiring.h"

namespace {

constexpr int kCycles = 330;
constexpr int kSaveAfter = 300;
constexpr int32_t kCycleMs = 33;
constexpr int32_t kPlaces = 2;

int g_lines = 0;

struct CaptainRecord {
    int32_t number;
    std::string name;
};

struct GameRun {
    std::vector<uint32_t> checksums;
    uint32_t randomState = 0;
    int32_t randomCursor = 0;
    std::map<uint32_t, CaptainRecord> captains;  // by craft handle, at the save
};

class CaptainSkirmishTest : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_captains_");
        if (HasFatalFailure()) return;
        // The weapons' wiring saves the ordnance (the freighters' mining
        // beams) with the game.
        InstallWeaponHooks();
        // As the game systems open: the sound tables, then the teams' pools
        // numbered after the fleet voice sets they hold.
        RegisterDataTypes();
        DbDefHeaders::ReadAllHeaders();
        SoundTablesCreate();
        SoundTablesLoad();
        LoadFleetVoiceCounts([](const char* name) {
            const DbSoundInfo* info =
                g_pSoundTable ? g_pSoundTable->LDatabaseTyped<DbSoundInfo>::Find(name) : nullptr;
            return info && info->fileName && ItemCacheHasFile(info->fileName);
        });
        const int32_t* counts = GetFleetVoiceCounts();
        ASSERT_NE(counts, nullptr);
        EXPECT_EQ(counts[3], 4) << "the fourth faction's sets are its own (letter k)";
        SetCaptainCounts(counts);
    }
    void TearDown() override {
        ResetCaptainVoiceOutput();
        ClearCaptainCounts();
        ReleaseFleetVoiceCounts();
        SoundTablesDestroy();
        if (m_entered) LeaveSkirmish();
    }

    void VoicesOn(bool on) {
        ResetCaptainVoiceOutput();
        CaptainVoiceOutput& out = GetCaptainVoiceOutput();
        g_lines = 0;
        // The real pick: a line is only heard when the build made its sound.
        out.queueLine = nullptr;
        if (on) out.queueLine = [](const char*, int32_t, bool, int32_t, int32_t, float, bool) { ++g_lines; };
        out.cutSceneCurrent = [] { return false; };
    }

    static std::map<uint32_t, CaptainRecord> Captains() {
        std::map<uint32_t, CaptainRecord> out;
        for (Craft* c : Craft::GetCraftList())
            if (const Captain* k = c->GetCaptain()) out[c->GetHandle()] = {k->GetNumber(), k->GetName()};
        return out;
    }

    // Each place's round; at cycle 10 every craft is sent ahead, so the
    // captains acknowledge.
    void RunCycles(int first, int last, GameRun& run, bool save) {
        Transport& transport = *Transport::GetSessionTransport();
        RoundBuffer rounds[kPlaces];
        for (int cycle = first; cycle <= last; ++cycle) {
            for (int32_t place = 0; place < kPlaces; ++place) {
                rounds[place].Begin(place, uint32_t(cycle), 0, 0);
                if (cycle != 10) continue;
                RoundBuffer::SetCurrent(&rounds[place]);
                for (Craft* craft : Craft::GetCraftList()) {
                    if (craft->GetTeam() != place + 1 || IsEconomyCraft(*craft)) continue;
                    const uint32_t handle = craft->GetHandle();
                    const Vector3 goal =
                        craft->GetTransformPosition() + craft->GetMatrix().GetRow(2) * 1500.0f;
                    ASSERT_TRUE(NetOrderMove(&handle, 1, NetOrderMove::kGo, 0, goal).Issue());
                }
                RoundBuffer::SetCurrent(nullptr);
            }
            RoundBuffer::SetCurrent(&rounds[transport.GetGameSetup()->GetLocalSlot()]);
            g_Program.GameCycle(kCycleMs);
            RoundBuffer::SetCurrent(nullptr);
            for (int32_t place = 0; place < kPlaces; ++place) rounds[place].Execute(transport, place);
            run.checksums.push_back(ComputeStateChecksum());
            if (cycle == kSaveAfter && save) {
                run.captains = Captains();
                cfg_LoadSaveText = 1;
                ASSERT_EQ(SaveGame(SavePath(true).c_str(), "captains", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
                cfg_LoadSaveText = 0;
                ASSERT_EQ(SaveGame(SavePath(false).c_str(), "captains", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
            }
        }
        run.randomState = g_syncRandom->GetState();
        run.randomCursor = g_syncRandom->GetCursor();
    }

    std::string SavePath(bool text) const {
        return (m_dir / (text ? "captains_text.sav" : "captains.sav")).string();
    }

    void CloseGame() {
        g_Program.GameClose();
        ReleaseGameState();
    }

    NetOrderFactoryScope m_orders;
};

TEST_F(CaptainSkirmishTest, CaptainsHoldTheirNumbersSpeakOffTheLockstepAndLoadAsSaved) {
    VoicesOn(true);
    ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));

    // Every captained craft has a number of its own out of its team's voices.
    std::map<int32_t, std::set<int32_t>> numbersOfTeam;
    int captained = 0;
    for (Craft* c : Craft::GetCraftList()) {
        if (!c->GetCraftClass().m_hasCaptain) continue;
        ASSERT_NE(c->GetCaptain(), nullptr) << c->GetOdfName();
        ++captained;
        const int32_t n = c->GetCaptain()->GetNumber();
        const Team* team = GetTeam(c->GetTeam());
        const bool first = team->race && std::string(team->race->name) == "concord";
        EXPECT_GE(n, first ? 6 : 1) << c->GetOdfName();
        EXPECT_TRUE(numbersOfTeam[c->GetTeam()].insert(n).second)
            << c->GetOdfName() << " shares number " << n;
    }
    EXPECT_GT(captained, 2);

    GameRun voiced;
    RunCycles(1, kCycles, voiced, true);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(g_lines, 0) << "the local fleet acknowledged its move";
    CloseGame();

    // The same game with the voice off: the same lockstep generator and
    // the same checksums.
    VoicesOn(false);
    GameRun silent;
    ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    RunCycles(1, kCycles, silent, false);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(silent.randomState, voiced.randomState);
    EXPECT_EQ(silent.randomCursor, voiced.randomCursor);
    EXPECT_EQ(silent.checksums, voiced.checksums);
    CloseGame();

    // The saves keep every captain and go on with the same checksums.
    VoicesOn(true);
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        ASSERT_TRUE(g_Program.GameOpen(SavePath(text).c_str(), nullptr, Program::kLoadFlagsGame));
        const std::map<uint32_t, CaptainRecord> loaded = Captains();
        ASSERT_EQ(loaded.size(), voiced.captains.size());
        for (const auto& [handle, record] : voiced.captains) {
            ASSERT_TRUE(loaded.count(handle)) << handle;
            EXPECT_EQ(loaded.at(handle).number, record.number);
            EXPECT_EQ(loaded.at(handle).name, record.name);
        }
        GameRun after;
        RunCycles(kSaveAfter + 1, kCycles, after, false);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(after.checksums.size(), size_t(kCycles - kSaveAfter));
        for (size_t c = 0; c < after.checksums.size(); ++c)
            ASSERT_EQ(after.checksums[c], voiced.checksums[size_t(kSaveAfter) + c])
                << "cycle " << kSaveAfter + 1 + c;
        CloseGame();
    }
}

// A fleet ship placed with two of its class's upgrades flies at the raised
// engine level, and its defence counts what they cost.
TEST_F(CaptainSkirmishTest, AFleetShipSpawnsWithItsUpgrades) {
    ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    FleetSpawnRequest request;
    request.team = 1;
    request.classId.SetName("concord_cruiser.odf");
    request.position = Vector3(0.0f, 0.0f, 0.0f);
    request.upgrades = {0, 1};
    request.captain = 8;
    request.registerWithMission = false;
    ASSERT_NE(GetInstantActionServices().spawnCraft, nullptr);
    EXPECT_EQ(GetInstantActionServices().spawnCraft(request), 5);  // the class offers five
    Craft* spawned = Craft::GetCraftList().back();
    ASSERT_STREQ(spawned->GetOdfName(), "concord_cruiser.odf");
    ASSERT_NE(spawned->GetSystem(SYSTEM_ENGINES), nullptr);
    EXPECT_EQ(spawned->GetSystem(SYSTEM_ENGINES)->m_level, 900 + 200 + 100);
    EXPECT_FLOAT_EQ(spawned->GetDefenceValue(), 350.0f + 150.0f + 100.0f);
    std::vector<int32_t> indices;
    ASSERT_TRUE(spawned->GetUpgradeHandler()->CollectIndices(indices));
    EXPECT_EQ(indices, std::vector<int32_t>({0, 1}));
    ASSERT_NE(spawned->GetCaptain(), nullptr);

    // The aft upgrade raises the starter cruiser's one aft torpedo to two.
    auto* weapons = dynamic_cast<WeaponSystem*>(spawned->GetSystem(SYSTEM_WEAPONS));
    ASSERT_NE(weapons, nullptr);
    EXPECT_FLOAT_EQ(weapons->GetAftVexonCapacity(), 1.0f);
    request.upgrades = {3};
    GetInstantActionServices().spawnCraft(request);
    auto* aft = dynamic_cast<WeaponSystem*>(Craft::GetCraftList().back()->GetSystem(SYSTEM_WEAPONS));
    ASSERT_NE(aft, nullptr);
    EXPECT_FLOAT_EQ(aft->GetAftVexonCapacity(), 2.0f);
    EXPECT_FLOAT_EQ(aft->m_aftLoaded, 2.0f);
    CloseGame();
}

}  // namespace
