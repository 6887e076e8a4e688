// AI fleets on a small headless world (an 8000-unit playable box, crafts
// with their craft processes from a data tree of the test's own, the AI,
// the formation manager): one table of the kinds' stage machines and the
// base's member rules, driven by the game clock; the "[AIFleets]" record
// with every kind mid-stage in both save forms, an old file's fleet power,
// and the record's refusals.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mission/AiMission.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameFeature.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectServices.h"
#include "object/GameObjectWiring.h"
#include "object/ShipSystem.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "services/DamageInfo.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/GameClock.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"
#include "strategy/AIFleet.h"
#include "strategy/AIFleetKinds.h"
#include "strategy/AIFleetWiring.h"
#include "strategy/BioPulseFleet.h"
#include "strategy/GoalLookups.h"
#include "strategy/Goal.h"
#include "strategy/StrategicTeam.h"
#include "strategy/StrategyWiring.h"
#include "support/LogCapture.h"
#include "support/SavedText.h"
#include "tactical/AI.h"
#include "tactical/AITeam.h"
#include "tactical/CraftProcess.h"
#include "tactical/FormationManager.h"
#include "weapons/BioPulse.h"
#include "weapons/Ordnance.h"
#include "weapons/OrdnanceClass.h"
#include "weapons/WeaponClass.h"
#include "object/WeaponSystem.h"

#include "strategy/FleetWorld.h"

