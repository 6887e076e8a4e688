// Direct control in a running local game: the player's cruiser flown
// through its physics ship, and the executed rounds of that flight played
// again on a machine whose player owns the other team, where no physics
// ship exists: the lockstep state, the weapons' with it, must agree every
// cycle.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "net/AiCmdInfo.h"
#include "net/GameSetup.h"
#include "net/NetOrderTypes.h"
#include "net/Replay.h"
#include "net/RoundBuffer.h"
#include "net/TransportLocal.h"
#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "object/GameObjectClass.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "program/Program.h"
#include "scene/Quarn3D_Instance.h"
#include "services/CampaignState.h"
#include "tactical/CraftProcess.h"
#include "weapons/Weapon.h"
#include "rules/Team.h"
#include "mission/AiMission.h"
#include "StarterGameFixture.h"
#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "weapons/Ordnance.h"

extern float cfg_EASY_DAMAGE;
extern float cfg_HARD_DAMAGE;

namespace {

constexpr int32_t kCycleMs = 33;
constexpr int kFlown = 600;

// What one frame of the flight does before its cycle.
struct FlightSteps : TransportFrameSteps {
    std::function<void(int frame, RoundBuffer& round)> frame;
    // Told as the cycle begins, right after the transport placed the
    // crafts under direct control.
    std::function<void()> cycleBegins;
    bool ownOrdersDropped = false;  // a replay executes the recorded rounds only
    RoundBuffer scratch;
    int count = 0;
    void Frame(int32_t, RoundBuffer& round) override {
        ++count;
        if (frame) frame(count, round);
    }
    void GameCycle(int32_t elapsedMs) override {
        if (cycleBegins) cycleBegins();
        if (!ownOrdersDropped) {
            g_Program.GameCycle(elapsedMs);
            return;
        }
        RoundBuffer* previous = RoundBuffer::GetCurrent();
        scratch.Begin(0, 0, 0, 0);
        RoundBuffer::SetCurrent(&scratch);
        g_Program.GameCycle(elapsedMs);
        RoundBuffer::SetCurrent(previous);
    }
};

// An order issued into the frame's round, as the interface sends one.
template <typename Order>
void Send(RoundBuffer& round, const Order& order) {
    RoundBuffer* previous = RoundBuffer::GetCurrent();
    RoundBuffer::SetCurrent(&round);
    order.Issue();
    RoundBuffer::SetCurrent(previous);
}

class DirectControlTest : public StarterLocalSessionFixture {
protected:
    void SetUp() override {
        Enter("palisade_direct_");
        if (HasFatalFailure()) return;
        OpenLocalSession();
        RegisterFlexibleNetOrders();
        TransportLocal::SetFixedFrameMs(kCycleMs);
    }
    void TearDown() override {
        if (!m_entered) return;
        TransportLocal::SetFixedFrameMs(0);
        CloseLocalSession();
        Leave();
    }

