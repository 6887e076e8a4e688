// Two starter cruisers, armed with the starter beam and torpedo records as
// a test weapon kind, fight in a headless skirmish through the orders a
// player's machine sends (focus, target, fire); a third warps far ahead.
// The game runs twice to the same checksums, and a save at cycle 300 loaded
// again goes on to them with the shots it had in flight.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "object/GameObjectClass.h"
#include "object/GameObjectServices.h"
#include "services/SRandom.h"
#include "StarterGameFixture.h"
#include "net/GameSetup.h"
#include "net/NetOrderTypes.h"
#include "net/Replay.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "object/WeaponSystem.h"
#include "program/InstantAction.h"
#include "program/SaveGame.h"
#include "rules/Team.h"
#include "services/CampaignState.h"
#include "services/ParameterDB.h"
#include "support/LogCapture.h"
#include "support/StarterAudio.h"
#include "support/TestGun.h"
#include "tactical/CraftProcess.h"
#include "weapons/Ordnance.h"
#include "weapons/OrdnanceClass.h"
#include "weapons/WeaponsWiring.h"
#include "weapons/WeaponClass.h"
#include "rules/Terramap.h"

namespace {

constexpr int32_t kCycleMs = 33;
constexpr int kCycles = 900;
constexpr int kSaveAfter = 300;

// The fire orders' tags, as the craft process reads them.
uint32_t Tag(const char (&t)[5]) { return CraftProcess::KindTag(t); }

class WeaponsSkirmishTest : public StarterLocalSessionFixture {
protected:
    void SetUp() override {
        Enter("palisade_weapons_skirmish_");
        if (HasFatalFailure()) return;
        // The sound tables and the audio manager, as the program opens them:
        // what the weapons ask to play is held by the audio's registry.
        ASSERT_NO_FATAL_FAILURE(m_audio.Open());
        // The shots' world block and the weapon and shot checksums.
        InstallWeaponHooks();
        // The starter weapons as the test kind: made before anything asks
        // for them, so every lookup (a load's too) finds these records.
        for (const char* file : {"concord_vorlance.odf", "concord_vexon.odf"})
            ASSERT_NE(m_gunRecords.Make(m_gunPrototype, file), nullptr) << file;
        OpenLocalSession();
        std::vector<FleetClassInfo> classes;
        GetInstantActionServices().listCraftClasses(classes);
        for (const FleetClassInfo& c : classes) {
            if (std::string(c.id.GetName()).find("cruiser") == std::string::npos) continue;
            auto* ship = new FleetObject;
            ship->SetPrjID(c.id);
            m_state.GetFleet().Add(ship);
        }
    }
    void TearDown() override {
        if (!m_entered) return;
        CloseLocalSession();
        m_gunRecords.Restore();
        ClearWeaponClassRegistries();
        m_audio.Close();
        Leave();
    }