namespace {

using Row = std::pair<const char*, std::function<void(FleetWorld&)>>;

// Plays AI fleets through their stages on a small world, moving the clock and the ships by hand
// and then looking at stages, orders and member lists. The table fixture gathers named scenarios
// from five methods, and one test runs them in turn, clearing fleets, objects and clock before
// each. A second test saves five fleets, loads them in both forms, then reads an older layout and
// spoiled copies made from the same text file. The last fixture adds a weapon that makes ships
// form a fleet of their own, and follows that fleet from forming to firing, dissolving and saving.
class FleetTable : public FleetWorld {
protected:
    void Attack(std::vector<Row>& rows);
    void Strike(std::vector<Row>& rows);
    void DefendEscort(std::vector<Row>& rows);
    void ExploreMove(std::vector<Row>& rows);
    void Base(std::vector<Row>& rows);
};

// Appends the attack rows and runs nothing: the lambdas are called later by the table test, each
// in a freshly emptied world.
void FleetTable::Attack(std::vector<Row>& rows) {
    rows.push_back(
        {"a destination sends the fleet to a rally point 1200 short on its side", [](FleetWorld& w) {
             AttackFleet* f = static_cast<AttackFleet*>(AttackFleetFactory().Create());
             f->AddShip(w.Ship({4000.0f, 0.0f, 7000.0f})->GetHandle());
             f->SetDestination(w.D.x, w.D.y, w.D.z);
             f->Update(0.1f);
             EXPECT_EQ(f->m_attackStage, AttackFleet::k_ATTACK_RALLY);
             EXPECT_FLOAT_EQ(f->rallyPoint.x, 4000.0f);
             // The ship is straight up the z axis from the destination at z 4000, so the rally
             // point lies at 4000 + 1200 = 5200 on the same x.
             EXPECT_FLOAT_EQ(f->rallyPoint.z, 5200.0f);
         }});
    rows.push_back({"a first member on the destination keeps the rally point there", [](FleetWorld& w) {
                        AttackFleet* f = static_cast<AttackFleet*>(AttackFleetFactory().Create());
                        // Ship and destination coincide, so there is no direction to step back
                        // along. The exact comparisons below would also fail on a NaN from
                        // normalising a zero vector.
                        f->AddShip(w.Ship(w.D)->GetHandle());
                        f->SetDestination(w.D.x, w.D.y, w.D.z);
                        f->Update(0.1f);
                        EXPECT_EQ(f->rallyPoint.x, w.D.x);
                        EXPECT_EQ(f->rallyPoint.z, w.D.z);
                    }});
    rows.push_back(
        {"a ship never reaching the rally point: the fleet moves in after 60 s", [](FleetWorld& w) {
             AttackFleet* f = static_cast<AttackFleet*>(AttackFleetFactory().Create());
             // This first member sets the rally point at z 5200 and stands 100 from it; the other
             // one, at z 7900, is 2700 away.
             Craft* near = w.Ship({4000.0f, 0.0f, 5300.0f});
             Craft* far = w.Ship({4000.0f, 0.0f, 7900.0f});
             f->AddShip(near->GetHandle());
             f->AddShip(far->GetHandle());
             f->SetDestination(w.D.x, w.D.y, w.D.z);
             f->Update(0.1f);
             ASSERT_EQ(f->m_attackStage, AttackFleet::k_ATTACK_RALLY);
             // Both ships are put on their starting places again after the update has sent the
             // fleet to rally, so the far one is still missing when the time limit comes.
             w.Place(near, {4000.0f, 0.0f, 5300.0f});
             w.Place(far, {4000.0f, 0.0f, 7900.0f});
             // 59.5 s is just under the limit and the next 0.5 s reaches 60 s, which pins the
             // time-out to that half second.
             Run(*f, 59.5f);
             EXPECT_EQ(f->m_attackStage, AttackFleet::k_ATTACK_RALLY);
             Run(*f, 0.5f);
             EXPECT_EQ(f->m_attackStage, AttackFleet::k_ATTACK_MOVE_IN);
         }});
    rows.push_back({"four members, one beyond 700: the fleet stays moving in though one is within 300",
                    [](FleetWorld& w) {
                        AttackFleet* f = static_cast<AttackFleet*>(AttackFleetFactory().Create());
                        Craft* c[4];
                        // Distances from the destination. 100 is inside 300 and three of the four
                        // are inside 700, but the ship at 900 holds the whole fleet back.
                        const float dz[4] = {100.0f, 500.0f, 600.0f, 900.0f};
                        for (int i = 0; i < 4; ++i) {
                            c[i] = w.Ship({w.D.x, 0.0f, w.D.z + dz[i]});
                            f->AddShip(c[i]->GetHandle());
                        }
                        // The destination and the stage are written directly, which skips the
                        // rally and starts the row at the move-in.
                        f->ultimateDestination = w.D;
                        f->SetStage(AttackFleet::k_ATTACK_MOVE_IN);
                        for (int i = 0; i < 4; ++i) w.Place(c[i], {w.D.x, 0.0f, w.D.z + dz[i]});
                        f->Update(0.1f);
                        EXPECT_EQ(f->m_attackStage, AttackFleet::k_ATTACK_MOVE_IN);
                        // With the last ship at 650 the distances are 100, 500, 600 and 650, all
                        // under 700, and the next update starts the attack.
                        w.Place(c[3], {w.D.x, 0.0f, w.D.z + 650.0f});
                        f->Update(0.1f);
                        EXPECT_EQ(f->m_attackStage, AttackFleet::k_ATTACK_ATTACK);
                    }});
    rows.push_back({"the attack ends 7 s after it began only with no hit in 20 s", [](FleetWorld& w) {
                        AttackFleet* f = static_cast<AttackFleet*>(AttackFleetFactory().Create());
                        Craft* a = w.Ship(w.D);
                        Craft* enemy = w.Ship({100.0f, 0.0f, 100.0f}, kEnemy);
                        f->AddShip(a->GetHandle());
                        f->SetStage(AttackFleet::k_ATTACK_ATTACK);
                        // Entering the stage gives the attack order at once, without waiting for
                        // an update.
                        EXPECT_EQ(a->GetNewOrder().what, CMD_ATTACK);
                        Run(*f, 6.5f);
                        EXPECT_EQ(f->m_attackStage, AttackFleet::k_ATTACK_ATTACK) << "6.5 s";
                        // The hit comes 6.5 s into the attack. 19.5 s later the attack is 26 s
                        // old, far past 7 s, yet goes on because the hit is still under 20 s old;
                        // one more second makes it 20.5 s and the fleet goes idle.
                        Hit(a, enemy);
                        Run(*f, 19.5f);
                        EXPECT_EQ(f->m_attackStage, AttackFleet::k_ATTACK_ATTACK) << "hit 19.5 s ago";
                        Run(*f, 1.0f);
                        EXPECT_EQ(f->m_attackStage, AttackFleet::k_ATTACK_IDLE);
                        EXPECT_FALSE(f->destinationSet);
                    }});
}

// Appends the strike force rows. JoinStrikeForce creates the force when its first craft joins, so
// the rows fetch it from the list instead of making it with a factory.
void FleetTable::Strike(std::vector<Row>& rows) {
    rows.push_back(
        {"a committed force is taken from its goal only for one worth over 1.25 times", [](FleetWorld& w) {
             Craft* a = w.Ship(w.D);
             JoinStrikeForce(*a);
             ASSERT_EQ(GetStrikeForceList().size(), 1u);
             AIStrikeForceFleet* f = GetStrikeForceList()[0];
             // The commitment is worth 100, so a rival goal has to be worth more than 1.25 * 100 =
             // 125.
             f->Commit({1000.0f, 0.0f, 1000.0f}, 100.0f);
             std::unique_ptr<VXGoal> g(MakeGoal(GOAL_ATTACK));
             g->position = {7000.0f, 0.0f, 7000.0f};
             // The goal asks for a strength of a million, which one craft cannot supply; the force
             // is still sent at 126, so this demand does not hold it back.
             g->minimumForce.strength = 1e6f;
             // Exactly 125 is the edge and is not enough; 126 below is the first whole value over
             // it.
             g->utility = 125;
             AssignStrikeForcesToGoals(kTeam, {g.get()});
             EXPECT_EQ(f->ultimateDestination.x, 1000.0f) << "125 keeps the commitment";
             EXPECT_EQ(f->committedGoalValue, 100.0f);
             g->utility = 126;
             AssignStrikeForcesToGoals(kTeam, {g.get()});
             EXPECT_EQ(f->ultimateDestination.x, 7000.0f);
             // The force takes on the new goal's value, so the next rival would have to beat 1.25
             // * 126 = 157.5.
             EXPECT_EQ(f->committedGoalValue, 126.0f);
             EXPECT_TRUE(f->IsCommitted());
         }});
    rows.push_back(
        {"the strategic cycle's step sends the force to the team's best attack goal after a map update",
         [](FleetWorld& w) {
             Craft* a = w.Ship(w.D);
             JoinStrikeForce(*a);
             AIStrikeForceFleet* f = GetStrikeForceList()[0];
             AI_Team& team = *GetGlobalAI()->GetTeam(kTeam);
             StrategicTeam& s = *StrategicOf(team);
             VXGoal* explore = MakeGoal(GOAL_EXPLORE);
             // The explore goal is worth more than twice the attack goal, so picking by utility
             // across all categories would send the force to the wrong place.
             explore->utility = 900;
             VXGoal* attack = MakeGoal(GOAL_ATTACK);
             attack->utility = 400;
             attack->position = {2500.0f, 0.0f, 6000.0f};
             s.scheduler.goalLists[GOAL_CATEGORY_EXPLORE].push_back({900, explore});
             s.scheduler.goalLists[GOAL_CATEGORY_ATTACK].push_back({400, attack});
             // The flag says whether the map was updated in this tick; without it the step leaves
             // the force uncommitted even though a goal is waiting.
             AssignStrikeForces(team, false);
             EXPECT_FALSE(f->IsCommitted()) << "no map update in this tick";
             AssignStrikeForces(team, true);
             EXPECT_TRUE(f->IsCommitted());
             EXPECT_EQ(f->ultimateDestination.z, 6000.0f) << "the explore goal is passed by";
             EXPECT_EQ(f->committedGoalValue, 400.0f);
             // The clearing between rows names fleets, objects and the clock but not the team's
             // scheduler, so the row empties the goal lists it filled.
             s.scheduler.Clear();
         }});
    rows.push_back({"a joiner of a committed force warps to its destination", [](FleetWorld& w) {
                        Craft* a = w.Ship(w.D);
                        Craft* b = w.Ship({1000.0f, 0.0f, 1000.0f});
                        JoinStrikeForce(*a);
                        // The force is committed before the second craft joins; the order under
                        // test comes from the joining itself, since no update runs afterwards.
                        SendStrikeForces(kTeam, {6000.0f, 0.0f, 2000.0f});
                        JoinStrikeForce(*b);
                        ASSERT_EQ(GetStrikeForceList().size(), 1u);
                        // The joiner goes into the existing force instead of starting a second
                        // one, and its warp order carries the destination the force already had.
                        EXPECT_EQ(b->GetFleetIndex(), GetStrikeForceList()[0]->fleetID);
                        EXPECT_EQ(b->GetNewOrder().what, CMD_GO_WARP);
                        EXPECT_EQ(b->GetNewOrder().actualWhere.x, 6000.0f);
                        EXPECT_TRUE(b->SpecialForces);
                    }});
}

// Appends the defend and escort rows. Most call Update twice at the start: the first update takes
// up the destination and enters the rally, and the second finds the ships in place and starts the
// defence.
void FleetTable::DefendEscort(std::vector<Row>& rows) {
    rows.push_back({"a defend fleet hit all the time never repositions", [](FleetWorld& w) {
                        DefendFleet* f = static_cast<DefendFleet*>(DefendFleetFactory().Create());
                        Craft* a = w.Ship(w.D);
                        Craft* enemy = w.Ship({100.0f, 0.0f, 100.0f}, kEnemy);
                        f->AddShip(a->GetHandle());
                        f->SetDestination(w.D.x, w.D.y, w.D.z);
                        f->Update(0.1f);
                        f->Update(0.1f);
                        ASSERT_EQ(f->m_DefendStage, DefendFleet::k_DEFEND_DEFENSE);
                        // 120 rounds of 0.5 s make 60 s with a fresh hit every half second. The
                        // next row sees an undisturbed fleet move within 21 s of getting its
                        // destination, so a fleet that ignored hits would have moved by now.
                        for (int i = 0; i < 120; ++i) {
                            Hit(a, enemy);
                            Run(*f, 0.5f);
                        }
                        EXPECT_EQ(f->m_defensiveLocation.x, w.D.x);
                        EXPECT_EQ(f->m_defensiveLocation.z, w.D.z);
                    }});
    rows.push_back({"a new destination moves the station search and the repositioning, without a rally",
                    [](FleetWorld& w) {
                        DefendFleet* f = static_cast<DefendFleet*>(DefendFleetFactory().Create());
                        f->AddShip(w.Ship(w.D)->GetHandle());
                        const Vector3 E{1500.0f, 0.0f, 1500.0f};
                        // The base is 500 from the new destination and about 3200 from the old
                        // one, so it can enter the station list only when the search is centred on
                        // the new point.
                        Craft* base = w.Ship({E.x + 500.0f, 0.0f, E.z}, kTeam, "base.odf");
                        f->SetDestination(w.D.x, w.D.y, w.D.z);
                        f->Update(0.1f);
                        f->Update(0.1f);
                        ASSERT_EQ(f->m_DefendStage, DefendFleet::k_DEFEND_DEFENSE);
                        EXPECT_TRUE(f->m_stationsToDefend.empty());
                        f->SetDestination(E.x, E.y, E.z);
                        // Long enough for the station search to run again. The stage is still
                        // defence afterwards, so the new destination was taken up in place.
                        Run(*f, 10.5f);
                        EXPECT_EQ(f->m_DefendStage, DefendFleet::k_DEFEND_DEFENSE);
                        ASSERT_EQ(f->m_stationsToDefend.size(), 1u);
                        EXPECT_EQ(f->m_stationsToDefend[0], base->GetHandle());
                        Run(*f, 10.5f);
                        // Compares squares to avoid a root; the added 1 allows for float rounding
                        // at the rim of the 750 circle.
                        EXPECT_LE(Vector3DistanceSquared(f->m_defensiveLocation, E), 750.0 * 750.0 + 1.0);
                        // Without this check a fleet that merely took the new destination as its
                        // location, and never repositioned, would pass.
                        EXPECT_NE(f->m_defensiveLocation.x, E.x);
                    }});
    rows.push_back(
        {"two allied starbases within 750 are defended before the fleet's artillery", [](FleetWorld& w) {
             DefendFleet* f = static_cast<DefendFleet*>(DefendFleetFactory().Create());
             Craft* gun = w.Ship(w.D, kTeam, "gun.odf");
             // A plain craft beside the gun, so that the fleet has a member it can send against
             // the attacker.
             Craft* responder = w.Ship(w.D);
             f->AddShip(gun->GetHandle());
             f->AddShip(responder->GetHandle());
             // The bases are 400 and 600 from the destination, both inside the 750 limit, and are
             // not members of the fleet.
             Craft* b1 = w.Ship({w.D.x + 400.0f, 0.0f, w.D.z}, kTeam, "base.odf");
             Craft* b2 = w.Ship({w.D.x, 0.0f, w.D.z + 600.0f}, kTeam, "base.odf");
             Craft* enemy = w.Ship({100.0f, 0.0f, 100.0f}, kEnemy);
             f->SetDestination(w.D.x, w.D.y, w.D.z);
             f->Update(0.1f);
             f->Update(0.1f);
             ASSERT_EQ(f->m_stationsToDefend.size(), 2u);
             // The gun is hit first and the bases after it, so all three have a fresh attacker
             // when the fleet chooses whom to help.
             Hit(gun, enemy);
             Hit(b2, enemy);
             Hit(b1, enemy);
             GameClockAdvance(0.1f);
             f->Update(0.1f);
             // The fleet remembers the ship it answered for: a base, though its own gun was hit as
             // well. The responder is then sent at the ship that fired.
             EXPECT_EQ(f->lastHelplessShip, b1->GetHandle());
             EXPECT_EQ(responder->GetNewOrder().what, CMD_ATTACK);
             EXPECT_EQ(responder->GetNewOrder().who, enemy->GetHandle());
         }});
    rows.push_back({"an escort fleet whose target is destroyed gives no new orders", [](FleetWorld& w) {
                        EscortFleet* f = static_cast<EscortFleet*>(EscortFleetFactory().Create());
                        Craft* a = w.Ship(w.D);
                        Craft* vip = w.Ship({w.D.x + 100.0f, 0.0f, w.D.z});
                        f->AddShip(a->GetHandle());
                        // The escorted craft is a target and not a member: the fleet keeps its
                        // handle but gives its orders to the other ship.
                        f->SetTarget(vip->GetHandle());
                        f->SetDestination(w.D.x, w.D.y, w.D.z);
                        f->Update(0.1f);
                        f->Update(0.1f);
                        ASSERT_EQ(f->m_EscortStage, EscortFleet::k_ESCORT_DEFENSE);
                        EXPECT_EQ(a->GetNewOrder().what, CMD_GUARD);
                        // Shows that a stopped member is ordered again while the target lives.
                        // Without this step, the silence checked further down could simply mean
                        // that the fleet does not repeat orders.
                        Stop(a);
                        f->Update(0.1f);
                        EXPECT_EQ(a->GetNewOrder().what, CMD_GUARD) << "a stopped member guards again";
                        Stop(a);
                        // The flag marks the craft as destroyed while the object still exists, so
                        // its handle still leads to a craft.
                        vip->SetDying(true);
                        // Read after the second Stop, so the stop itself does not count; any order
                        // from the fleet in the next 5 s would change it.
                        const uint32_t serial = a->GetNewOrderSerial();
                        Run(*f, 5.0f);
                        EXPECT_EQ(f->m_EscortStage, EscortFleet::k_ESCORT_DEFENSE);
                        EXPECT_EQ(a->GetNewOrderSerial(), serial);
                        vip->SetDying(false);
                    }});
}

// Appends the explore and move rows, where a ship that does not arrive has to be overruled by a
// time limit.
void FleetTable::ExploreMove(std::vector<Row>& rows) {
    rows.push_back({"an explore fleet whose slowest ship never arrives scatters 128 s after the rally",
                    [](FleetWorld& w) {
                        ExploreFleet* f = static_cast<ExploreFleet*>(ExploreFleetFactory().Create());
                        Craft* a = w.Ship(w.D);
                        // About 5500 from the destination. The other ship is already there, so the
                        // fleet passes from rally to wait and stays there for this one.
                        Craft* slow = w.Ship({100.0f, 0.0f, 100.0f});
                        f->AddShip(a->GetHandle());
                        f->AddShip(slow->GetHandle());
                        f->SetDestination(w.D.x, w.D.y, w.D.z);
                        f->Update(0.1f);
                        ASSERT_EQ(f->m_ExploreStage, ExploreFleet::k_EXPLORE_RALLY);
                        w.Place(slow, {100.0f, 0.0f, 100.0f});
                        // 127.5 s is still inside the wait and 128.5 s is past it, so the limit of
                        // 128 s lies between the two checks.
                        Run(*f, 127.5f);
                        EXPECT_EQ(f->m_ExploreStage, ExploreFleet::k_EXPLORE_WAIT);
                        Run(*f, 1.0f);
                        EXPECT_EQ(f->m_ExploreStage, ExploreFleet::k_EXPLORE_SCOUT);
                        // The straggler is ordered to scout as well, from wherever it is.
                        EXPECT_EQ(slow->GetNewOrder().what, CMD_SCOUT);
                    }});
    rows.push_back({"a move fleet given formation 3 moves in it; a new destination waits for the transit",
                    [](FleetWorld& w) {
                        MoveFleet* f = static_cast<MoveFleet*>(MoveFleetFactory().Create());
                        Craft* a = w.Ship({1000.0f, 0.0f, 1000.0f});
                        Craft* b = w.Ship({1100.0f, 0.0f, 1000.0f});
                        f->AddShip(a->GetHandle());
                        f->AddShip(b->GetHandle());
                        f->SetFormation(3);
                        f->SetDestination(w.D.x, w.D.y, w.D.z);
                        f->Update(0.1f);
                        ASSERT_EQ(f->m_MoveStage, MoveFleet::k_MOVE_TRANSIT);
                        EXPECT_EQ(a->GetCraftProcess()->FormationNum, 3);
                        EXPECT_EQ(b->GetCraftProcess()->FormationNum, 3);
                        // Starting the transit uses up the destination, which leaves room for the
                        // next one to be noted while the ships are still under way.
                        EXPECT_FALSE(f->destinationSet);
                        // Given in mid-transit, the new point changes nothing yet. The ships are
                        // held about 4200 short of the first one, so the transit ends by its 60 s
                        // limit, the fleet goes idle, and the update after that sets off again.
                        f->SetDestination(7000.0f, 0.0f, 7000.0f);
                        w.Place(a, {1000.0f, 0.0f, 1000.0f});
                        w.Place(b, {1100.0f, 0.0f, 1000.0f});
                        Run(*f, 59.5f);
                        EXPECT_EQ(f->m_MoveStage, MoveFleet::k_MOVE_TRANSIT);
                        Run(*f, 0.5f);
                        EXPECT_EQ(f->m_MoveStage, MoveFleet::k_MOVE_IDLE);
                        f->Update(0.1f);
                        EXPECT_EQ(f->m_MoveStage, MoveFleet::k_MOVE_TRANSIT) << "on to the new destination";
                    }});
}

// Appends the rows for what the kinds share: membership, the choice of lead ship, the answer to a
// hit and the sharing of damage.
void FleetTable::Base(std::vector<Row>& rows) {
    rows.push_back({"a fleet that loses its last member is deleted at the next tick", [](FleetWorld& w) {
                        AIFleet* f = MoveFleetFactory().Create();
                        // The id is copied because the fleet object is gone after the tick and can
                        // then only be asked for by number.
                        const int32_t id = f->fleetID;
                        f->AddShip(w.Ship(w.D)->GetHandle());
                        f->RemoveShip(0);
                        // Losing the last member does not delete the fleet on the spot, so a
                        // caller still holding the pointer can finish; the deletion waits for the
                        // pass over all fleets.
                        EXPECT_EQ(AIFleet::FindByID(id), f);
                        ProcessAIForAllFleets(0.1f);
                        EXPECT_EQ(AIFleet::FindByID(id), nullptr);
                        EXPECT_EQ(GetAIFleetCount(), 0);
                    }});
    rows.push_back({"a craft of another fleet moves: it leaves the old fleet's lists", [](FleetWorld& w) {
                        AIFleet* a = AttackFleetFactory().Create();
                        AIFleet* b = DefendFleetFactory().Create();
                        Craft* c = w.Ship(w.D);
                        a->AddShip(c->GetHandle());
                        // No removal is called: joining the second fleet takes the craft out of
                        // the first one's lists and brings that fleet's power back to 0.
                        b->AddShip(c->GetHandle());
                        EXPECT_TRUE(a->shipsInFleet.empty());
                        EXPECT_TRUE(a->combatShips.empty());
                        EXPECT_EQ(a->m_fleetPower, 0.0f);
                        ASSERT_EQ(b->combatShips.size(), 1u);
                        EXPECT_EQ(c->GetFleetIndex(), b->fleetID);
                    }});
    rows.push_back({"removing the lead ship chooses the next by formation slot order", [](FleetWorld& w) {
                        MoveFleet* f = static_cast<MoveFleet*>(MoveFleetFactory().Create());
                        f->SetFormation(2);
                        Craft* c[3];
                        // The slots go against the joining order: after the lead leaves, slot 4
                        // belongs to the second ship and slot 2 to the third, so the third must be
                        // chosen.
                        const int32_t slots[3] = {0, 4, 2};
                        for (int i = 0; i < 3; ++i) {
                            c[i] = w.Ship({1000.0f + 100.0f * float(i), 0.0f, 1000.0f});
                            f->AddShip(c[i]->GetHandle());
                            c[i]->GetCraftProcess()->FormationSlot = slots[i];
                        }
                        f->SetLeadShip(c[0]->GetHandle());
                        f->RemoveShipByHandle(c[0]->GetHandle());
                        EXPECT_EQ(f->leadShip, c[2]->GetHandle());
                        // An index of -1 means that the craft is in no fleet.
                        EXPECT_EQ(c[0]->GetFleetIndex(), -1);
                    }});
    rows.push_back({"a second hit on the same ship within 5 s orders nothing", [](FleetWorld& w) {
                        AIFleet* f = AttackFleetFactory().Create();
                        Craft* v = w.Ship(w.D);
                        Craft* r = w.Ship(w.D);
                        Craft* enemy = w.Ship({100.0f, 0.0f, 100.0f}, kEnemy);
                        f->AddShip(v->GetHandle());
                        f->AddShip(r->GetHandle());
                        // SendShipsToDefend aims at the ship's last attacker, so the hit has to
                        // come before the call.
                        Hit(v, enemy);
                        EXPECT_TRUE(f->SendShipsToDefend(f->shipsInFleet, v->GetHandle(), false));
                        EXPECT_EQ(r->GetNewOrder().what, CMD_ATTACK);
                        EXPECT_EQ(r->GetNewOrder().who, enemy->GetHandle());
                        const uint32_t serial = r->GetNewOrderSerial();
                        GameClockAdvance(4.5f);
                        // The call still answers true 4.5 s later but gives no order. At 5.5 s the
                        // pause is over and the same call orders again, which shows as a changed
                        // serial.
                        EXPECT_TRUE(f->SendShipsToDefend(f->shipsInFleet, v->GetHandle(), false));
                        EXPECT_EQ(r->GetNewOrderSerial(), serial);
                        GameClockAdvance(1.0f);
                        EXPECT_TRUE(f->SendShipsToDefend(f->shipsInFleet, v->GetHandle(), false));
                        EXPECT_NE(r->GetNewOrderSerial(), serial);
                    }});
    rows.push_back({"the focus craft is never ordered", [](FleetWorld& w) {
                        AIFleet* f = AttackFleetFactory().Create();
                        Craft* v = w.Ship(w.D);
                        Craft* r = w.Ship(w.D);
                        Craft* enemy = w.Ship({100.0f, 0.0f, 100.0f}, kEnemy);
                        f->AddShip(v->GetHandle());
                        f->AddShip(r->GetHandle());
                        // The focus craft is the only possible helper here, so the call answers
                        // true while its order serial stays as it was.
                        r->SetFocusEntity(true);
                        const uint32_t serial = r->GetNewOrderSerial();
                        Hit(v, enemy);
                        EXPECT_TRUE(f->SendShipsToDefend(f->shipsInFleet, v->GetHandle(), false));
                        EXPECT_EQ(r->GetNewOrderSerial(), serial);
                    }});
    rows.push_back({"with one member DistributeDamage does nothing and answers false", [](FleetWorld& w) {
                        AIFleet* f = AttackFleetFactory().Create();
                        Craft* a = w.Ship(w.D);
                        f->AddShip(a->GetHandle());
                        DamageInfo d;
                        d.m_amount = 50.0f;
                        // There is nobody to share the damage with; false tells the caller that it
                        // was not handled, and the ship's hull is untouched.
                        EXPECT_FALSE(f->DistributeDamage(d));
                        EXPECT_EQ(a->GetHullHealth(), 100.0f);
                    }});
}

TEST_F(FleetTable, StagesAndMembersFollowTheirRules) {
    std::vector<Row> rows;
    Attack(rows);
    Strike(rows);
    DefendEscort(rows);
    ExploreMove(rows);
    Base(rows);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.first);
        // Fleets go before the objects, so no fleet is left holding handles of deleted crafts. The
        // clock goes back to 100 so that the times in one row do not depend on the rows before it.
        ShutDownAIFleetSystem();
        GameObject::DeleteAllObjects();
        GameClockReset(100.0f);
        row.second(*this);
        // A failed ASSERT inside a row returns from its lambda only; without this check the loop
        // would go on with the next row.
        if (HasFatalFailure()) return;
    }
}

