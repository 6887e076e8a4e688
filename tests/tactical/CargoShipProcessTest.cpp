// The cargo ship's process with real trading stations and their queues:
// commands only accepted, the trade leg's and the return leg's choice of
// station as tables, and the pick of a station in place of a derelict one.
#include <gtest/gtest.h>

#include <string>

#include "CraftProcessFixture.h"
#include "net/AiCmdInfo.h"
#include "tactical/CargoShipProcess.h"
#include "terrain/CargoShip.h"
#include "terrain/QueueManager.h"
#include "terrain/ResourceTransferInterface.h"
#include "terrain/TerrainWiring.h"
#include "terrain/TradingStation.h"

using namespace craft_process_test;

namespace {

// Drives a cargo ship's process among three trading stations of team 2 and checks which queue the
// ship joins, which stations it ends up with and what order it holds. The fixture adds a ship and
// a station class to the base world, builds the stations and places ships where a station's queue
// admits them. The table tests call one leg directly, so its effect is seen without a whole cycle
// around it. Rows of a table share the stations, so each row must undo its derelict flag and
// remove its ship.
class CargoShips : public CraftProcessWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        auto files = CraftProcessWorld::ExtraFiles();
        // The maximum of 150 equals the amount the trade table loads, so a laden ship there is
        // full.
        files.push_back({"odf/ships/trader.odf",
                         "classLabel = \"cargo_ship\"\naiName = \"CargoShipProcess\"\nmaximumCrew = 10\n"
                         "hasEngines = 1\nenginesLevel = 900\nm_maxResource = 150\n"});
        files.push_back({"odf/stations/market.odf",
                         "classLabel = \"trading_station\"\nmaximumCrew = 100\n"
                         "cargoKey1 = \"Cloth\"\ncargoValue1 = 1.0\n"});
        return files;
    }
    void SetUp() override {
        InstallTerrainHooks();
        CraftProcessWorld::SetUp();
        InstallCraftProcessHooks();
        // The trade table relies on team 2 being the computer's: a ship without stations gets a
        // pair on team 2 but an empty command on team 1.
        g_computerTeam2 = true;
        // In list order: a in the middle, b east, c west; all the computer's.
        m_a = Station(Vector3(0, 0, 0));
        // b and c lie equally far from a, so distance cannot choose between them. Building b first
        // makes it the first friendly station after a, which the table's first row expects as the
        // goal.
        m_b = Station(Vector3(3000, 0, 0));
        m_c = Station(Vector3(-3000, 0, 0));
    }
    TradingStation* Station(const Vector3& at) {
        auto* s = dynamic_cast<TradingStation*>(BuildAt("market.odf", 2, at));
        EXPECT_NE(s, nullptr);
        return s;
    }
    // A cargo ship of the team standing where the station's line takes it in.
    CargoShip* ShipAtEntryOf(int32_t team, TradingStation* station) {
        auto* ship = dynamic_cast<CargoShip*>(Spawn("trader.odf", team));
        EXPECT_NE(ship, nullptr);
        // EXPECT records the failure but runs on, and ASSERT cannot be used in a function that
        // returns a value. The null therefore goes back to the caller, which asserts on it.
        if (!ship) return nullptr;
        if (station) {
            const CraftProcessServices& s = GetCraftProcessServices();
            // The entry point depends on both the queue and the ship. Standing on it lets a single
            // step join the queue instead of first flying there.
            Place(ship, s.queueEntryPoint(s.providerQueueOf(*station, *ship), *ship));
        } else {
            // Off the stations' line: a is 4000 away, b and c 5000 each.
            Place(ship, Vector3(0, 0, 4000));
        }
        return ship;
    }
    static CargoShipProcess& Process(CargoShip* ship) {
        return *dynamic_cast<CargoShipProcess*>(ship->GetCraftProcess());
    }
    static bool Joined(const CargoShip* ship, TradingStation* station) {
        return station && station->GetTransferInterface()->GetInputQueue()->Contains(ship->GetHandle());
    }
    TradingStation *m_a = nullptr, *m_b = nullptr, *m_c = nullptr;
};

TEST_F(CargoShips, ACommandIsAcceptedButNeverStarted) {
    CargoShip* ship = ShipAtEntryOf(2, nullptr);
    ASSERT_NE(ship, nullptr);
    // Both stations are set and live, so a missing destination cannot be why the command does not
    // start.
    ship->SetStartStation(m_a);
    ship->SetGoalStation(m_b);
    ship->SetCommand(AiCmdInfo(CMD_GO, Vector3(500, 0, 4000), 0, false));
    Step(ship);
    EXPECT_EQ(P(ship).PrimaryCommand, CMD_NONE) << "accepted, not started";
    Step(ship);
    EXPECT_EQ(ship->GetNewOrder().what, CMD_STOP) << "each cycle the per-kind update stops it";
}