    static WeaponClass* Record(const char* file) {
        OdfId id;
        id.SetName(file);
        return WeaponClass::GetWeaponClass(id);
    }
    // Two cruisers face each other 180 apart: two beam banks and a launcher
    // each; the second changes sides. A third craft is sent 20000 ahead at warp.
    void Arm(bool warp = false) {
        // A second game of the process opens with the lockstep generator
        // elsewhere (the opening draws differ; not the weapons'): both runs
        // arm from the first run's state.
        if (m_armState == 0) {
            m_armState = g_syncRandom->GetState();
            m_armCursor = g_syncRandom->GetCursor();
        } else {
            g_syncRandom->SetState(m_armState, m_armCursor);
        }
        // A map that holds the warp's goal: paths and goals are kept in its box.
        Terramap& map = GetTerramap();
        map.minX = map.minY = map.minZ = map.playMinX = map.playMinY = map.playMinZ = -30000.0f;
        map.maxX = map.maxY = map.maxZ = map.playMaxX = map.playMaxY = map.playMaxZ = 30000.0f;
        std::vector<Craft*> crafts;
        for (Craft* c : Craft::GetCraftList())
            if (c->GetWeaponSystem() && c->HasEngines()) crafts.push_back(c);
        ASSERT_GE(crafts.size(), 3u);
        m_a = crafts[0];
        m_b = crafts[1];
        m_w = crafts[2];
        m_b->ChangeTeam(2);
        m_b->SetPerceivedTeam(2);
        GetTeam(1)->SetRelation(2, Team::ENEMY);
        GetTeam(2)->SetRelation(1, Team::ENEMY);
        Matrix34 t;
        Matrix34LookDirection(t, Vector3(0, 0, 0), Vector3(0, 0, 1));
        m_a->SetTransform(t);
        Matrix34LookDirection(t, Vector3(0, 0, 180), Vector3(0, 0, -1));
        m_b->SetTransform(t);
        Matrix34LookDirection(t, Vector3(-3000, 0, -3000), Vector3(0, 0, 1));
        m_w->SetTransform(t);
        for (Craft* c : {m_a, m_b}) {
            WeaponSystem& ws = *c->GetWeaponSystem();
            // Only the test kind: the ship's own banks go.
            for (Weapon* w : ws.m_weapons) delete w;
            ws.m_weapons.clear();
            ws.m_selected = nullptr;
            for (const char* file : {"concord_vorlance.odf", "concord_vorlance.odf", "concord_vexon.odf"})
                ws.m_weapons.push_back(Record(file)->NewWeapon(c, {}));
            ws.FindVexonLaunchers();
            ws.RebuildRangeStats();
            ws.m_energyPool = 1.0f;
        }
        // Two mines of the first cruiser's side: one within the second
        // cruiser's reach, one that still waits when the game is saved.
        OdfId mineId;
        mineId.SetName("concord_mine.odf");
        OrdnanceClass* mine = OrdnanceClass::Find(mineId);
        ASSERT_NE(mine, nullptr);
        for (const Vector3& at : {Vector3(40, 0, 130), Vector3(900, 0, 0)}) {
            Matrix34 m = Matrix34Identity;
            m.SetRow(3, at);
            mine->Fire(nullptr, m, m_a->GetWeaponSystem()->m_weapons.back(), false);
        }
        if (!warp) return;
        m_w->SetCommand(AiCmdInfo(CMD_GO_WARP, Vector3(-3000, 0, 17000), 0, false));
        m_w->SetImpulseSpeed(1.0f);
    }
    // The orders of the player's machine for the first cruiser.
    void Orders() {
        NetOrderSetPlayerFocusEntity(m_a->GetHandle(), true).Execute(*m_transport, 0);
        NetOrderSetCurrentTarget(m_a->GetHandle(), m_b->GetHandle()).Execute(*m_transport, 0);
        NetOrderFireWeapon(m_a->GetHandle(), int32_t(Tag("VORL")), true, false).Execute(*m_transport, 0);
        NetOrderFireWeapon(m_a->GetHandle(), int32_t(Tag("VXTP")), true, false).Execute(*m_transport, 0);
    }
    void Run(int first, int last, std::vector<uint32_t>& checksums, const std::string* saveTo) {
        for (int cycle = first; cycle <= last; ++cycle) {
            if (cycle % 40 == 1) Orders();
            g_Program.GameCycle(kCycleMs);
            checksums.push_back(ComputeStateChecksum());
            if (saveTo && cycle == kSaveAfter) {
                m_inFlightAtSave = OrdnanceLockstepList().size();
                m_minesAtSave = 0;
                for (const Ordnance* o : OrdnanceLockstepList())
                    if (o->m_kindFlags & Ordnance::KIND_MINE) ++m_minesAtSave;
                ASSERT_EQ(SaveGame(saveTo->c_str(), "weapons", SAVEGAME_SAVED_GAME), SAVEGAME_OK);
            }
        }
    }
    void Find() {
        m_a = m_b = m_w = nullptr;
        // A map that holds the warp's goal: paths and goals are kept in its box.
        Terramap& map = GetTerramap();
        map.minX = map.minY = map.minZ = map.playMinX = map.playMinY = map.playMinZ = -30000.0f;
        map.maxX = map.maxY = map.maxZ = map.playMaxX = map.playMaxY = map.playMaxZ = 30000.0f;
        std::vector<Craft*> crafts;
        for (Craft* c : Craft::GetCraftList())
            if (c->GetWeaponSystem() && c->HasEngines()) crafts.push_back(c);
        ASSERT_GE(crafts.size(), 3u);
        m_a = crafts[0];
        m_b = crafts[1];
        m_w = crafts[2];
    }