    // The set-up of both machines: slot 0 (the host) plays team 1, slot 1
    // team 2; the local slot says whose machine this is.
    void MakeSetup(int32_t localSlot) {
        m_transport->CreateGameSetup(true, localSlot, 0);
        GameSetupDetails& d = m_transport->GetGameSetup()->GetDetails();
        d.m_slots[0].m_type = SetupSlotType::Human;
        d.m_slots[0].m_team = 1;
        d.m_slots[1].m_type = SetupSlotType::Human;
        d.m_slots[1].m_team = 2;
        d.m_gameType = GAMETYPE_TEAMS;
        d.m_seed = 5151;
    }
    // Both cruisers built alike on either machine, each with its process,
    // team 1's the focus of its player.
    void OpenGame(int32_t localSlot, const Vector3& theirsAt = Vector3(3000.0f, 0.0f, 3000.0f)) {
        GameObjectClass::DeleteAllClassRecords();
        MakeSetup(localSlot);
        m_state.ClearFleet();
        ASSERT_TRUE(g_Program.GameOpen("no_such_map.sol", nullptr, Program::kLoadFlagsGame));
        ASSERT_NE(AiMission::GetCurrent(), nullptr);
        const struct {
            const char* name;
            int32_t team;
            Vector3 at, facing;
        } ships[] = {{"concord_cruiser", 1, Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f)},
                     {"sorvani_cruiser", 2, theirsAt, Vector3(-theirsAt.x, 0.0f, -theirsAt.z)}};
        for (const auto& s : ships) {
            GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(s.name);
            ASSERT_NE(c, nullptr) << s.name;
            Matrix34 t;
            Matrix34LookDirection(t, s.at, s.facing);
            GameObject* o = c->BuildObject(t, s.team, 0, nullptr, false, 0, 0.0f, 2, -1);
            ASSERT_NE(o, nullptr);
            ASSERT_NE(AiMission::GetCurrent()->AddProcessFor(o, 0), nullptr);
        }
        m_ours = CruiserOf(1);
        m_theirs = CruiserOf(2);
        ASSERT_NE(m_ours, nullptr);
        ASSERT_NE(m_theirs, nullptr);
        m_ours->m_IsCurrentlyFocusEntity = 1;
        m_transport->OpenGameLoop(m_steps);
    }
    void CloseGame() {
        m_transport->CloseGameLoop();
        g_Program.GameClose();
    }
    static Craft* CruiserOf(int32_t team) {
        for (Craft* c : Craft::GetCraftList())
            if (c->GetTeam() == team && !c->IsDead() && c->GetCraftClass().m_shipClass == SHIPCLASS_CRUISER)
                return c;
        return nullptr;
    }
    void Cycle() { m_transport->RunCycle(m_steps); }
    void On(RoundBuffer& round, const Vector3& goal) {
        Send(round, NetOrderPlayerDirectControl(m_ours->GetHandle(), true, goal));
    }
    void Off(RoundBuffer& round) {
        Send(round, NetOrderPlayerDirectControl(m_ours->GetHandle(), false, Vector3Zero));
    }
    // Runs frames until the frame hook has run at frame `until`.
    void RunTo(int until) {
        while (m_steps.count < until) Cycle();
    }

    FlightSteps m_steps;
    Craft* m_ours = nullptr;
    Craft* m_theirs = nullptr;
};