TEST_F(CargoShips, TheTradeLegGoesToTheStationItsCargoCallsFor) {
    // Says where the cargo was loaded, which decides the leg: with source a, cargo from a is due
    // at the goal, while cargo from c sends the ship to a first.
    enum Cargo { NONE, AT_A, AT_C };
    const struct {
        const char* name;
        int32_t team;
        TradingStation *source, *goal;
        Cargo cargo;
        // Derelict only while the step runs. In these rows the ship already stands at the
        // replacement's line and still joins nothing, which shows that the step only swaps the
        // station.
        TradingStation* derelict;
        TradingStation* standsAt;  // the station whose line the ship stands at
        TradingStation* joins;     // the queue it joins (none: it joins none)
        TradingStation *wantSource, *wantGoal;
        bool emptyCommand;
    } rows[] = {
        {"a computer's ship without stations takes the nearest and the first friendly, empty to the source",
         2, nullptr, nullptr, NONE, nullptr, m_a, m_a, m_a, m_b, false},
        {"the player's ship without stations is given an empty command", 1, nullptr, nullptr, NONE, nullptr,
         m_a, nullptr, nullptr, nullptr, true},
        {"cargo taken at the source goes to the goal", 2, m_a, m_b, AT_A, nullptr, m_b, m_b, m_a, m_b, false},
        {"cargo taken elsewhere goes to the source first", 2, m_a, m_b, AT_C, nullptr, m_a, m_a, m_a, m_b,
         false},
        {"a derelict goal is replaced by its team's nearest other station, no approach yet", 2, m_a, m_b,
         AT_A, m_b, m_c, nullptr, m_a, m_c, false},
        {"an empty ship whose source is derelict takes another source", 2, m_a, m_b, NONE, m_a, m_c, nullptr,
         m_c, m_b, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CargoShip* ship = ShipAtEntryOf(row.team, row.standsAt);
        ASSERT_NE(ship, nullptr);
        ship->SetStartStation(row.source);
        ship->SetGoalStation(row.goal);
        ship->m_nextCargoType = CargoRecord::kGoods;
        if (row.cargo != NONE) ship->LoadCargo(row.cargo == AT_A ? m_a : m_c, 150.0f);
        // This GO is a marker. After the step, QUEUE means the ship joined a line, NONE that it
        // was given an empty command, and GO that the step issued no order.
        ship->SetCommand(AiCmdInfo(CMD_GO, Vector3(0, 0, 4000), 0, false));
        // Set after the stations are assigned, so the step meets a choice that has gone stale.
        if (row.derelict) row.derelict->m_derelict = true;
        Process(ship).TradeStep();
        if (row.derelict) row.derelict->m_derelict = false;
        // With joins null no station matches, so the ship must be absent from all three queues.
        for (TradingStation* s : {m_a, m_b, m_c}) EXPECT_EQ(Joined(ship, s), s == row.joins);
        EXPECT_EQ(ship->GetStartStation(), row.wantSource);
        EXPECT_EQ(ship->GetGoalStation(), row.wantGoal);
        if (row.joins) EXPECT_EQ(ship->GetNewOrder().what, CMD_QUEUE);
        if (row.emptyCommand) EXPECT_EQ(ship->GetNewOrder().what, CMD_NONE);
        if (!row.joins && !row.emptyCommand) EXPECT_EQ(ship->GetNewOrder().what, CMD_GO) << "no new order";
        ship->Remove();
    }
}

TEST_F(CargoShips, TheReturnLegDeliversAResourceCargoElseGoesBackToASource) {
    const struct {
        const char* name;
        // Team 3 owns no station in this world, hence its use in the last row.
        int32_t team;
        TradingStation *source, *goal;
        bool resourceCargo;
        TradingStation* standsAt;
        TradingStation *joins, *wantSource, *wantGoal;
    } rows[] = {
        {"a resource cargo goes to its live goal", 2, m_a, m_b, true, m_b, m_b, m_a, m_b},
        {"an empty ship goes back to its source, the goal dropped", 2, m_a, m_b, false, m_a, m_a, m_a,
         nullptr},
        {"without a source the team's nearest becomes it", 2, nullptr, m_b, false, m_c, m_c, m_c, nullptr},
        {"a team without stations is given an empty command", 3, nullptr, nullptr, false, nullptr, nullptr,
         nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CargoShip* ship = ShipAtEntryOf(row.team, row.standsAt);
        ASSERT_NE(ship, nullptr);
        ship->m_isTrading = false;
        ship->SetStartStation(row.source);
        ship->SetGoalStation(row.goal);
        if (row.resourceCargo) ship->GiveCargo(2);
        ship->SetCommand(AiCmdInfo(CMD_GO, Vector3(0, 0, 4000), 0, false));
        // In the third row the ship stands at c's line with no source, so c becomes the source and
        // is joined, and the goal b is dropped.
        Process(ship).ReturnStep();
        for (TradingStation* s : {m_a, m_b, m_c}) EXPECT_EQ(Joined(ship, s), s == row.joins);
        EXPECT_EQ(ship->GetStartStation(), row.wantSource);
        EXPECT_EQ(ship->GetGoalStation(), row.wantGoal);
        // The GO given above must not survive: every row ends in either QUEUE or NONE.
        EXPECT_EQ(ship->GetNewOrder().what, row.joins ? CMD_QUEUE : CMD_NONE);
        ship->Remove();
    }
}

TEST_F(CargoShips, ADerelictGoalIsClearedBeforeTheAnswer) {
    CargoShip* ship = ShipAtEntryOf(2, nullptr);
    ASSERT_NE(ship, nullptr);
    ship->SetStartStation(m_a);
    ship->SetGoalStation(m_b);
    EXPECT_EQ(Process(ship).PickTradeStation(true), m_b) << "a live goal answers itself";
    m_b->m_derelict = true;
    // b's team's nearest to b other than the source, and not b itself.
    EXPECT_EQ(Process(ship).PickTradeStation(true), m_c);
    EXPECT_EQ(ship->GetGoalStation(), nullptr) << "cleared";
    // No goal at all: the team's nearest to the ship other than the source.
    EXPECT_EQ(Process(ship).PickTradeStation(true), m_c);
    m_b->m_derelict = false;
}

}  // namespace