    StarterAudio m_audio;
    TestGunClass m_gunPrototype;
    TestGunRecords m_gunRecords;
    Craft *m_a = nullptr, *m_b = nullptr, *m_w = nullptr;
    size_t m_inFlightAtSave = 0;
    int m_minesAtSave = 0;
    uint32_t m_armState = 0;
    int32_t m_armCursor = 0;
};

TEST_F(WeaponsSkirmishTest, CruisersFireThroughOrdersAndASaveGoesOnAlike) {
    const std::string save = (m_dir / "weapons.sav").string();
    std::vector<uint32_t> first, second, loaded;

    // Both runs start from what closing a game leaves behind (tests that ran
    // before in this process may leave it otherwise).
    ASSERT_TRUE(g_Program.GameOpen("no_such_map.sol", nullptr, Program::kLoadFlagsGame));
    g_Program.GameClose();
    ASSERT_TRUE(g_Program.GameOpen("no_such_map.sol", nullptr, Program::kLoadFlagsGame));
    ASSERT_NO_FATAL_FAILURE(Arm(true));
    ASSERT_TRUE(m_a->IsHostileTo(*m_b));
    StarterAudio::ListenAt(m_a->GetTransformPosition());
    // No scanner runs here: the show-everything switch lets the local
    // machine hear the crafts (a one-shot of an unseen source is refused).
    bool (*const showAll)() = GetGameObjectServices().showAll;
    GetGameObjectServices().showAll = [] { return true; };
    m_audio.NewSounds();  // the engines' hums
    std::string trace;
    {
        LogCapture log({&LOG_NET_XBOX});
        Run(1, 1, first, nullptr);
        trace = log.Finish();
    }
    char line[128];
    std::snprintf(line, sizeof(line), "fire_at_regular(%08x) trigger_vorlances@%08x", m_a->GetHandle(),
                  m_b->GetHandle());
    EXPECT_NE(trace.find(line), std::string::npos) << trace;
    std::snprintf(line, sizeof(line), "vorlance_simulate(%08x) fired case=1", m_a->GetHandle());
    EXPECT_NE(trace.find(line), std::string::npos) << trace;
    // Two beam banks fired in the cycle: one fire sound of the beams' group
    // on the firing cruiser, and the torpedo's launch at most.
    int beams = 0, torpedoes = 0;
    std::string heard;
    for (const StarterAudio::Heard& h : m_audio.NewSounds()) {
        heard += h.file + " ";
        if (h.file == "beam_light.wav" || h.file == "beam_heavy.wav") ++beams;
        if (h.file == "torpedo.wav") ++torpedoes;
    }
    GetGameObjectServices().showAll = showAll;
    EXPECT_EQ(beams, 1) << heard;
    EXPECT_LE(torpedoes, 1) << heard;
    ASSERT_FALSE(OrdnanceLockstepList().empty());
    for (const Ordnance* o : OrdnanceLockstepList()) {
        if (!(o->m_kindFlags & Ordnance::KIND_MINE)) {
            EXPECT_EQ(o->GetTargetHandle(), m_b->GetHandle());
        }
    }
    Run(2, kCycles, first, &save);
    EXPECT_GT(m_inFlightAtSave, 0u) << "a shot in flight at the save";
    EXPECT_EQ(m_minesAtSave, 1) << "the far mine waits; the near one has struck";
    g_Program.GameClose();

    // Again from the start: the same checksums.
    ASSERT_TRUE(g_Program.GameOpen("no_such_map.sol", nullptr, Program::kLoadFlagsGame));
    ASSERT_NO_FATAL_FAILURE(Arm(true));
    Run(1, kCycles, second, nullptr);
    EXPECT_EQ(first, second);
    g_Program.GameClose();

    // From the save at cycle 300.
    ASSERT_TRUE(g_Program.GameOpen(save.c_str(), nullptr, Program::kLoadFlagsGame));
    ASSERT_NO_FATAL_FAILURE(Find());
    EXPECT_EQ(OrdnanceLockstepList().size(), m_inFlightAtSave);
    Run(kSaveAfter + 1, kCycles, loaded, nullptr);
    ASSERT_EQ(loaded.size(), size_t(kCycles - kSaveAfter));
    for (size_t c = 0; c < loaded.size(); ++c)
        ASSERT_EQ(loaded[c], first[kSaveAfter + c]) << "cycle " << kSaveAfter + 1 + c;
}

// A GO_WARP order 20000 ahead: the craft goes to warp and drops out of it
// at its goal.
TEST_F(WeaponsSkirmishTest, AGoWarpOrderWarpsAndDropsOutAtItsGoal) {
    ASSERT_TRUE(g_Program.GameOpen("no_such_map.sol", nullptr, Program::kLoadFlagsGame));
    ASSERT_NO_FATAL_FAILURE(Arm(true));
    const Vector3 goal(-3000, 0, 17000);
    LogCapture log({LogCapture::FindSource("LOG_WARP2")});
    bool warped = false;
    double dropDistance = -1.0;
    std::vector<uint32_t> checksums;
    for (int cycle = 1; cycle <= 900 && dropDistance < 0.0; ++cycle) {
        g_Program.GameCycle(kCycleMs);
        if (m_w->IsAtWarp()) warped = true;
        if (warped && !m_w->IsAtWarp()) dropDistance = Vector3DistanceGuarded(m_w->GetPosition(), goal);
    }
    const std::string text = log.Finish();
    EXPECT_TRUE(warped);
    char line[64];
    std::snprintf(line, sizeof(line), "Warp id: %d", int32_t(m_w->GetHandle()));
    EXPECT_NE(text.find(line), std::string::npos) << text.substr(0, 2000);
    std::snprintf(line, sizeof(line), "Exit Warp id: %d", int32_t(m_w->GetHandle()));
    EXPECT_NE(text.find(line), std::string::npos) << text.substr(0, 2000);
    EXPECT_GE(dropDistance, 0.0) << "out of warp again";
    EXPECT_LT(dropDistance, double(m_w->GetTooCloseToWarpDistance())) << "at its goal";
    for (int cycle = 0; cycle < 600; ++cycle) g_Program.GameCycle(kCycleMs);
    // Then it stops there.
    EXPECT_EQ(m_w->GetCraftProcess()->PrimaryCommand, CMD_STOP);
    EXPECT_LT(m_w->GetSpeed(), 1.0f);
    EXPECT_LT(Vector3DistanceGuarded(m_w->GetPosition(), goal), double(m_w->GetTooCloseToWarpDistance()));
    EXPECT_FALSE(m_w->IsAtWarp());
}

}  // namespace