// Every kind mid-stage through the record in both forms: the loaded fleets
// hold what was saved, with the later fields (the rally point, the escorted
// craft, the force's committed value and new-ship flag), and the counter.
TEST_F(FleetWorld, TheFleetRecordRoundTripsEveryKindMidStage) {
    Craft* a = Ship(D);
    Craft* b = Ship({1000.0f, 0.0f, 1000.0f});
    Craft* c = Ship({2000.0f, 0.0f, 2000.0f}, kTeam, "gun.odf");
    Craft* vip = Ship({2100.0f, 0.0f, 2000.0f});
    Craft* d = Ship({3000.0f, 0.0f, 3000.0f});
    Craft* e = Ship({3500.0f, 0.0f, 3000.0f});
    JoinStrikeForce(*a);
    AIStrikeForceFleet* force = GetStrikeForceList()[0];
    force->Commit({6000.0f, 0.0f, 4000.0f}, 321.0f);
    force->Update(0.1f);
    ASSERT_EQ(force->m_attackStage, AttackFleet::k_ATTACK_RALLY);
    force->newShipFlag = true;
    DefendFleet* defend = static_cast<DefendFleet*>(DefendFleetFactory().Create());
    defend->AddShip(b->GetHandle());
    // 200 from the ship, and updated once, so the fleet is saved while still in its rally.
    defend->SetDestination(1000.0f, 0.0f, 1200.0f);
    defend->Update(0.1f);
    EscortFleet* escort = static_cast<EscortFleet*>(EscortFleetFactory().Create());
    escort->AddShip(c->GetHandle());
    escort->SetTarget(vip->GetHandle());
    escort->SetDestination(2000.0f, 0.0f, 2000.0f);
    // Two updates bring the escort past its rally into the defence, so the record holds fleets at
    // different stages.
    escort->Update(0.1f);
    escort->Update(0.1f);
    ExploreFleet* explore = static_cast<ExploreFleet*>(ExploreFleetFactory().Create());
    explore->AddShip(d->GetHandle());
    explore->SetDestination(7000.0f, 0.0f, 1000.0f);
    explore->Update(0.1f);
    MoveFleet* move = static_cast<MoveFleet*>(MoveFleetFactory().Create());
    move->AddShip(e->GetHandle());
    move->SetFormation(4);
    move->SetDestination(500.0f, 0.0f, 500.0f);
    move->Update(0.1f);
    // Taken before any load, to show that loading five fleets restores the counter and does not
    // use up new ids.
    const int32_t counter = GetNextAIFleetID();
    const Vector3 rally = force->rallyPoint;
    // Each load replaces the fleets: they are found again by their ids.
    const int32_t defendID = defend->fleetID, escortID = escort->fleetID, exploreID = explore->fleetID,
                  moveID = move->fleetID;

    // The text round comes first and the binary round then saves what it loaded. The text file
    // stays on disk and is the source for the old and spoiled records further down.
    for (bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        const std::string path = (tree.Root() / (text ? "fleets.txt" : "fleets.bin")).string();
        {
            FileWriterDisk w(path);
            w.SetBinary(!text);
            ASSERT_TRUE(SaveAIFleets(w));
        }
        FileReader r(path);
        r.SetBinary(!text);
        r.SetVersion(kSaveCurrentVersion);
        ASSERT_TRUE(LoadAIFleets(r));
        // One strike force and one fleet each of the defend, escort, explore and move kinds.
        ASSERT_EQ(GetAIFleetCount(), 5);
        EXPECT_EQ(GetNextAIFleetID(), counter);
        ASSERT_EQ(GetStrikeForceList().size(), 1u);
        const AIStrikeForceFleet* f = GetStrikeForceList()[0];
        EXPECT_EQ(f->m_attackStage, AttackFleet::k_ATTACK_RALLY);
        EXPECT_TRUE(f->IsCommitted());
        EXPECT_EQ(f->committedGoalValue, 321.0f);
        EXPECT_TRUE(f->newShipFlag);
        EXPECT_EQ(f->rallyPoint.x, rally.x);
        EXPECT_EQ(f->rallyPoint.z, rally.z);
        ASSERT_EQ(f->shipsInFleet.size(), 1u);
        EXPECT_EQ(f->shipsInFleet[0], a->GetHandle());
        EXPECT_EQ(f->combatShips.size(), 1u);
        // One member with a full hull of 100.
        EXPECT_EQ(f->m_fleetPower, 100.0f);
        // The cast checks that the fleet under this id came back as its own kind, not just as some
        // fleet.
        const auto* d2 = dynamic_cast<const DefendFleet*>(AIFleet::FindByID(defendID));
        ASSERT_NE(d2, nullptr);
        EXPECT_EQ(d2->m_DefendStage, DefendFleet::k_DEFEND_RALLY);
        EXPECT_EQ(d2->ultimateDestination.z, 1200.0f);
        const auto* e2 = dynamic_cast<const EscortFleet*>(AIFleet::FindByID(escortID));
        ASSERT_NE(e2, nullptr);
        EXPECT_EQ(e2->m_EscortStage, EscortFleet::k_ESCORT_DEFENSE);
        EXPECT_EQ(e2->target, vip->GetHandle());
        // The member was built from the gun file, so it is listed as artillery after the load too.
        EXPECT_EQ(e2->artilleryShips.size(), 1u);
        const auto* x2 = dynamic_cast<const ExploreFleet*>(AIFleet::FindByID(exploreID));
        ASSERT_NE(x2, nullptr);
        EXPECT_EQ(x2->m_ExploreStage, ExploreFleet::k_EXPLORE_RALLY);
        EXPECT_EQ(x2->m_rallyLocation.x, 7000.0f);
        const auto* m2 = dynamic_cast<const MoveFleet*>(AIFleet::FindByID(moveID));
        ASSERT_NE(m2, nullptr);
        EXPECT_EQ(m2->m_MoveStage, MoveFleet::k_MOVE_TRANSIT);
        EXPECT_EQ(m2->formation, 4);
        // The loaded fleets are the current ones for the next round.
        force = GetStrikeForceList()[0];
        defend = const_cast<DefendFleet*>(d2);
        escort = const_cast<EscortFleet*>(e2);
        explore = const_cast<ExploreFleet*>(x2);
        move = const_cast<MoveFleet*>(m2);
    }

    // A file before the fleet power (and the later fields) keeps the
    // members' additions.
    {
        std::string text = ReadWholeFile((tree.Root() / "fleets.txt").string());
        for (const char* key :
             {"m_fleetPower", "target", "rallyPoint", "committedGoalValue", "newShipFlag"}) {
            // A vector's entry is its line and three of x, y, z with values.
            const int lines = std::string(key) == "rallyPoint" ? 7 : 2;
            // Cuts the entry out of every fleet in the file. The space after the key keeps a
            // longer name that merely starts with it from matching.
            for (size_t at; (at = text.find(std::string(key) + " ")) != std::string::npos;) {
                size_t end = at;
                // Each step finds the next line end and moves past its two characters, so after
                // the loop end is at the start of the first line to keep.
                for (int i = 0; i < lines; ++i) end = text.find("\r\n", end) + 2;
                text.erase(at, end - at);
            }
        }
        tree.Write("old.txt", text);
        FileReader r((tree.Root() / "old.txt").string());
        // The version must be set to the old one, since it tells the loader not to expect the
        // entries that were cut out.
        r.SetVersion(2175);
        // The hull is lowered after the save, when the power was 100. A loaded power of 70 can
        // therefore only come from adding up the members as they are now.
        a->GetSystem(SYSTEM_HULL)->m_health = 70.0f;
        ASSERT_TRUE(LoadAIFleets(r));
        ASSERT_EQ(GetStrikeForceList().size(), 1u);
        EXPECT_EQ(GetStrikeForceList()[0]->m_fleetPower, 70.0f);
        // With no value in the file the force holds FLT_MIN, the smallest normal positive float,
        // and not the 321 of the earlier rounds.
        EXPECT_EQ(GetStrikeForceList()[0]->committedGoalValue, FLT_MIN);
        // The load replaced the fleets again, so the pointer is fetched anew; the repeated-id row
        // below reads the id through it.
        escort = static_cast<EscortFleet*>(AIFleet::FindByID(escortID));
        ASSERT_NE(escort, nullptr);
        EXPECT_EQ(escort->target, 0u) << "not in the old layout";
    }

    // Spoiled records: refused with a line, the fleets made deleted.
    const std::string path = (tree.Root() / "fleets.txt").string();
    // Each row spoils one thing in an otherwise good file, and the value is put into the text as
    // written, which is why the fleet type carries its own quotes.
    const struct {
        const char* rule;
        const char* key;
        std::string value;
    } rows[] = {
        {"a fleet count past the bytes left", "numFleets", "900000000"},
        {"an unknown fleet type", "FleetType", "\"Armada\""},
        {"a repeated fleet id", "fleetID", std::to_string(escort->fleetID)},
        {"a stage no kind has", "m_DefendStage", "7"},
        {"a member list past 2000", "shipsInFleet", ""},
    };
    // A list that agrees with its own count, 2001 entries for a stated 2001, so the limit of 2000
    // is the thing it breaks.
    std::string many = "shipsInFleet [2001] =\r\n";
    for (int i = 0; i < 2001; ++i) many += "5\r\n";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        // Read afresh for each row, so one row's damage does not carry over into the next.
        std::string text = ReadWholeFile(path);
        if (std::string(row.key) == "shipsInFleet") {
            const size_t at = text.find("shipsInFleet ");
            // The inner search ends the name line and the outer one the value line, so the range
            // covers the two lines of a one-member list.
            const size_t end = text.find("\r\n", text.find("\r\n", at) + 2) + 2;
            text.replace(at, end - at, many);
        } else {
            // An assertion, because a key that is not found would leave the file good and the row
            // would test nothing.
            ASSERT_TRUE(ReplaceSavedValue(text, row.key, row.value)) << row.key;
        }
        tree.Write("spoiled.txt", text);
        // A refusal may come after some fleets were already built; comparing with the count from
        // before shows that those are gone.
        const int32_t before = GetAIFleetCount();
        FileReader reader((tree.Root() / "spoiled.txt").string());
        reader.SetVersion(kSaveCurrentVersion);
        LogCapture log({&FLEET_LOG});
        EXPECT_FALSE(LoadAIFleets(reader));
        EXPECT_EQ(GetAIFleetCount(), before) << "the fleets the record made are gone";
    }
}

}  // namespace

