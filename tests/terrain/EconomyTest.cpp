// Freighters' holds, mining stations' freighter and dock, cargo ships'
// records and values, and trading stations' docking states: the rules of
// the economy's objects, on small definition files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "net/AiCmdInfo.h"
#include "object/EngineSystem.h"
#include "object/GameObjectServices.h"
#include "object/ObjectFixture.h"
#include "rules/Race.h"
#include "rules/Terramap.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/WorldSave.h"
#include "terrain/CargoShip.h"
#include "terrain/DebriefingData.h"
#include "terrain/Freighter.h"
#include "terrain/MiningStation.h"
#include "terrain/QueueManager.h"
#include "terrain/ResourceTransferInterface.h"
#include "terrain/TerrainServices.h"
#include "terrain/TerrainWiring.h"
#include "terrain/TradingStation.h"

namespace {

// The fixture gives the tests small definition files, a bounded map and a typed builder. The tests
// drive cargo, docking and trade methods directly, one step at a time, instead of running a whole
// simulation. Kinds are plain numbers throughout: 2 is veridium and 3 is aurex, while 6 means no
// kind in a freighter but goods in a cargo ship's record.
class Economy : public ObjectWorld {
protected:
    // The expected numbers below come from these files: a hauler holds 100 of either kind, a
    // trader 150, Cloth has factor 1.0 and Scrap 0.5. Only market.odf sets a trade profit, and
    // idle.odf and bare.odf leave out the very keys their tests need to be missing.
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        const std::string craft = "maximumCrew = 10\nhasEngines = 1\nenginesLevel = 1000\n";
        return {
            {"odf/ships/hauler.odf", "classLabel = \"freighter\"\n" + craft +
                                         "maxVeridium = 100\nmaxAurex = 100\n"
                                         "resourcesCanHandle = \"Veridium\" \"Aurex\"\n"},
            {"odf/ships/empty.odf", "classLabel = \"freighter\"\n" + craft},
            {"odf/ships/trader.odf", "classLabel = \"cargo_ship\"\n" + craft + "m_maxResource = 150\n"},
            {"odf/stations/mine.odf",
             "classLabel = \"mining\"\nmaximumCrew = 100\nfreighterName = \"hauler\"\n"
             "VeridiumTransferRate = 20\n"},
            {"odf/stations/idle.odf", "classLabel = \"mining\"\nmaximumCrew = 100\n"},
            {"odf/stations/market.odf",
             "classLabel = \"trading_station\"\nmaximumCrew = 100\n"
             "percentTradeProfit = 10\ncargoKey1 = \"Cloth\"\ncargoValue1 = 1.0\n"},
            {"odf/stations/halfmarket.odf",
             "classLabel = \"trading_station\"\nmaximumCrew = 100\n"
             "cargoKey1 = \"Scrap\"\ncargoValue1 = 0.5\n"},
            {"odf/stations/bare.odf", "classLabel = \"trading_station\"\nmaximumCrew = 100\n"},
            {"odf/stations/ore.odf", "classLabel = \"resource\"\namtVeridium = 500\namtAurex = 500\n"},
            {"odf/stations/rock.odf", "classLabel = \"testobj\"\nresource = \"ore\"\n"},
        };
    }
    // The terrain services are cleared after the base set-up, so a test begins with no callbacks
    // but those it installs itself. The map spans 5000 either way in x and z, and the farthest
    // stations are placed right on that edge.
    void SetUp() override {
        InstallTerrainHooks();
        ObjectWorld::SetUp();
        GetTerrainServices() = TerrainServices();
        GetTerramap().Set(-5000, -1000, -5000, 5000, 1000, 5000);
    }
    // The services are cleared before the base tear-down because the callbacks outlive the test
    // body. The one counting processes writes through a pointer to a local variable that is gone
    // by now.
    void TearDown() override {
        GetTerrainServices() = TerrainServices();
        ObjectWorld::TearDown();
    }
    // Returns null when the class is not found, and also when the object built is not a T, since
    // the cast is checked. Tests therefore assert the pointer before they use it.
    template <typename T>
    T* Build(const char* file, int32_t team, const Vector3& at = Vector3Zero) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
        EXPECT_NE(c, nullptr) << file;
        Matrix34 t;
        Matrix34LookDirection(t, at, Vector3(0, 0, 1));
        return c ? dynamic_cast<T*>(c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1)) : nullptr;
    }
};

