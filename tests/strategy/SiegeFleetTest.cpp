// Planet-capture and siege fleets on the small fleet world with armed and
// unarmed starbases, a scout and planets of the test's own: one table of the
// two stage machines (the gathering, the breach, the planet), then the
// record of both kinds in both save forms, an older "Siege" record, and the
// record's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/GameObject.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/WorldSave.h"
#include "strategy/AIFleet.h"
#include "strategy/AIFleetKinds.h"
#include "strategy/FleetWorld.h"
#include "strategy/GoalKinds.h"
#include "strategy/Scheduler.h"
#include "support/LogCapture.h"
#include "support/SavedText.h"
#include "tactical/CraftProcess.h"
#include "terrain/TerrainWiring.h"

namespace {

// Test world that adds armed starbases, a scout, a repair ship, a planet and a sun to the fleet
// fixture, and builds both fleet kinds through their factories. The rows drive a fleet by calling
// Update by hand and read back its stage, its target list and the orders left on its ships. Most
// of the later rows set the destination and the stage directly, which skips the gathering and the
// breach.
class SiegeWorld : public FleetWorld {
protected:
    void ExtraFiles() override {
        // The two added flags are what the target rows turn on: the row with base.odf expects a
        // starbase without weapons to be ignored.
        tree.Write("odf/ships/turret.odf", std::string(kShip) + "is_starbase = 1\nhasWeapons = 1\n");
        tree.Write("odf/ships/scout.odf", std::string(kShip) + "shipClass = \"scout\"\n");
        // This body is written out in full instead of extending kShip, because the ship needs its
        // own aiName: the docking rows depend on which process drives it.
        tree.Write(
            "odf/ships/repair.odf",
            "classLabel = \"craft\"\naiName = \"RepairShipProcess\"\nhasEngines = 1\nenginesLevel = 900\n"
            "hasHull = 1\nshipClass = \"support\"\n");
        tree.Write("odf/stations/world.odf", "classLabel = \"planet\"\nradius = 300\n");
        // The sun differs from world.odf by this one flag, so a test that tells them apart can
        // only be reacting to it.
        tree.Write("odf/stations/sun.odf", "classLabel = \"planet\"\nradius = 300\nisLensFlareSource = 1\n");
    }
    void SetUp() override {
        InstallTerrainHooks();
        FleetWorld::SetUp();
    }

public:
    // Builds a planet or sun with no rotation, its position in row 3 of the matrix. The checks are
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns a pointer. On failure the result may be null, after the
    // failure has been recorded.
    GameObject* Planet(const Vector3& at, int32_t team = 0, const char* file = "world.odf") {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        GameObject* o = c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1);
        EXPECT_TRUE(o && o->IsPlanet());
        return o;
    }
    // The rally point of a fleet whose first member stands north of D.
    Vector3 Rally() const { return {D.x, 0.0f, D.z + SiegeLayoutFleet::kRallyDistance}; }
    // The downcast relies on the factory creating exactly this type. The rows never delete the
    // fleets they get; the row loop shuts the fleet system down before each row.
    static PlanetCaptureFleet* Capture() {
        return static_cast<PlanetCaptureFleet*>(PlanetCaptureFleetFactory().Create());
    }
    static SiegeFleet* Siege() { return static_cast<SiegeFleet*>(SiegeFleetFactory().Create()); }
    // A fleet of either kind, for the rows that try both.
    static SiegeLayoutFleet* Fleet(bool siege) {
        // One arm is cast to the base because two sibling class pointers have no common type for
        // the conditional operator.
        return siege ? static_cast<SiegeLayoutFleet*>(Siege()) : Capture();
    }
    // SetStage is called through the concrete class, so the flag must match the kind that Fleet()
    // built; a wrong flag would make the downcast invalid.
    static void SetStage(SiegeLayoutFleet* f, bool siege, int32_t stage) {
        if (siege)
            static_cast<SiegeFleet*>(f)->SetStage(stage);
        else
            static_cast<PlanetCaptureFleet*>(f)->SetStage(stage);
    }
};