// ---- the bio-pulse fleet ----

namespace {

// Adds to the fleet world a ship type carrying the pulse weapon and an unarmed target type, and
// forms the fleet the way the weapon does, through its hook. The tests move ships and set their
// slot flags by hand, so no flying has to be simulated.
class BioPulseWorld : public FleetWorld {
protected:
    void SetUp() override {
        FleetWorld::SetUp();
        // A fatal failure in the base set-up returns from that function only, so it has to be
        // asked for here before the tree is used.
        if (HasFatalFailure()) return;
        tree.Write("odf/ships/pf.odf", std::string(kShip) +
                                           "shipClass = \"cruiser\"\nhasWeapons = 1\nweaponsLevel = 2000\n"
                                           "weapon1 = \"pulse\"\n");
        tree.Write("odf/ships/mark.odf", "classLabel = \"craft\"\naiName = \"CraftProcess\"\nhasHull = 1\n");
        tree.Write("odf/weapons/vorlance/pulse_shot.odf", "classLabel = \"vorlance\"\nshotSpeed = 120\n");
        // The weapon needs two to four ships of the first type. The tests form fleets of 2, 3 and
        // 4, and a fleet of two that loses one falls under the minimum.
        tree.Write("odf/weapons/vorlance/pulse.odf",
                   "classLabel = \"biopulse\"\nweaponType = special\nrange = 600\nneedTarget = 1\n"
                   "specialDurationTimer = -1\nmultiReqClass0 = \"pf\"\nmultiReqMin0 = 2\nmultiReqMax0 = 4\n"
                   "frigateOrdnance = \"pulse_shot\"\nbattleOrdnance = \"pulse_shot\"\ndamageRate = 100\n");
        // The scan of the tree again, with the files above.
        tree.Mount();
        ItemCacheRebuild();
        InstallFleetHooks();
    }
    void TearDown() override {
        // Instances go before what they refer to: fleets first, then flying ordnance, then the
        // weapon and ordnance classes, and the world last.
        ShutDownAIFleetSystem();
        OrdnanceShutdown();
        ClearWeaponClassRegistries();
        ClearOrdnanceClassRegistries();
        FleetWorld::TearDown();
    }
    // The models of the test have no hardpoints: each weapon takes the
    // owner's own frame.
    struct Reach : BioPulse {
        static void Give(BioPulse& w) { static_cast<Reach&>(w).m_hardpoints.emplace_back(nullptr, 0.0f); }
    };
    // Gives null for a craft without a weapon system or with another kind of weapon in the first
    // place; a weapon system with no weapons in it must not be passed.
    static BioPulse* PulseOf(Craft& c) {
        return c.GetWeaponSystem() ? dynamic_cast<BioPulse*>(c.GetWeaponSystem()->GetWeapons()[0]) : nullptr;
    }
    // Four members at the corners of a square and a target 1000 ahead; the
    // fleet they form.
    BioPulseFleet* Form(int count = 4) {
        for (int i = 0; i < count; ++i) {
            // The ships stand in a row along x, at 3000, 3100 and so on, and the target lies 1000
            // further along z from the first.
            Craft* c = Ship({3000.0f + 100.0f * float(i), 0.0f, 3000.0f}, kTeam, "pf.odf");
            // Members are appended, so a test that forms a second fleet has to clear the list
            // first.
            members.push_back(c);
            Reach::Give(*PulseOf(*c));
        }
        target = Ship({3000.0f, 0.0f, 4000.0f}, kEnemy, "mark.odf");
        // Current and maximum health are raised together, so the target outlives the main shot and
        // the drain can be read from its hull.
        target->GetSystem(SYSTEM_HULL)->m_maxHealth = target->GetSystem(SYSTEM_HULL)->m_health = 100000.0f;
        std::vector<uint32_t> handles;
        for (Craft* c : members) handles.push_back(c->GetHandle());
        // The list grows only if the hook made a fleet. Comparing sizes returns null otherwise,
        // instead of whatever fleet happened to be last.
        const size_t before = GetAIFleetList().size();
        GetBioPulseHooks().formFleet(*static_cast<BioPulseClass*>(PulseOf(*members[0])->GetClass()), handles,
                                     target->GetHandle());
        return GetAIFleetList().size() > before ? dynamic_cast<BioPulseFleet*>(GetAIFleetList().back())
                                                : nullptr;
    }
    // Marks the ships as being in their slots, the condition the fleet waits for before it closes
    // in and again before it charges.
    void HoldSlots() {
        for (Craft* c : members)
            if (CraftProcess* p = c->GetCraftProcess()) p->inFormationSlot = true;
    }
    std::vector<Craft*> members;
    Craft* target = nullptr;
};

// Follows the fleet from stage 1 to stage 5, meeting one condition at a time: the ring formed, the
// slots held, the leader near the target, the slots held again, the shot's delay over.
TEST_F(BioPulseWorld, FourMembersRingTheLeaderChargeItFireAndDrainFourHundredASecond) {
    BioPulseFleet* f = Form();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_state, 1);
    for (Craft* c : members)
        EXPECT_EQ(PulseOf(*c)->m_weaponFleet, f->fleetID) << "each member's weapon joined";
    for (Craft* c : members) EXPECT_TRUE(PulseOf(*c)->m_on);
    f->Update(0.1f);  // the ring of the member count
    ASSERT_GE(f->m_formationId, 0);
    const Formation* ring = GetFormationManager()->Get(f->m_formationId);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->m_name, "pulse3");
    ASSERT_EQ(ring->slots.size(), 4u);
    EXPECT_EQ(ring->slots[0].leaderRank, 3);
    const float angles[3] = {0.0f, 120.0f, 240.0f};
    // Three ships share a circle of radius 400 around the leader, 400 behind it. The first is at x
    // 0, y 400; the one at 120 degrees is at x 346.4, y -200; the one at 240 degrees is at x
    // -346.4, y -200.
    for (int i = 0; i < 3; ++i) {
        const Vector3 p = ring->slots[size_t(i + 1)].position;
        const float a = angles[i] * 3.14159265f / 180.0f;
        EXPECT_NEAR(p.x, 400.0f * std::sin(a), 0.01f) << i;
        EXPECT_NEAR(p.y, 400.0f * std::cos(a), 0.01f) << i;
        EXPECT_FLOAT_EQ(p.z, -400.0f) << i;
    }
    // Asking again for four members gives the same formation id, so fleets of one size share a
    // ring and do not register a new one each time.
    EXPECT_EQ(f->ChooseFormation(4), f->m_formationId) << "the same name is found again";
    f->Update(0.1f);
    EXPECT_EQ(f->m_state, 1) << "oriented on the target";
    HoldSlots();
    f->Update(0.1f);
    EXPECT_EQ(f->m_state, 2) << "formed up: the group closes in";
    Craft* leader = goals::LiveCraft(f->leadShip);
    ASSERT_NE(leader, nullptr);
    EXPECT_TRUE(leader->m_bioPulseCharging);
    // 300 short of the target is inside the weapon's range of 600, which lets the fleet go on to
    // stage 3.
    Place(leader, target->GetPosition() - Vector3(0.0f, 0.0f, 300.0f));
    f->Update(0.1f);
    EXPECT_EQ(f->m_state, 3);
    HoldSlots();
    f->Update(0.1f);
    EXPECT_EQ(f->m_state, 4) << "charged; the main shot waits its delay";
    // Runs in steps of 0.1 s so that the delay passes over several updates and the stage is seen
    // to change within the second.
    Run(*f, 1.0f, 0.1f);
    ASSERT_EQ(f->m_state, 5) << "the main shot flew";
    // Read after the main shot has flown, so the second that follows measures the drain.
    const float hull = target->GetSystem(SYSTEM_HULL)->m_health;
    Run(*f, 1.0f, 0.1f);
    // The same damage operation handed 400 at once: the hull loses as much.
    Craft* control = Ship({6000.0f, 0.0f, 6000.0f}, kEnemy, "mark.odf");
    // The same type and health as the target, so whatever the damage operation does to an amount
    // applies to both, and the test needs no fixed hull loss of its own.
    control->GetSystem(SYSTEM_HULL)->m_maxHealth = control->GetSystem(SYSTEM_HULL)->m_health = 100000.0f;
    DamageInfo once;
    once.m_amount = 400.0f;
    once.m_shooter = leader->GetHandle();
    control->TakeDamage(once, nullptr, 0);
    const float wanted = 100000.0f - control->GetSystem(SYSTEM_HULL)->m_health;
    EXPECT_GT(wanted, 0.0f);
    EXPECT_NEAR(hull - target->GetSystem(SYSTEM_HULL)->m_health, wanted, 1.0f) << "4 x 100 a second";
}