TEST_F(Economy, TheHoldTakesOneKindWithinItsCapacity) {
    Freighter* none = Build<Freighter>("empty.odf", 1);
    ASSERT_NE(none, nullptr);
    // No capacity at all: no kind, and whatever is added is clamped away.
    EXPECT_EQ(none->GetCargoKind(), 6);
    none->AddCargo(50.0f, 2);
    EXPECT_EQ(none->GetCargoAmount(2), 0.0f);

    Freighter* f = Build<Freighter>("hauler.odf", 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetCargoKind(), 2) << "the first kind with room";
    // 60 of 100 leaves 40 free. Another 500 would make 560, so the hold stops at 100 and the
    // excess is lost. The hold is then full when the second kind arrives, which shows that the old
    // cargo is discarded, not the new one refused.
    f->AddCargo(60.0f, 2);
    EXPECT_FLOAT_EQ(f->GetFreeCapacity(2), 40.0f);
    f->AddCargo(500.0f, 2);
    EXPECT_FLOAT_EQ(f->GetCargoAmount(2), 100.0f) << "capped at the capacity";
    // A second kind empties the hold first.
    f->AddCargo(10.0f, 3);
    EXPECT_EQ(f->GetCargoKind(), 3);
    EXPECT_FLOAT_EQ(f->GetCargoAmount(3), 10.0f);
    EXPECT_EQ(f->GetCargoAmount(2), 0.0f);
    // A negative amount takes cargo out: 10 - 50 would be -40, and the hold stops at 0.
    f->AddCargo(-50.0f, 3);
    EXPECT_EQ(f->GetCargoAmount(3), 0.0f) << "never below 0";
}

TEST_F(Economy, AurexWeighsTheEnginesDownAndFeedsTheBlast) {
    Freighter* f = Build<Freighter>("hauler.odf", 1);
    ASSERT_NE(f, nullptr);
    EXPECT_FLOAT_EQ(f->AurexSpeedFactor(), 1.0f) << "veridium does not slow it";
    f->AddCargo(100.0f, 3);
    EXPECT_NEAR(f->AurexSpeedFactor(), 0.33f, 1e-6f);
    auto* engines = static_cast<EngineSystem*>(f->GetSystem(SYSTEM_ENGINES));
    ASSERT_NE(engines, nullptr);
    // The setting is first raised to the full speed so that Simulate has something to cut. From a
    // low setting the check below would pass even if the load were ignored.
    engines->SetSpeedSetting(engines->GetMaxSpeed(10000.0f, true));
    f->Simulate(0.033f);
    EXPECT_LE(engines->GetSpeedSetting(), engines->GetMaxSpeed(10000.0f, true) * 0.33f + 1e-3f);
    f->StartDying();
    EXPECT_FLOAT_EQ(f->m_selfDestructRadius, 300.0f) << "100 aurex x 3 units";
}