using Row = std::pair<const char*, std::function<void(SiegeWorld&)>>;

// Each row pairs a rule, printed as the trace on failure, with a lambda that captures nothing.
// Everything it uses comes from the fixture passed in, so rows share no locals.
std::vector<Row> SiegeRows() {
    std::vector<Row> rows;
    rows.push_back({"ships within 1000 of the rally location breach with no move order", [](SiegeWorld& w) {
                        PlanetCaptureFleet* f = w.Capture();
                        Craft* a = w.Ship(w.Rally());
                        // The second ship stands 900 from the rally point, inside the limit of
                        // 1000, and the first stands on it.
                        Craft* b = w.Ship(w.Rally() + Vector3(900.0f, 0.0f, 0.0f));
                        f->AddShip(a->GetHandle());
                        f->AddShip(b->GetHandle());
                        f->SetDestination(w.D.x, w.D.y, w.D.z);
                        f->Update(0.1f);
                        // One update goes straight to the breach, so no gathering warp may have
                        // been ordered; the two CMD_NONE checks confirm it.
                        EXPECT_EQ(f->m_siegeStage, SiegeLayoutFleet::k_SIEGE_BREACH);
                        EXPECT_EQ(a->GetNewOrder().what, CMD_NONE);
                        EXPECT_EQ(b->GetNewOrder().what, CMD_NONE);
                        // One ship 1100 away: the fleet warps to gather.
                        PlanetCaptureFleet* g = w.Capture();
                        // The first member fixes the direction of the rally point. This one is
                        // also due north of D, so the point is the same as for the other fleet,
                        // and the next ship is 1100 from it.
                        Craft* c = w.Ship(w.Rally() + Vector3(0.0f, 0.0f, 100.0f));
                        Craft* d = w.Ship(w.Rally() + Vector3(1100.0f, 0.0f, 0.0f));
                        g->AddShip(c->GetHandle());
                        g->AddShip(d->GetHandle());
                        g->SetDestination(w.D.x, w.D.y, w.D.z);
                        g->Update(0.1f);
                        EXPECT_EQ(g->m_siegeStage, SiegeLayoutFleet::k_SIEGE_RALLY);
                        // Only the gathering warp starts the rally clock.
                        EXPECT_EQ(g->m_rallyStartTime, GameClockGetTime());
                        // The clock starts each row at 100, so an untouched 0 cannot be mistaken
                        // for a start time.
                        EXPECT_EQ(f->m_rallyStartTime, 0.0f);
                    }});
    rows.push_back({"a turret someone else destroys is skipped at the next update", [](SiegeWorld& w) {
                        // Nearness is measured from the rally point, not from the destination. The
                        // rally point lies to the north, so the turret at 800 comes before the one
                        // at 200 although it is farther from D.
                        Craft* near = w.Ship(w.D + Vector3(0.0f, 0.0f, 800.0f), kEnemy, "turret.odf");
                        Craft* far = w.Ship(w.D + Vector3(0.0f, 0.0f, 200.0f), kEnemy, "turret.odf");
                        PlanetCaptureFleet* f = w.Capture();
                        Craft* gun = w.Ship(w.Rally(), kTeam, "gun.odf");
                        Craft* cruiser = w.Ship(w.Rally() + Vector3(100.0f, 0.0f, 0.0f));
                        f->AddShip(gun->GetHandle());
                        f->AddShip(cruiser->GetHandle());
                        f->SetDestination(w.D.x, w.D.y, w.D.z);
                        // The first update only enters the breach and lists the targets; the
                        // attack order is looked for after the next one.
                        f->Update(0.1f);
                        ASSERT_EQ(f->m_siegeStage, SiegeLayoutFleet::k_SIEGE_BREACH);
                        // Fatal, because the next check indexes the list.
                        ASSERT_EQ(f->m_breachTargets.size(), 2u);
                        EXPECT_EQ(f->m_breachTargets[0].m_turretID, near->GetHandle()) << "nearest first";
                        f->Update(0.1f);
                        EXPECT_EQ(gun->GetNewOrder().what, CMD_ATTACK);
                        EXPECT_EQ(gun->GetNewOrder().who, near->GetHandle());
                        EXPECT_EQ(cruiser->GetNewOrder().what, CMD_NONE) << "the artillery breaches";
                        // Marked dying by the test, so the fleet has to notice a loss it did not
                        // bring about itself.
                        near->SetDying(true);
                        // This update moves the index from 0 to 1; the order against the second
                        // turret is checked only after one more.
                        f->Update(0.1f);
                        EXPECT_EQ(f->m_targetTurretIndex, 1);
                        f->Update(0.1f);
                        EXPECT_EQ(gun->GetNewOrder().who, far->GetHandle());
                    }});
    rows.push_back(
        {"armed enemy starbases over 1800 from the destination are never targets", [](SiegeWorld& w) {
             // 500 from the rally point, 1900 from the destination.
             w.Ship(w.D + Vector3(0.0f, 0.0f, 1900.0f), kEnemy, "turret.odf");
             // Both this base and the turret below are 300 from the destination, well inside 1800,
             // so only the missing weapons and the team can rule them out.
             w.Ship(w.D + Vector3(300.0f, 0.0f, 0.0f), kEnemy, "base.odf");    // unarmed
             w.Ship(w.D + Vector3(-300.0f, 0.0f, 0.0f), kTeam, "turret.odf");  // own
             for (bool siege : {false, true}) {
                 SCOPED_TRACE(siege ? "siege" : "planet capture");
                 SiegeLayoutFleet* f = w.Fleet(siege);
                 f->AddShip(w.Ship(w.Rally())->GetHandle());
                 f->SetDestination(w.D.x, w.D.y, w.D.z);
                 // The ship already stands at the rally point, so three updates are enough to pass
                 // through the breach. With an empty list the siege goes on to the attack, where
                 // the scout row below sees it fall back to the defense stage.
                 for (int i = 0; i < 3; ++i) f->Update(0.1f);
                 EXPECT_TRUE(f->m_breachTargets.empty());
                 EXPECT_EQ(f->m_siegeStage, SiegeLayoutFleet::k_SIEGE_ATTACK);
             }
         }});
    rows.push_back({"a siege with targets but no artillery or combat ships rallies again after one update",
                    [](SiegeWorld& w) {
                        w.Ship(w.D + Vector3(0.0f, 0.0f, 800.0f), kEnemy, "turret.odf");
                        SiegeFleet* f = w.Siege();
                        // Placed far enough north that the first update has to start a gathering;
                        // the scout is neither artillery nor a combat ship, so nobody can take on
                        // the turret.
                        Craft* scout = w.Ship(w.D + Vector3(0.0f, 0.0f, 4000.0f), kTeam, "scout.odf");
                        f->AddShip(scout->GetHandle());
                        f->SetDestination(w.D.x, w.D.y, w.D.z);
                        // The stage after each update in turn. The defense stage lasts a single
                        // update, the fourth is back at the rally and the fifth breaches again,
                        // which shows the cycle repeating.
                        const int32_t expected[] = {
                            SiegeLayoutFleet::k_SIEGE_RALLY, SiegeLayoutFleet::k_SIEGE_BREACH,
                            SiegeLayoutFleet::k_SIEGE_DEFENSE, SiegeLayoutFleet::k_SIEGE_RALLY,
                            SiegeLayoutFleet::k_SIEGE_BREACH};
                        for (int32_t stage : expected) {
                            f->Update(0.1f);
                            EXPECT_EQ(f->m_siegeStage, stage);
                        }
                        // The breach has been entered twice by now, so a list that was appended to
                        // and not rebuilt would hold the same turret twice.
                        EXPECT_EQ(f->m_breachTargets.size(), 1u);
                    }});
    rows.push_back({"a first member on the destination: capture rallies there, a siege keeps its last point",
                    [](SiegeWorld& w) {
                        PlanetCaptureFleet* f = w.Capture();
                        // On the destination itself there is no direction from D to the first
                        // member, so the usual rally point cannot be derived.
                        f->AddShip(w.Ship(w.D)->GetHandle());
                        f->SetDestination(w.D.x, w.D.y, w.D.z);
                        f->Update(0.1f);
                        EXPECT_EQ(f->m_rallyLocation.x, w.D.x);
                        EXPECT_EQ(f->m_rallyLocation.z, w.D.z);
                        SiegeFleet* s = w.Siege();
                        s->AddShip(w.Ship(w.D)->GetHandle());
                        // Seeded with a point that is not the destination, so a kept value can be
                        // told from a recomputed one.
                        s->m_rallyLocation = {100.0f, 0.0f, 200.0f};
                        s->SetDestination(w.D.x, w.D.y, w.D.z);
                        s->Update(0.1f);
                        EXPECT_EQ(s->m_rallyLocation.x, 100.0f);
                        EXPECT_EQ(s->m_rallyLocation.z, 200.0f);
                    }});
    rows.push_back(
        {"the capture picks the nearest planet, by handle on a tie, never a sun", [](SiegeWorld& w) {
             // At distance 0 the sun would win outright if it counted as a planet.
             w.Planet(w.D, 0, "sun.odf");
             // This planet and the next are 600 to either side of D, so they tie whether measured
             // from D or from the ship due north of it.
             GameObject* first = w.Planet(w.D + Vector3(600.0f, 0.0f, 0.0f));
             GameObject* second = w.Planet(w.D + Vector3(-600.0f, 0.0f, 0.0f));
             // At 300 this is nearer than both candidates, so only its team keeps it from being
             // chosen.
             w.Planet(w.D + Vector3(0.0f, 0.0f, 300.0f), kTeam);  // already ours
             PlanetCaptureFleet* f = w.Capture();
             f->AddShip(w.Ship(w.Rally())->GetHandle());
             f->ultimateDestination = w.D;
             // Entering the attack stage picks the planet at once: no update runs before the
             // check.
             f->SetStage(SiegeLayoutFleet::k_SIEGE_ATTACK);
             // Taking the smaller handle keeps the check independent of the order in which handles
             // are given out.
             EXPECT_EQ(f->m_planetWeWant, std::min(first->GetHandle(), second->GetHandle()));
         }});
    rows.push_back({"a captured planet gets no more docking orders", [](SiegeWorld& w) {
                        GameObject* planet = w.Planet(w.D + Vector3(300.0f, 0.0f, 0.0f), kEnemy);
                        for (bool siege : {false, true}) {
                            SCOPED_TRACE(siege ? "siege" : "planet capture");
                            // The planet is shared by both passes and the first one ends with it
                            // in our hands, so it must be made hostile again before the next fleet
                            // chooses.
                            planet->SetTeam(kEnemy);
                            SiegeLayoutFleet* f = w.Fleet(siege);
                            Craft* a = w.Ship(w.D);
                            Craft* b = w.Ship(w.D + Vector3(100.0f, 0.0f, 0.0f));
                            f->AddShip(a->GetHandle());
                            f->AddShip(b->GetHandle());
                            f->ultimateDestination = w.D;
                            w.SetStage(f, siege, SiegeLayoutFleet::k_SIEGE_ATTACK);
                            ASSERT_EQ(f->m_planetWeWant, planet->GetHandle());
                            // The first member gets the docking order, and the fleet remembers it
                            // as the orbiting ship.
                            f->Update(0.1f);
                            EXPECT_EQ(a->GetNewOrder().what, CMD_DOCK);
                            EXPECT_EQ(f->m_orbitingShip, a->GetHandle());
                            // The docking ship is lost as the planet changes hands.
                            w.Stop(b);
                            // Losing the docking ship would normally call for a replacement, and b
                            // is free to be one. Changing the team before the same update shows
                            // that the capture is noticed before a new ship is sent.
                            a->SetDying(true);
                            planet->SetTeam(kTeam);
                            f->Update(0.1f);
                            // A handle of 0 means that no planet is wanted any more.
                            EXPECT_EQ(f->m_planetWeWant, 0u);
                            EXPECT_NE(b->GetNewOrder().what, CMD_DOCK);
                            a->SetDying(false);
                            // The fleet object outlives the pass, so its ships are released before
                            // the next fleet is built.
                            f->RemoveAllShips();
                        }
                    }});
    // The repair ship's process starts no command it is given: ordered to
    // dock it never orbits, and the capture would wait on it for good.
    rows.push_back(
        {"a repair ship is never the docking ship: the next member docks", [](SiegeWorld& w) {
             GameObject* planet = w.Planet(w.D + Vector3(300.0f, 0.0f, 0.0f), kEnemy);
             for (bool siege : {false, true}) {
                 SCOPED_TRACE(siege ? "siege" : "planet capture");
                 SiegeLayoutFleet* f = w.Fleet(siege);
                 // The repair ship joins first, the place from which the row above took its
                 // docking ship, so the scout can only be chosen by passing over it.
                 Craft* repair = w.Ship(w.D, kTeam, "repair.odf");
                 Craft* scout = w.Ship(w.D + Vector3(100.0f, 0.0f, 0.0f), kTeam, "scout.odf");
                 f->AddShip(repair->GetHandle());
                 f->AddShip(scout->GetHandle());
                 f->ultimateDestination = w.D;
                 w.SetStage(f, siege, SiegeLayoutFleet::k_SIEGE_ATTACK);
                 ASSERT_EQ(f->m_planetWeWant, planet->GetHandle());
                 f->Update(0.1f);
                 // Only docking is ruled out; the repair ship may hold some other order.
                 EXPECT_NE(repair->GetNewOrder().what, CMD_DOCK);
                 EXPECT_EQ(scout->GetNewOrder().what, CMD_DOCK);
                 EXPECT_EQ(f->m_orbitingShip, scout->GetHandle());
                 // Frees the repair ship to join the second fleet below.
                 f->RemoveAllShips();
                 // A fleet of repair ships alone sends nobody.
                 SiegeLayoutFleet* g = siege ? static_cast<SiegeLayoutFleet*>(w.Siege()) : w.Capture();
                 w.Stop(repair);
                 g->AddShip(repair->GetHandle());
                 g->ultimateDestination = w.D;
                 if (siege)
                     static_cast<SiegeFleet*>(g)->SetStage(SiegeLayoutFleet::k_SIEGE_ATTACK);
                 else
                     static_cast<PlanetCaptureFleet*>(g)->SetStage(SiegeLayoutFleet::k_SIEGE_ATTACK);
                 g->Update(0.1f);
                 EXPECT_NE(repair->GetNewOrder().what, CMD_DOCK);
                 // 0 stands for no docking ship, so the fleet does not record one it never sent.
                 EXPECT_EQ(g->m_orbitingShip, 0u);
                 g->RemoveAllShips();
             }
         }});
    // Called off by the fleet's answer to a hit for a single cycle, the
    // docking ship would start the planet's capture over.
    rows.push_back({"the docking ship in orbit stays out of the answer to a hit", [](SiegeWorld& w) {
                        GameObject* planet = w.Planet(w.D + Vector3(300.0f, 0.0f, 0.0f), kEnemy);
                        Craft* enemy = w.Ship({100.0f, 0.0f, 100.0f}, kEnemy);
                        for (bool siege : {false, true}) {
                            SCOPED_TRACE(siege ? "siege" : "planet capture");
                            SiegeLayoutFleet* f = w.Fleet(siege);
                            Craft* a = w.Ship(w.D);
                            Craft* b = w.Ship(w.D + Vector3(100.0f, 0.0f, 0.0f));
                            f->AddShip(a->GetHandle());
                            f->AddShip(b->GetHandle());
                            f->ultimateDestination = w.D;
                            w.SetStage(f, siege, SiegeLayoutFleet::k_SIEGE_ATTACK);
                            f->Update(0.1f);
                            ASSERT_EQ(f->m_orbitingShip, a->GetHandle());
                            // It takes the order and circles the planet.
                            a->AcceptNewOrder();
                            CraftProcess* p = a->GetCraftProcess();
                            ASSERT_NE(p, nullptr);
                            // The orbit is set by hand on the process, so the test need not fly
                            // the ship to the planet.
                            p->PrimaryCommand = CMD_ORBIT;
                            p->GotoObject = planet->GetHandle();
                            // Confirms that the hand-made state counts as an orbit; otherwise the
                            // final check could pass or fail for another reason.
                            ASSERT_TRUE(p->IsOrbitingTarget(planet));
                            w.Stop(b);
                            // The hit lands on b, not on the orbiting ship, so what is tested is
                            // the answer of the fleet as a whole.
                            w.Hit(b, enemy);
                            f->Update(0.1f);
                            EXPECT_EQ(b->GetNewOrder().what, CMD_ATTACK) << "the others answer";
                            EXPECT_EQ(a->GetNewOrder().what, CMD_NONE) << "called off its orbit";
                            f->RemoveAllShips();
                        }
                    }});
    rows.push_back({"the docking ship is left alone 20 s after a hit, then ordered again", [](SiegeWorld& w) {
                        GameObject* planet = w.Planet(w.D + Vector3(300.0f, 0.0f, 0.0f), kEnemy);
                        Craft* enemy = w.Ship({100.0f, 0.0f, 100.0f}, kEnemy);
                        PlanetCaptureFleet* f = w.Capture();
                        // A scout answers no hit: only the capture step orders it.
                        Craft* a = w.Ship(w.D, kTeam, "scout.odf");
                        f->AddShip(a->GetHandle());
                        f->ultimateDestination = w.D;
                        f->SetStage(SiegeLayoutFleet::k_SIEGE_ATTACK);
                        ASSERT_EQ(f->m_planetWeWant, planet->GetHandle());
                        f->Update(0.1f);
                        ASSERT_EQ(a->GetNewOrder().what, CMD_DOCK);
                        // Clears the docking order, so that a CMD_DOCK seen later must be a fresh
                        // one.
                        w.Stop(a);
                        w.Hit(a, enemy);
                        // 19.5 s is just inside the 20 s pause; the further 1.0 s below brings the
                        // hit to 20.5 s ago, and the order returns.
                        w.Run(*f, 19.5f);
                        EXPECT_EQ(a->GetNewOrder().what, CMD_NONE) << "hit 19.5 s ago";
                        w.Run(*f, 1.0f);
                        EXPECT_EQ(a->GetNewOrder().what, CMD_DOCK);
                        // Its own fire holds it as a hit does.
                        w.Stop(a);
                        // The hit is 20.5 s old here and 30.5 s old at the check, so only this
                        // shot, then 10 s old, can still hold the order back.
                        a->WhoIShot = enemy->GetHandle();
                        a->WhenIShot = GameClockGetTime();
                        w.Run(*f, 10.0f);
                        EXPECT_EQ(a->GetNewOrder().what, CMD_NONE) << "fired 10 s ago";
                    }});
    return rows;
}