// The orders are given to a follower, not through the fleet, to show that one member's new command
// decides for the whole group.
TEST_F(BioPulseWorld, AMoveKeepsTheFleetAnAttackOrADeathDissolvesIt) {
    BioPulseFleet* f = Form(3);
    ASSERT_NE(f, nullptr);
    const int32_t id = f->fleetID;
    members[1]->GetCraftProcess()->StartCommand(AiCmdInfo(CMD_GO, Vector3(5000.0f, 0.0f, 5000.0f), 0, false));
    ASSERT_EQ(AIFleet::FindByID(id), f);
    EXPECT_EQ(f->shipsInFleet.size(), 3u) << "GO keeps the member";
    members[1]->GetCraftProcess()->StartCommand(AiCmdInfo(CMD_ATTACK, target, 0, false));
    EXPECT_TRUE(f->shipsInFleet.empty()) << "ATTACK dissolves the whole fleet";
    // All the weapons are released with -1, including those of the two ships that got no order.
    for (Craft* c : members) EXPECT_EQ(PulseOf(*c)->m_weaponFleet, -1);

    // The old members still exist in the world but must not be handed to the hook again.
    members.clear();
    BioPulseFleet* g = Form(2);
    ASSERT_NE(g, nullptr);
    g->Update(0.1f);
    // The fleet is not told of the loss; its next update finds one ship left where two are needed
    // and dissolves.
    members[1]->Remove();
    LogCapture log({&FLEET_LOG});
    g->Update(0.1f);
    log.Finish();
    EXPECT_TRUE(g->shipsInFleet.empty()) << "one left is below the minimum of two";
}