// A computer team's freighter given a source of two kinds takes the one its
// team weighs most, unless its hold already carries the other; the
// player's, or any without the weights, takes the first kind it can.
TEST_F(Economy, AComputerFreighterTakesItsTeamsPreferredKind) {
    // The rock's resource holds 500 of each kind, so quantity favours neither and only the
    // weights, the hold or the order of kinds can decide.
    GameObject* rock = Build<GameObject>("rock.odf", 0, Vector3(0, 0, 500));
    ASSERT_TRUE(rock && rock->GetResources());
    const auto saved = GetGameObjectServices().isTeamAiControlled;
    // Only team 2 counts as a computer's. The last row gives team 1 the same weights, so it shows
    // that they are ignored for a player.
    GetGameObjectServices().isTeamAiControlled = [](int32_t team) { return team == 2; };
    const struct {
        const char* name;
        int32_t team;
        bool weights;
        float veridiumHeld;
        int32_t kind;
    } rows[] = {
        {"the computer's takes aurex, weighed most", 2, true, 0.0f, 3},
        {"a part-filled hold keeps its kind", 2, true, 10.0f, 2},
        {"without weights the first kind", 2, false, 0.0f, 2},
        {"the player's takes the first kind", 1, true, 0.0f, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, or the row without weights would inherit the callback of the row
        // before it.
        GetTerrainServices().resourceWeight = nullptr;
        if (row.weights)
            GetTerrainServices().resourceWeight = [](int32_t, int32_t kind) { return kind == 3 ? 200 : 50; };
        Freighter* f = Build<Freighter>("hauler.odf", row.team);
        ASSERT_NE(f, nullptr);
        // With 10 veridium aboard, the weight of 200 for aurex must not win, because changing kind
        // would throw those 10 away. The amount checked at the end of the row shows they are still
        // there.
        if (row.veridiumHeld > 0.0f) f->AddCargo(row.veridiumHeld, 2);
        f->SetResource(rock->GetResources());
        EXPECT_EQ(f->GetCargoKind(), row.kind);
        EXPECT_EQ(f->ChooseResource(*rock->GetResources()), row.kind) << "the beam mines that kind";
        EXPECT_FLOAT_EQ(f->GetCargoAmount(row.kind), row.kind == 2 ? row.veridiumHeld : 0.0f);
    }
    GetGameObjectServices().isTeamAiControlled = saved;
}

TEST_F(Economy, AStationBuildsItsNamedFreighterIntoItsExitAndUnknownBuildsNone) {
    // This definition names no freighter, so the station keeps its default name, and
    // BuildFreighter answers null for it.
    MiningStation* idle = Build<MiningStation>("idle.odf", 1);
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->BuildFreighter(), nullptr) << "\"Unknown\" builds no freighter";
    MiningStation* mine = Build<MiningStation>("mine.odf", 1, Vector3(500, 0, 0));
    ASSERT_NE(mine, nullptr);
    int processes = 0;
    // The callback captures nothing, so it reaches this test's counter through a static pointer,
    // which needs no capture.
    static int* s_count = nullptr;
    s_count = &processes;
    GetTerrainServices().giveProcess = [](GameObject&) { ++*s_count; };
    // Read before the freighter is built, because its crew is taken out of the station's.
    const float crew = mine->GetCrew();
    mine->OnBuiltByRig(0);
    Freighter* built = nullptr;
    // OnBuiltByRig does not hand the freighter back, so the object list is searched for it. The
    // idle station built none, so one found here belongs to the mine.
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (auto* f = dynamic_cast<Freighter*>(o)) built = f;
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(processes, 1) << "the mission takes it on";
    EXPECT_EQ(built->GetTeam(), 1);
    EXPECT_FLOAT_EQ(mine->GetCrew(), crew - built->GetCrew());
    EXPECT_EQ(built->GetNewOrder().what, CMD_QUEUE);
}

TEST_F(Economy, TheDockKeepsAFreighterWhileItsCargoIsTakenAndLetsACargoShipGoFromAPlainStation) {
    MiningStation* mine = Build<MiningStation>("mine.odf", 1);
    Freighter* f = Build<Freighter>("hauler.odf", 1, Vector3(0, 0, 300));
    CargoShip* ship = Build<CargoShip>("trader.odf", 1, Vector3(0, 0, 600));
    Freighter* stranger = Build<Freighter>("hauler.odf", 2, Vector3(0, 0, 900));
    ASSERT_TRUE(mine && f && ship && stranger);
    ResourceTransferInterface* dock = mine->GetTransferInterface();
    ASSERT_NE(dock, nullptr);
    // TransferStep returns true when the ship may leave and false while the dock still holds it.
    EXPECT_TRUE(dock->TransferStep(*f, 0.1f)) << "an empty hold is done at once";
    f->AddCargo(30.0f, 2);
    // The stranger carries the same 30 veridium as the station's own freighter, so the team is the
    // only difference between the two results.
    stranger->AddCargo(30.0f, 2);
    EXPECT_FALSE(dock->TransferStep(*f, 0.1f)) << "veridium the station takes";
    EXPECT_TRUE(dock->TransferStep(*stranger, 0.1f)) << "another team's freighter is released";
    // Adding aurex empties the veridium out of the hold. What is left is a kind for which mine.odf
    // sets no transfer rate, so the freighter is let go still loaded.
    f->AddCargo(30.0f, 3);
    EXPECT_TRUE(dock->TransferStep(*f, 0.1f)) << "aurex the station does not take";
    ship->GiveCargo(2);
    EXPECT_TRUE(dock->TransferStep(*ship, 0.1f)) << "a plain station trades nothing";
    EXPECT_FALSE(dock->HasDockedShip());
}