// Runs the rows one after another on the same fixture, clearing fleets and objects and setting the
// clock back before each, so no row sees what another left behind.
TEST_F(SiegeWorld, StagesFollowTheirRules) {
    for (const Row& row : SiegeRows()) {
        SCOPED_TRACE(row.first);
        // Fleets refer to their ships by handle, so they go before the objects do.
        ShutDownAIFleetSystem();
        GameObject::DeleteAllObjects();
        GameClockReset(100.0f);
        row.second(*this);
        // A fatal assertion in a row leaves only that row's lambda, so the loop has to ask for it
        // and stop. Plain EXPECT failures let the remaining rows run.
        if (HasFatalFailure()) return;
    }
}

// Both kinds mid-breach through the record in both forms: each loads as
// its kind with its pairs; an older record named "Siege" loads a siege
// fleet; damaged counts and indexes are refused with a line.
TEST_F(SiegeWorld, TheRecordKeepsEachKindAndRefusesDamage) {
    Ship(D + Vector3(0.0f, 0.0f, 800.0f), kEnemy, "turret.odf");
    Ship(D + Vector3(0.0f, 0.0f, 200.0f), kEnemy, "turret.odf");
    PlanetCaptureFleet* capture = Capture();
    capture->AddShip(Ship(Rally(), kTeam, "gun.odf")->GetHandle());
    capture->SetDestination(D.x, D.y, D.z);
    // As in the table, one update enters the breach and the next gives the orders, so the record
    // is taken with m_breachOrdersGiven set.
    capture->Update(0.1f);
    capture->Update(0.1f);
    // Put in by hand so that the list has known contents to compare after loading.
    capture->m_targetList = {7, 8};
    SiegeFleet* siege = Siege();
    siege->AddShip(Ship(Rally() + Vector3(200.0f, 0.0f, 0.0f))->GetHandle());
    siege->SetDestination(D.x, D.y, D.z);
    siege->Update(0.1f);
    siege->Update(0.1f);
    ASSERT_EQ(capture->m_siegeStage, SiegeLayoutFleet::k_SIEGE_BREACH);
    ASSERT_EQ(siege->m_siegeStage, SiegeLayoutFleet::k_SIEGE_BREACH);
    ASSERT_TRUE(capture->m_breachOrdersGiven);
    // The IDs and the pairs are copied out before any load: afterwards the fleets are looked up by
    // ID and not through the pointers above.
    const int32_t captureID = capture->fleetID, siegeID = siege->fleetID;
    const std::vector<SiegeLayoutFleet::BreachTarget> pairs = capture->m_breachTargets;
    ASSERT_EQ(pairs.size(), 2u);

    // Text goes first and binary second, so the binary file is written from the fleets as the text
    // load left them.
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        const std::string path = (tree.Root() / (text ? "siege.txt" : "siege.bin")).string();
        {
            // The inner scope destroys the writer before the reader opens the same path.
            FileWriterDisk w(path);
            w.SetBinary(!text);
            ASSERT_TRUE(SaveAIFleets(w));
        }
        FileReader r(path);
        r.SetBinary(!text);
        r.SetVersion(kSaveCurrentVersion);
        ASSERT_TRUE(LoadAIFleets(r));
        // The dynamic_cast checks the kind as well as the presence: a fleet restored under the
        // right ID but as a siege gives null here.
        const auto* c = dynamic_cast<const PlanetCaptureFleet*>(AIFleet::FindByID(captureID));
        ASSERT_NE(c, nullptr) << "a planet capture loads as one";
        EXPECT_EQ(c->m_siegeStage, SiegeLayoutFleet::k_SIEGE_BREACH);
        EXPECT_TRUE(c->m_breachOrdersGiven);
        EXPECT_EQ(c->m_targetList, (std::vector<int32_t>{7, 8}));
        ASSERT_EQ(c->m_breachTargets.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(c->m_breachTargets[i].m_turretID, pairs[i].m_turretID);
            // An exact comparison of distances: neither form may lose precision, the text one
            // included.
            EXPECT_EQ(c->m_breachTargets[i].m_distanceFromRally, pairs[i].m_distanceFromRally);
        }
        EXPECT_EQ(c->m_rallyLocation.z, Rally().z);
        EXPECT_NE(dynamic_cast<const SiegeFleet*>(AIFleet::FindByID(siegeID)), nullptr);
    }

    // The good text record is the base for all the damaged copies below; each starts from a fresh
    // copy, so the damage does not add up.
    const std::string saved = ReadWholeFile((tree.Root() / "siege.txt").string());
    ASSERT_NE(saved.find("PlanetCapture"), std::string::npos);
    // Writes the given text to a scratch file and returns whether the load accepted it. It covers
    // the text form only.
    auto load = [this](const std::string& text) {
        tree.Write("spoiled.txt", text);
        FileReader reader((tree.Root() / "spoiled.txt").string());
        reader.SetVersion(kSaveCurrentVersion);
        return LoadAIFleets(reader);
    };
    {
        // The older name of both kinds.
        std::string text = saved;
        // 15 is the 13 letters of PlanetCapture plus its two quotes. Only the first match is
        // renamed.
        text.replace(text.find("\"PlanetCapture\""), 15, "\"Siege\"");
        ASSERT_TRUE(load(text));
        // The fleet keeps its ID although its kind has changed with the name.
        EXPECT_NE(dynamic_cast<const SiegeFleet*>(AIFleet::FindByID(captureID)), nullptr);
    }
    // Each row puts one bad value into an otherwise good record. Two pairs were saved, so an index
    // of 3 lies beyond even the position just after the last pair.
    const struct {
        const char* rule;
        const char* key;
        const char* value;
    } rows[] = {
        {"a pair count past the bytes left", "numDefensesToBreach", "900000000"},
        {"a negative pair count", "numDefensesToBreach", "-1"},
        {"a turret index past the pairs", "m_targetTurretIndex", "3"},
        {"a negative turret index", "m_targetTurretIndex", "-1"},
        {"a stage no siege has", "m_siegeStage", "6"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        std::string text = saved;
        // Fatal if the value was not replaced, since an undamaged record would then be tested as a
        // damaged one.
        ASSERT_TRUE(ReplaceSavedValue(text, row.key, row.value));
        const int32_t before = GetAIFleetCount();
        LogCapture log({&FLEET_LOG});
        EXPECT_FALSE(load(text));
        const std::string lines = log.Finish();
        // A refused record must leave the number of fleets as it was.
        EXPECT_EQ(GetAIFleetCount(), before);
        EXPECT_NE(lines.find("refused"), std::string::npos) << lines;
    }
    {
        SCOPED_TRACE("a target list past the bytes left");
        std::string text = saved;
        const size_t at = text.find("m_targetList ");
        ASSERT_NE(at, std::string::npos);
        // Saved lines end in a carriage return and a line feed; stopping there replaces this one
        // line and leaves the values after it in place.
        const size_t end = text.find("\r\n", at);
        // The count claims 900000000 entries while the file still holds only the original ones.
        text.replace(at, end - at, "m_targetList [900000000] =");
        EXPECT_FALSE(load(text));
    }
}