TEST_F(BioPulseWorld, TheFleetComesBackFromASaveAndABadRecordIsRefused) {
    BioPulseFleet* f = Form(2);
    ASSERT_NE(f, nullptr);
    f->Update(0.1f);
    // The stage and timer are set by hand to values that a newly made fleet would not be expected
    // to show by chance.
    f->m_state = 2;
    f->m_timer = 0.5f;
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        const std::string path = (tree.Root() / (binary ? "bp.bin" : "bp.txt")).string();
        {
            FileWriterDisk w(path);
            // The saved-game flag and the form are set alike on the writer and the reader, since
            // neither is taken from the file here.
            w.SetSavedGame(true);
            w.SetBinary(binary);
            ASSERT_TRUE(f->Save(w));
        }
        BioPulseFleet loaded;
        FileReader r(path);
        r.SetSavedGame(true);
        r.SetBinary(binary);
        r.SetVersion(kSaveCurrentVersion);
        ASSERT_TRUE(loaded.Load(r));
        EXPECT_EQ(loaded.m_state, 2);
        EXPECT_FLOAT_EQ(loaded.m_timer, 0.5f);
        EXPECT_EQ(loaded.m_targetHandle, target->GetHandle());
        // The weapon class comes back as the very same registered class, not as a copy.
        EXPECT_EQ(loaded.m_weaponClass, f->m_weaponClass);
        // This local fleet lists the same ships as the one still alive, so it is emptied before it
        // goes out of scope.
        loaded.RemoveAllShips();
    }
    // A stage outside 0..5 is refused.
    f->m_state = 9;
    const std::string bad = (tree.Root() / "bad.txt").string();
    {
        FileWriterDisk w(bad);
        w.SetSavedGame(true);
        // Save writes the bad stage without complaint; the range is checked on loading.
        ASSERT_TRUE(f->Save(w));
    }
    BioPulseFleet refused;
    FileReader r(bad);
    r.SetSavedGame(true);
    r.SetVersion(kSaveCurrentVersion);
    LogCapture log({&FLEET_LOG});
    EXPECT_FALSE(refused.Load(r));
    EXPECT_NE(log.Finish().find("refused"), std::string::npos);
    refused.RemoveAllShips();
}

}  // namespace