TEST_F(Economy, GoodsGainValueWithTheDistanceCarried) {
    TradingStation* a = Build<TradingStation>("market.odf", 1);
    TradingStation* near = Build<TradingStation>("market.odf", 2, Vector3(1000, 0, 0));
    TradingStation* far = Build<TradingStation>("market.odf", 2, Vector3(5000, 0, 0));
    TradingStation* own = Build<TradingStation>("market.odf", 1, Vector3(-5000, 0, 0));
    CargoShip* ship = Build<CargoShip>("trader.odf", 1, Vector3(0, 0, 200));
    ASSERT_TRUE(a && near && far && own && ship);
    EXPECT_EQ(ship->TradeValue(near), 0.0f) << "nothing carried";
    // The type is chosen before loading, because LoadCargo creates the record from it. One load of
    // 150 then fills the ship.
    ship->m_nextCargoType = CargoRecord::kGoods;
    ship->LoadCargo(a, 150.0f);
    ASSERT_TRUE(ship->HasCargo());
    EXPECT_TRUE(ship->IsFull());
    EXPECT_TRUE(ship->IsTradeRecordFor(a->GetHandle()));
    // At 5000 the value is factor x distance / 10: 1.0 x 5000 / 10 = 500. The source's own team
    // pays a tenth of that, 50, and the short trip of 1000 also brings a tenth of the plain rate,
    // 10 instead of 100. The distance runs from the source station, not the ship: the ship stands
    // 200 off to the side, which would give slightly more than 500.
    const struct {
        const char* name;
        const GameObject* to;
        float value;
    } rows[] = {{"1000 away, another team", near, 10.0f},
                {"5000 away, another team", far, 500.0f},
                {"5000 away, the source's team", own, 50.0f}};
    for (const auto& row : rows) EXPECT_FLOAT_EQ(ship->TradeValue(row.to), row.value) << row.name;
}

// A delivery worth 200 (goods of factor 0.5 carried 4000) gives the
// station's team its 10 per cent and the ship's team the rest, in the
// debriefing's trade column; an undelivered or resource cargo credits none.
TEST_F(Economy, ADeliveryCreditsTheTradeColumnOfBothTeams) {
    // The fixture makes no debriefing data, so this test creates and destroys its own. Both teams
    // need a record, since credit() reads through the pointer without checking it.
    CreateDebriefingData(nullptr);
    for (int32_t t : {1, 2}) g_debriefingData->MakeTeamRecord(t);
    TradingStation* from = Build<TradingStation>("halfmarket.odf", 1);
    TradingStation* to = Build<TradingStation>("market.odf", 2, Vector3(4000, 0, 0));
    CargoShip* ship = Build<CargoShip>("trader.odf", 1, Vector3(0, 0, 200));
    ASSERT_TRUE(from && to && ship);
    const auto credit = [](int32_t team) {
        return g_debriefingData->GetTeamRecord(team)->m_stats[kColumnTradeIncome];
    };
    ship->m_nextCargoType = CargoRecord::kGoods;
    ship->LoadCargo(from, 150.0f);
    ASSERT_TRUE(ship->IsFull());
    ASSERT_FLOAT_EQ(ship->TradeValue(to), 200.0f);
    // The 150 units go in two parts, and nothing is credited until the last of them is delivered.
    // The percentage is that of the station unloaded at: 10 per cent of 200 gives its team 20 and
    // leaves 180 for the ship's. The source station sets no percentage.
    ship->UnloadCargo(to, 100.0f);
    EXPECT_EQ(credit(1), 0.0f) << "not yet delivered";
    EXPECT_EQ(credit(2), 0.0f);
    ship->UnloadCargo(to, 50.0f);
    EXPECT_FALSE(ship->HasCargo());
    EXPECT_FLOAT_EQ(credit(2), 20.0f) << "the station's share";
    EXPECT_FLOAT_EQ(credit(1), 180.0f) << "the ship's share";
    ship->GiveCargo(2);
    ship->UnloadCargo(to, 1000.0f);
    EXPECT_FALSE(ship->HasCargo());
    EXPECT_FLOAT_EQ(credit(1), 180.0f) << "a resource cargo earns nothing";
    EXPECT_FLOAT_EQ(credit(2), 20.0f);
    DestroyDebriefingData();
}