TEST_F(DirectControlTest, OnBuildsOnePhysicsShipOffEndsItAndFightsOn) {
    ASSERT_NO_FATAL_FAILURE(OpenGame(0));
    const Vector3 first(10.0f, 0.0f, 300.0f), second(-20.0f, 0.0f, 500.0f);
    m_steps.frame = [&](int frame, RoundBuffer& round) {
        if (frame == 2) On(round, first);
        if (frame == 4) On(round, second);
    };
    RunTo(3);  // the frame-2 order ran at the end of frame 2
    ASSERT_TRUE(m_ours->m_mirror);
    Craft* ship = m_ours->GetPhysicsShip();
    ASSERT_NE(ship, nullptr);
    EXPECT_TRUE(ship->IsPhysicsShip());
    EXPECT_EQ(GameObject::GetCurrent(), ship);
    EXPECT_EQ(ship->m_mirroredCraft, m_ours->GetHandle());
    EXPECT_NE(ship->GetHandle(), m_ours->GetHandle());
    // Outside the object list and the craft grid.
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) EXPECT_NE(o, ship);
    EXPECT_EQ(ship->GetCraftGridEntry(), nullptr);
    EXPECT_EQ(m_ours->m_directControlGoal.z, first.z);
    const uint32_t shipHandle = ship->GetHandle();
    RunTo(5);
    // The second on order built no second ship; it changed the goal.
    EXPECT_EQ(m_ours->GetPhysicsShip(), ship);
    EXPECT_EQ(ship->GetHandle(), shipHandle);
    EXPECT_FLOAT_EQ(m_ours->m_directControlGoal.x, second.x);
    EXPECT_FLOAT_EQ(m_ours->m_directControlGoal.z, second.z);
    // Health lost by the mirrored craft shows on the physics ship in one
    // cycle; the physics ship's own losses never flow back.
    ShipSystem* hull = m_ours->GetSystem(SYSTEM_HULL);
    ASSERT_NE(hull, nullptr);
    hull->m_health -= 40.0f;
    const float mirrored = hull->m_health;
    Cycle();
    EXPECT_NEAR(ship->GetSystem(SYSTEM_HULL)->m_health, m_ours->GetSystem(SYSTEM_HULL)->m_health, 0.1f);
    EXPECT_LT(ship->GetSystem(SYSTEM_HULL)->m_health, mirrored + 1.0f);
    ship->GetSystem(SYSTEM_ENGINES)->m_health = 1.0f;
    const float engines = m_ours->GetSystem(SYSTEM_ENGINES)->m_health;
    Cycle();
    EXPECT_FLOAT_EQ(m_ours->GetSystem(SYSTEM_ENGINES)->m_health, engines);
    EXPECT_NE(engines, 1.0f);

    // Off while the physics ship has a live target: the mirrored craft
    // attacks it, through the round.
    CraftProcess* shipProcess = ship->GetCraftProcess();
    ASSERT_NE(shipProcess, nullptr);
    shipProcess->SetTarget(m_theirs->GetHandle());
    const int offAt = m_steps.count + 1;
    m_steps.frame = [&](int frame, RoundBuffer& round) {
        if (frame == offAt) Off(round);
    };
    RunTo(offAt);
    EXPECT_FALSE(m_ours->m_mirror);
    EXPECT_EQ(m_ours->GetPhysicsShip(), nullptr);
    EXPECT_EQ(GameObject::GetCurrent(), nullptr);
    EXPECT_NE(m_ours->GetCurrentCommand().what, CMD_ATTACK) << "the command waits for the next round";
    // Sent in the next cycle, executed with its round, started by the
    // process in the cycle after.
    Cycle();
    EXPECT_EQ(m_ours->GetNewOrder().what, CMD_ATTACK);
    Cycle();
    EXPECT_EQ(m_ours->GetCurrentCommand().what, CMD_ATTACK);
    EXPECT_EQ(m_ours->GetCurrentCommand().param, 4);

    // On and off again without a target: no command.
    m_ours->SetCommand(AiCmdInfo(CMD_STOP));
    const int again = m_steps.count + 1;
    m_steps.frame = [&](int frame, RoundBuffer& round) {
        if (frame == again) On(round, first);
        if (frame == again + 3) Off(round);
    };
    RunTo(again + 5);
    EXPECT_FALSE(m_ours->m_mirror);
    EXPECT_EQ(m_ours->GetCurrentCommand().what, CMD_STOP);
    CloseGame();
}

TEST_F(DirectControlTest, AtWarpThePhysicsShipWarpsStraightOn) {
    ASSERT_NO_FATAL_FAILURE(OpenGame(0));
    EXPECT_EQ(GetTeamWarpWatch(1), 0);
    // Warp speed, then on, in one round.
    m_steps.frame = [&](int frame, RoundBuffer& round) {
        if (frame != 2) return;
        Send(round, NetOrderSetImpulseSpeedModifier(m_ours->GetHandle(), 10.0f));
        On(round, Vector3(0.0f, 0.0f, 100.0f));
    };
    RunTo(2);
    Craft* ship = m_ours->GetPhysicsShip();
    ASSERT_NE(ship, nullptr);
    EXPECT_TRUE(ship->IsAtWarp());
    EXPECT_FLOAT_EQ(ship->m_directControlGoal.x, 0.0f);
    EXPECT_FLOAT_EQ(ship->m_directControlGoal.z, 40000.0f);
    EXPECT_EQ(GetTeamWarpWatch(1), 1);
    EXPECT_EQ(GetTeamWarpWatch(2), 0);
    CloseGame();
}