// A sun is neither a capture goal nor a fleet's target: no fleet is sent to
// wait by it for the rest of the game.
TEST_F(SiegeWorld, AWorldGetsACaptureGoalAndASunNone) {
    // The world belongs to team 0 and goals are made for team 2, so it is there to be captured;
    // the sun shares its team and differs in class and place.
    GameObject* world = Planet(D);
    GameObject* sun = Planet(D + Vector3(3000.0f, 0.0f, 0.0f), 0, "sun.odf");
    ASSERT_TRUE(world && sun);
    Scheduler s;
    GenerateGoalsFor(2, s);
    int captures = 0;
    for (Goal* g : s.newGoals) {
        // The kind is tested before the downcast below, which is meant only for capture goals.
        if (g->kind != GOAL_PLANET_CAPTURE) continue;
        ++captures;
        EXPECT_EQ(static_cast<VXGoal*>(g)->target, world->GetHandle());
    }
    EXPECT_EQ(captures, 1);
    // The marker is kept per team, so index 2 matches the team passed to GenerateGoalsFor. The
    // sun's stays 0, while the world's records the kind of goal made for it.
    EXPECT_EQ(sun->m_goalKindMarker[2], 0);
    EXPECT_EQ(world->m_goalKindMarker[2], GOAL_PLANET_CAPTURE);
}

}  // namespace