TEST_F(Economy, CargoRecordsLoadUnloadAndEmpty) {
    TradingStation* a = Build<TradingStation>("market.odf", 1);
    TradingStation* bare = Build<TradingStation>("bare.odf", 1, Vector3(900, 0, 0));
    CargoShip* ship = Build<CargoShip>("trader.odf", 1, Vector3(0, 0, 200));
    ASSERT_TRUE(a && bare && ship);
    // A station without goods entries gives none.
    ship->LoadCargo(bare, 10.0f);
    EXPECT_FALSE(ship->HasCargo());
    CargoDescription goods;
    EXPECT_FALSE(bare->GetTradingClass().PickCargo(goods));
    ship->GiveGoods(bare->GetTradingClass(), Vector3(0, 0, 0));
    EXPECT_FALSE(ship->HasCargo());
    ship->LoadCargo(a, 10.0f);
    ASSERT_TRUE(ship->HasCargo());
    EXPECT_FALSE(ship->IsFull());
    ship->UnloadCargo(a, 9.9999f);
    EXPECT_FALSE(ship->IsEmpty()) << "0.0001 left is not empty";
    // Asking for 1.0 when only 0.0001 is left takes what there is, and that drops the record.
    ship->UnloadCargo(a, 1.0f);
    EXPECT_FALSE(ship->HasCargo()) << "a delivered record is dropped";
    EXPECT_TRUE(ship->IsEmpty());
    // A resource record: a positive amount only marks it full.
    ship->m_nextCargoType = 2;
    ship->LoadCargo(a, 5.0f);
    ASSERT_TRUE(ship->HasResourceCargo());
    // A resource record can be full with an amount of 0, so the amount does not tell whether such
    // a cargo is aboard; HasResourceCargo does.
    EXPECT_EQ(ship->GetCargoAmount(), 0.0f);
    EXPECT_TRUE(ship->IsFull());
}

TEST_F(Economy, TheDockingStateFollowsTheVisitsTable) {
    TradingStation* s = Build<TradingStation>("market.odf", 1);
    CargoShip* ship = Build<CargoShip>("trader.odf", 1, Vector3(0, 0, 200));
    ASSERT_TRUE(s && ship);
    // By the row names, 0 is arrived, 1 loading, 2 unloading and 3 finished. Each row sets the
    // state by hand and makes a single call, so it tests one transition and does not depend on the
    // row before.
    const struct {
        const char* name;
        int32_t from;
        int32_t cargo;  // -1 none, 6 goods, else a resource kind
        bool specialForces;
        int32_t to;
    } rows[] = {
        {"arrived with a 0-unit record unloads", 0, 6, false, 2},
        {"arrived empty loads", 0, -1, false, 1},
        {"loading ends the visit", 1, 6, false, 3},
        {"after unloading a resource it loads", 2, 2, false, 1},
        {"a special-forces ship leaves after unloading", 2, -1, true, 3},
        {"an ordinary ship loads after unloading", 2, -1, false, 1},
        {"finished stays", 3, -1, false, 3},
        {"a state beyond 3 stays", 7, 6, false, 7},
    };
    for (const auto& row : rows) {
        ship->DropCargo();
        if (row.cargo >= 0) {
            ship->GiveCargo(row.cargo);
            ship->UnloadCargo(nullptr, 0.0f);
        }
        // Loading -1000 brings the amount down to 0 but keeps the record. Set against the next
        // row, which has no record, this shows that the record and not the amount sends an
        // arriving ship to unload.
        if (row.cargo == 6 && row.from == 0) {
            ship->GiveCargo(6);
            ship->LoadCargo(s, -1000.0f);  // the record stays with 0 units
        }
        ship->SpecialForces = row.specialForces;
        s->dockingState = row.from;
        s->AdvanceDockingState(*ship);
        EXPECT_EQ(s->dockingState, row.to) << row.name;
    }
}

TEST_F(Economy, AShipWhoseRaceCannotTradeIsSentAwayWithItsCargo) {
    TradingStation* s = Build<TradingStation>("market.odf", 1);
    CargoShip* ship = Build<CargoShip>("trader.odf", 1, Vector3(0, 0, 200));
    ASSERT_TRUE(s && ship);
    // The file is written after the fixture has started, so the item cache is rebuilt before
    // ParameterDB looks the name up.
    m_tree.Write("odf/other/race_closed.odf", "name = \"closed\"\ncanTrade = false\n");
    ItemCacheRebuild();
    Race closed((ParameterDB("race_closed.odf")));
    closed.canTrade = false;
    ship->m_race = &closed;
    ship->GiveCargo(6);
    s->dockingState = 0;
    // The visit ends at once: state 3, then released in the same step.
    EXPECT_TRUE(s->TradeStep(*ship, 0.1f)) << "released";
    // The state is back at 0, ready for the next visitor.
    EXPECT_EQ(s->dockingState, 0);
    EXPECT_FLOAT_EQ(ship->GetCargoAmount(), 150.0f) << "cargo unchanged";
    // The race is a local of this test while the ship lives on until tear-down, so the pointer is
    // cleared before the race goes.
    ship->m_race = nullptr;
}