TEST_F(DirectControlTest, AnotherTeamsMachineOnlySetsTheMirrorFlag) {
    ASSERT_NO_FATAL_FAILURE(OpenGame(1));
    m_steps.frame = [&](int frame, RoundBuffer& round) {
        if (frame == 2) On(round, Vector3(0.0f, 0.0f, 300.0f));
    };
    RunTo(3);
    EXPECT_TRUE(m_ours->m_mirror);
    EXPECT_EQ(m_ours->m_physicsShip, 0u);
    EXPECT_EQ(GameObject::GetCurrent(), nullptr);
    CloseGame();
}

// The flight: on at frame 2, then a weaving goal and steering values the
// interface writes straight into the physics ship.
struct Flight {
    std::vector<std::vector<uint8_t>> rounds;  // as executed, frame by frame
    std::vector<uint32_t> checksums;
    std::vector<Vector3> mirrored, flown;
};

TEST_F(DirectControlTest, RoundsOfAFlightReplayedWithoutThePhysicsShipAgree) {
    // The first opening in a process draws the lockstep generator once more
    // than later ones: one game opened and closed first.
    ASSERT_NO_FATAL_FAILURE(OpenGame(0));
    CloseGame();
    m_steps.count = 0;
    Flight flight;
    // The weapons' share of the checksum counts too (the physics ship's own
    // weapons must stay out of it).
    StateChecksumSources& sources = GetStateChecksumSources();
    const StateChecksumSources savedSources = sources;
    sources.weapons = &WeaponsChecksum;
    struct PutBack {
        StateChecksumSources& to;
        StateChecksumSources from;
        ~PutBack() { to = from; }
    } putBack{sources, savedSources};
    ASSERT_NO_FATAL_FAILURE(OpenGame(0));
    m_steps.frame = [&](int frame, RoundBuffer& round) {
        if (frame == 2) On(round, Vector3(0.0f, 0.0f, 400.0f));
        // Full impulse, through the lockstep: the physics ship takes it
        // from its mirrored craft.
        if (frame == 3) Send(round, NetOrderSetImpulseSpeedModifier(m_ours->GetHandle(), 1.0f));
        if (Craft* ship = m_ours->GetPhysicsShip()) {
            const float phase = float(frame) * 0.02f;
            ship->m_directControlGoal = Vector3(300.0f * std::sin(phase), 40.0f * std::cos(phase), 400.0f);
            ship->m_steering[0] = std::sin(phase);
            ship->m_steering[1] = 0.5f * std::cos(phase);
        }
    };
    m_steps.cycleBegins = [&] {
        flight.mirrored.push_back(m_ours->GetTransformPosition());
        Craft* ship = m_ours->GetPhysicsShip();
        flight.flown.push_back(ship ? ship->GetFlightTransform().GetRow(3) : Vector3Zero);
    };
    for (int frame = 1; frame <= kFlown; ++frame) {
        Cycle();
        const RoundBuffer& round = *m_transport->GetLocalRound();
        flight.rounds.emplace_back(round.GetBytes(), round.GetBytes() + round.GetLength());
        flight.checksums.push_back(ComputeStateChecksum());
    }
    ASSERT_NE(m_ours->GetPhysicsShip(), nullptr);
    ASSERT_TRUE(m_ours->m_mirror);
    // The physics ship's weapons are its machine's own.
    const auto* shipWeapons =
        dynamic_cast<const WeaponSystem*>(m_ours->GetPhysicsShip()->GetSystem(SYSTEM_WEAPONS));
    ASSERT_NE(shipWeapons, nullptr);
    ASSERT_FALSE(shipWeapons->GetWeapons().empty());
    const std::vector<Weapon*>& lockstep = Weapon::GlobalWeaponList();
    for (const Weapon* w : shipWeapons->GetWeapons()) {
        EXPECT_TRUE(w->IsLocal());
        EXPECT_EQ(std::count(lockstep.begin(), lockstep.end(), w), 0);
    }
    const Vector3 start = flight.mirrored[2];
    EXPECT_GT(Vector3DistanceGuarded(flight.mirrored.back(), start), 100.0) << "the cruiser was flown";
    // The mirrored craft stands where the physics ship stood a cycle before.
    int compared = 0;
    for (int i = 5; i < kFlown; ++i) {
        if (Vector3DistanceSquared(flight.flown[i - 1], Vector3Zero) == 0.0) continue;
        EXPECT_NEAR(Vector3DistanceGuarded(flight.mirrored[i], flight.flown[i - 1]), 0.0, 1e-3)
            << "frame " << i + 1;
        ++compared;
    }
    EXPECT_GT(compared, kFlown - 10);
    m_steps.cycleBegins = nullptr;
    CloseGame();

    // Team 2's machine: the same rounds, no physics ship.
    Flight replayed;
    m_steps.count = 0;
    m_steps.ownOrdersDropped = true;
    ASSERT_NO_FATAL_FAILURE(OpenGame(1));
    m_steps.frame = [&](int frame, RoundBuffer& round) {
        const std::vector<uint8_t>& bytes = flight.rounds[size_t(frame - 1)];
        ASSERT_TRUE(round.Assign(bytes.data(), int32_t(bytes.size())));
    };
    for (int frame = 1; frame <= kFlown; ++frame) {
        Cycle();
        EXPECT_EQ(GameObject::GetCurrent(), nullptr);
        replayed.checksums.push_back(ComputeStateChecksum());
    }
    EXPECT_TRUE(m_ours->m_mirror);
    CloseGame();
    ASSERT_EQ(replayed.checksums.size(), flight.checksums.size());
    for (size_t i = 0; i < flight.checksums.size(); ++i)
        ASSERT_EQ(replayed.checksums[i], flight.checksums[i]) << "frame " << i + 1;
}