TEST_F(Economy, TheTradingTimeIsNowWhileTheSentShipLives) {
    TradingStation* s = Build<TradingStation>("market.odf", 1);
    CargoShip* ship = Build<CargoShip>("trader.odf", 0, Vector3(0, 0, 200));
    ASSERT_TRUE(s && ship);
    // The clock is set to 100 so that the present time cannot be mistaken for the stored 40.
    GameClockReset(100.0f);
    s->m_gollariTradingTime = 40.0f;
    s->m_gollariNowTradingHandle = ship->GetHandle();
    EXPECT_FLOAT_EQ(s->GetLastTradeTime(), GameClockGetTime()) << "live";
    ship->SetDying(true);
    EXPECT_FLOAT_EQ(s->GetLastTradeTime(), 40.0f) << "dying";
    // The ship is made live again, so the next check fails over to the stored time because of the
    // handle alone.
    ship->SetDying(false);
    s->m_gollariNowTradingHandle = 0x7fff0001;
    EXPECT_FLOAT_EQ(s->GetLastTradeTime(), 40.0f) << "stale";
}

TEST_F(Economy, ACargoRecordRoundTripsAndABadOneIsRefused) {
    TradingStation* s = Build<TradingStation>("market.odf", 1);
    CargoShip* ship = Build<CargoShip>("trader.odf", 1, Vector3(0, 0, 200));
    ASSERT_TRUE(s && ship);
    ship->LoadCargo(s, 40.0f);
    ASSERT_TRUE(ship->HasCargo());
    const std::string file = (m_tree.Root() / "cargo.sav").string();
    // The writer is local to the lambda, so it is destroyed before the file is read back.
    const auto save = [&] {
        FileWriterDisk w(file);
        w.SetBinary(true);
        w.SetSavedGame(true);
        return ship->Save(w);
    };
    // The reader needs the same binary and saved-game settings as the writer. The version is set
    // by hand, since the ship's record is all this test writes to the file.
    const auto load = [&](CargoShip& into) {
        FileReader r(file);
        r.SetBinary(true);
        r.SetSavedGame(true);
        r.SetVersion(kSaveFirstFullGameState);
        return into.Load(r);
    };
    ASSERT_TRUE(save());
    CargoShip* copy = Build<CargoShip>("trader.odf", 1, Vector3(0, 0, 400));
    ASSERT_TRUE(copy && load(*copy));
    ASSERT_TRUE(copy->HasCargo());
    EXPECT_FLOAT_EQ(copy->GetCargoAmount(), 40.0f);
    EXPECT_STREQ(copy->GetCargo()->description->key, "Cloth");
    // The record ends with the description's 68 bytes: a key without its
    // terminator is refused, and so is a value that is no number.
    std::vector<char> bytes;
    {
        std::FILE* in = std::fopen(file.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        // The character is kept in an int so that a byte of 0xFF is not taken for the end of the
        // file.
        for (int c; (c = std::fgetc(in)) != EOF;) bytes.push_back(char(c));
        std::fclose(in);
    }
    ASSERT_GT(bytes.size(), 68u);
    // Six bytes are compared, the terminator included. This confirms that the description really
    // is the tail of the file before the patches below rely on it.
    ASSERT_EQ(std::memcmp(bytes.data() + bytes.size() - 68, "Cloth", 6), 0);
    // Offsets count from the start of the 68-byte tail: the key fills bytes 0 to 63 and the value
    // 64 to 67, so both patches end within the file.
    const struct {
        const char* name;
        size_t offset;
        std::vector<char> patch;
    } forged[] = {
        {"a key without its end", 0, std::vector<char>(64, 'x')},
        {"a value that is no number", 64, {char(0x00), char(0x00), char(0xc0), char(0x7f)}},
    };
    for (const auto& row : forged) {
        // Each row patches a fresh copy of the good bytes, so one field is wrong at a time and the
        // refusal can only come from that field.
        std::vector<char> bad = bytes;
        std::memcpy(bad.data() + bad.size() - 68 + row.offset, row.patch.data(), row.patch.size());
        std::FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bad.data(), 1, bad.size(), out);
        std::fclose(out);
        CargoShip* target = Build<CargoShip>("trader.odf", 1, Vector3(0, 0, 600));
        EXPECT_FALSE(load(*target)) << row.name;
        // A refused load must also leave no half-read record on the ship.
        EXPECT_FALSE(target->HasCargo()) << row.name;
    }
}

}  // namespace