// The player fires as the interface does while flying the cruiser: the
// physics ship's own weapons at once, the mirrored craft's through the
// round. Nothing of the physics ship's shots is in the lockstep, and the
// executed rounds replayed without it fire and damage alike.
TEST_F(DirectControlTest, FiringWhileFlownDirectlyStaysInTheLockstep) {
    constexpr int kFrames = 150;
    const Vector3 near(2148.0f, 0.0f, 2390.0f);
    ASSERT_NO_FATAL_FAILURE(OpenGame(0, near));
    CloseGame();
    m_steps.count = 0;
    // A single-player game scales damage by the local player's difficulty;
    // the second machine below stands for a peer with the other seat, so
    // both take the hits at full weight.
    const float easy = cfg_EASY_DAMAGE, hard = cfg_HARD_DAMAGE;
    cfg_EASY_DAMAGE = cfg_HARD_DAMAGE = 1.0f;
    struct PutBack {
        float easy, hard;
        ~PutBack() {
            ResetInterfaceState();
            cfg_EASY_DAMAGE = easy;
            cfg_HARD_DAMAGE = hard;
        }
    } putBack{easy, hard};
    ASSERT_NO_FATAL_FAILURE(OpenGame(0, near));
    int fired = 0;
    m_steps.frame = [&](int frame, RoundBuffer& round) {
        RoundBuffer* previous = RoundBuffer::GetCurrent();
        RoundBuffer::SetCurrent(&round);
        if (frame == 2) {
            SetFocusEntity(m_ours, true);
            On(round, Vector3(0.0f, 0.0f, 0.0f));
        }
        if (frame == 4) SetFocusTarget(m_theirs->GetHandle());
        if (frame >= 8 && frame % 10 == 8) {
            FireFocusWeapon(true, "vorlance");
            FireFocusWeapon(true, "vexon");
            ++fired;
        }
        if (frame >= 8 && frame % 10 == 3) FireFocusWeapon(false, "vorlance");
        RoundBuffer::SetCurrent(previous);
    };
    Flight flight;
    const WeaponSystem* mirrored = m_ours->GetWeaponSystem();
    ASSERT_NE(mirrored, nullptr);
    int mirroredTorpedoesAtStart = -1;
    for (const Weapon* w : mirrored->GetWeapons())
        if (w->IsLauncher()) mirroredTorpedoesAtStart = w->m_currentOrdnanceCount;
    const auto Health = [](Craft& c) {
        float sum = 0.0f;
        for (int32_t system : {SYSTEM_HULL, SYSTEM_SHIELDS})
            if (ShipSystem* s = c.GetSystem(system)) sum += s->m_health;
        return sum;
    };
    const float theirHealthAtStart = Health(*m_theirs);
    size_t proxyInLockstep = 0, proxyShots = 0;
    for (int frame = 1; frame <= kFrames; ++frame) {
        Cycle();
        const RoundBuffer& round = *m_transport->GetLocalRound();
        flight.rounds.emplace_back(round.GetBytes(), round.GetBytes() + round.GetLength());
        flight.checksums.push_back(ComputeStateChecksum());
        const Craft* ship = m_ours->GetPhysicsShip();
        if (!ship) continue;
        for (const Ordnance* o : OrdnanceLockstepList())
            if (o->GetOwnerHandle() == ship->GetHandle()) ++proxyInLockstep;
        for (const Ordnance* o : OrdnanceLocalList())
            if (o->GetOwnerHandle() == ship->GetHandle()) ++proxyShots;
    }
    EXPECT_GT(fired, 5);
    Craft* ship = m_ours->GetPhysicsShip();
    ASSERT_NE(ship, nullptr);
    EXPECT_EQ(GetFocusCraft(true), ship) << "the interface fires the flown craft";
    // The mirrored craft's lockstep weapons fired through the round.
    int mirroredTorpedoes = -1;
    for (const Weapon* w : mirrored->GetWeapons()) {
        EXPECT_FALSE(w->IsLocal());
        if (w->IsLauncher()) mirroredTorpedoes = w->m_currentOrdnanceCount;
    }
    EXPECT_LT(mirroredTorpedoes, mirroredTorpedoesAtStart);
    // Its hits reached the target as damage orders of the round.
    EXPECT_LT(Health(*m_theirs), theirHealthAtStart);
    // The physics ship shot, and only outside the lockstep.
    EXPECT_GT(proxyShots, 0u);
    EXPECT_EQ(proxyInLockstep, 0u);
    const std::vector<Weapon*>& lockstep = Weapon::GlobalWeaponList();
    for (const Weapon* w : ship->GetWeaponSystem()->GetWeapons())
        EXPECT_EQ(std::count(lockstep.begin(), lockstep.end(), w), 0);
    CloseGame();
    ResetInterfaceState();

    m_steps.count = 0;
    m_steps.ownOrdersDropped = true;
    ASSERT_NO_FATAL_FAILURE(OpenGame(1, near));
    m_steps.frame = [&](int frame, RoundBuffer& round) {
        const std::vector<uint8_t>& bytes = flight.rounds[size_t(frame - 1)];
        ASSERT_TRUE(round.Assign(bytes.data(), int32_t(bytes.size())));
    };
    std::vector<uint32_t> replayed;
    for (int frame = 1; frame <= kFrames; ++frame) {
        Cycle();
        EXPECT_EQ(GameObject::GetCurrent(), nullptr);
        replayed.push_back(ComputeStateChecksum());
    }
    // The machine without the physics ship is in the same state every cycle.
    ASSERT_EQ(replayed.size(), flight.checksums.size());
    for (size_t c = 0; c < replayed.size(); ++c)
        ASSERT_EQ(replayed[c], flight.checksums[c]) << "cycle " << c + 1;
    int replayedTorpedoes = -1;
    for (const Weapon* w : m_ours->GetWeaponSystem()->GetWeapons())
        if (w->IsLauncher()) replayedTorpedoes = w->m_currentOrdnanceCount;
    EXPECT_EQ(replayedTorpedoes, mirroredTorpedoes);
    EXPECT_LT(Health(*m_theirs), theirHealthAtStart);
    CloseGame();
}

}  // namespace
