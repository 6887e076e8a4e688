// Mine arrays: the chase and its detonation, the way home, the class keys and
// the saved state; sensor arrays: their kind bit and the gate query.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "object/EntityPointerManager.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/MineArray.h"
#include "object/ObjectFixture.h"
#include "object/SensorArray.h"
#include "object/WorldEffectHooks.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "support/LogCapture.h"

namespace {

// Builds mines and sensor arrays from small definition files and drives the mines either with
// MineStep, for one exact step, or with Cycle, which also deletes a burst mine at its end. The
// spawnExplosion hook is replaced by a recorder, so a detonation appears as an entry in a list
// shared by the whole process. SetUp empties that list, and a test with several bursts has to
// empty it in between. SetTarget and SetHome choose the chasing and returning states, and each
// step continues from the state, position and velocity the last one left.
struct Explosion {
    std::string kind;
    Vector3 at;
    float radius = 0.0f;
    Vector3 velocity;
    EntityHandle attacker = 0;
    int32_t team = -1;
    // Starts at -1 because 0 is a damage the tests expect: a record left unfilled cannot pass for
    // a real burst.
    float damage = -1.0f;
};
// The list is built at the first call and kept for the whole run, so the capture-free lambda in
// SetUp can reach it without a pointer to the fixture.
std::vector<Explosion>& Explosions() {
    static std::vector<Explosion> s_list;
    return s_list;
}

class MineArrayWorld : public ObjectWorld {
protected:
    // mine.odf sets its movement and detection keys to values that differ from the prototype's, so
    // a key that was not read shows up. plainmine.odf leaves them out to expose the defaults.
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {
            {"odf/ships/mine.odf",
             "classLabel = \"minearray\"\nmaximumCrew = 1\nselfDestruct = \"xmine\"\ndestructRadius = 150\n"
             "acceleration = 2\naccelCont = 40\ndrag = 0.5\nreturnSpeed = 60\nslowdownDist = 80\n"
             "detectRange = 450\n"},
            {"odf/ships/plainmine.odf", "classLabel = \"minearray\"\nmaximumCrew = 1\n"},
            {"odf/ships/target.odf", "classLabel = \"craft\"\nmaximumCrew = 10\n"},
            {"odf/ships/sensor.odf", "classLabel = \"sensor\"\nmaximumCrew = 5\n"},
            {"odf/ships/gate.odf", "classLabel = \"sensor\"\nmaximumCrew = 5\nisFarvaultGate = 1\n"},
        };
    }
    void SetUp() override {
        ObjectWorld::SetUp();
        GetCraftServices() = CraftServices();
        // Saved after the base set-up, so TearDown puts back whatever hooks were in force once the
        // world was open.
        m_savedHooks = GetWorldEffectHooks();
        Explosions().clear();
        GetWorldEffectHooks().spawnExplosion = [](const char* kind, const Matrix34& t, float radius,
                                                  const Vector3& velocity, EntityHandle attacker,
                                                  int32_t team, float damage) {
            // Row 3 of the matrix holds the position, the same row BuildAt fills when it places an
            // object.
            Explosions().push_back({kind, t.GetRow(3), radius, velocity, attacker, team, damage});
            return true;
        };
    }
    void TearDown() override {
        // The hooks go back before the base closes the game, so objects deleted there no longer
        // reach the recorder.
        GetWorldEffectHooks() = m_savedHooks;
        GetCraftServices() = CraftServices();
        ObjectWorld::TearDown();
    }
    template <class T>
    T* Build(const char* file, int32_t team, const Vector3& at) {
        // Gives null both when the class record was not found and when the file builds another
        // type of object, so callers assert the result before using it.
        return dynamic_cast<T*>(BuildAt(file, team, at));
    }
    WorldEffectHooks m_savedHooks;
};

TEST_F(MineArrayWorld, TheClassReadsItsKeysAndABareFileTakesThePrototypes) {
    const auto* c = dynamic_cast<MineArrayClass*>(GameObjectClass::BuildRuntimeClassByName("mine.odf"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_signature, MineArrayClass::kSignature);
    EXPECT_STREQ(c->GetClassLabel(), "minearray");
    EXPECT_FLOAT_EQ(c->m_destructRadius, 150.0f);
    EXPECT_FLOAT_EQ(c->m_detectRange, 450.0f);
    EXPECT_FLOAT_EQ(c->m_returnSpeed, 60.0f);
    const auto* plain =
        dynamic_cast<MineArrayClass*>(GameObjectClass::BuildRuntimeClassByName("plainmine.odf"));
    ASSERT_NE(plain, nullptr);
    // Paired with the next array by position only: a key added or moved in one must be added or
    // moved in the other, and the index in the failure message counts along this order.
    const float expected[7] = {500.0f, 1.0f, 1.0f, 300.0f, 50.0f, 50.0f, 25.0f};
    const float got[7] = {plain->m_detectRange,    plain->m_drag,        plain->m_acceleration,
                          plain->m_destructRadius, plain->m_returnSpeed, plain->m_slowdownDist,
                          plain->m_accelCont};
    for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(got[i], expected[i]) << "key " << i;
    const auto* sensor =
        dynamic_cast<SensorArrayClass*>(GameObjectClass::BuildRuntimeClassByName("sensor.odf"));
    const auto* gate = dynamic_cast<SensorArrayClass*>(GameObjectClass::BuildRuntimeClassByName("gate.odf"));
    ASSERT_TRUE(sensor && gate);
    EXPECT_EQ(sensor->m_signature, SensorArrayClass::kSignature);
    EXPECT_FALSE(sensor->m_isFarvaultGate);
    EXPECT_TRUE(gate->m_isFarvaultGate);
}

TEST_F(MineArrayWorld, ANewMineWaitsAtTheOriginAndCannotBeDecommissioned) {
    MineArray* mine = Build<MineArray>("mine.odf", 2, Vector3(100, 0, 0));
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(mine->IsMineArray());
    EXPECT_EQ(mine->GetState(), MineArray::STATE_IDLE);
    EXPECT_EQ(mine->GetTarget(), 0u);
    // Home is not taken from the build position: a mine built at x = 100 still has its home at 0
    // until SetHome is called.
    EXPECT_FLOAT_EQ(mine->GetHome().x, 0.0f);
    EXPECT_FALSE(mine->m_canBeDecommissioned);
    Cycle();
    // Had the idle state steered for home, the mine would have left x = 100 towards the origin.
    EXPECT_FLOAT_EQ(mine->GetTransformPosition().x, 100.0f) << "state 0 does nothing";
}

TEST_F(MineArrayWorld, TheChaseTable) {
    // Each row: where the target stands from a mine at the origin, and what
    // one 0.1 s step makes of it.
    const struct {
        const char* name;
        Vector3 target;
        bool detonates;
    } rows[] = {
        {"far: it closes in", Vector3(0, 0, 2000), false},
        {"near enough to arrive within the step: it bursts at once", Vector3(0, 0, 0.2f), true},
        {"at the target's very centre: it bursts there", Vector3(0, 0, 0), true},
    };
    for (const auto& row : rows) {
        // The rows share one list, so a burst left from the row before would break the count of
        // one below. Earlier mines stay in the world but are not stepped again, because only this
        // row's mine gets a MineStep.
        Explosions().clear();
        MineArray* mine = Build<MineArray>("mine.odf", 2, Vector3(0, 0, 0));
        Craft* target = Build<Craft>("target.odf", 1, row.target);
        ASSERT_TRUE(mine && target) << row.name;
        mine->SetTarget(target->GetHandle());
        EXPECT_EQ(mine->GetState(), MineArray::STATE_CHASING) << row.name;
        // Taken before the step, since the burst makes the mine remove itself. The pointer stays
        // usable afterwards because no cycle ends in this test, and removal only marks the mine
        // dead until then.
        const EntityHandle handle = mine->GetHandle();
        EXPECT_EQ(mine->MineStep(0.1f), row.detonates) << row.name;
        const Vector3 p = mine->GetTransformPosition();
        // In the last row the distance to the target is zero. Dividing by it to get a direction
        // would give NaN, which would spread to the position and be caught here.
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << row.name;
        if (!row.detonates) {
            EXPECT_GT(p.z, 0.0f) << row.name << ": it moved toward the target";
            EXPECT_GT(mine->m_velocity.z, 0.0f) << row.name;
            EXPECT_TRUE(Explosions().empty()) << row.name;
            continue;
        }
        ASSERT_EQ(Explosions().size(), 1u) << row.name;
        const Explosion& e = Explosions()[0];
        EXPECT_EQ(e.kind, "xmine") << row.name;
        // The burst is placed at the target and not where the mine stood: in the second row that
        // is z = 0.2, while the mine began the step at 0.
        EXPECT_FLOAT_EQ(e.at.z, row.target.z) << row.name << ": at the target's transform";
        EXPECT_FLOAT_EQ(e.radius, 150.0f) << row.name;
        EXPECT_EQ(e.attacker, handle) << row.name;
        EXPECT_EQ(e.team, 2) << row.name;
        EXPECT_FLOAT_EQ(e.damage, 0.0f) << row.name << ": the explosion's own damage applies";
        EXPECT_TRUE(mine->IsDead()) << row.name << ": the mine removed itself";
    }
}

TEST_F(MineArrayWorld, AChaseReachesItsTargetAndTheBurstCarriesTheMinesVelocity) {
    MineArray* mine = Build<MineArray>("mine.odf", 2, Vector3(0, 0, 0));
    Craft* target = Build<Craft>("target.odf", 1, Vector3(300, 0, 400));
    ASSERT_TRUE(mine && target);
    mine->SetTarget(target->GetHandle());
    // The burst mine is deleted in the cycle's end: asked by its handle.
    const uint32_t handle = mine->GetHandle();
    // The handle is looked up anew each time. A mine that is marked dead and one that is already
    // deleted both count as gone, and the raw pointer is never read after the deletion.
    const auto live = [handle] {
        const Entity* e = GetEntityPointerManager().LookupEvenIfDead(handle);
        return e && !e->IsDead();
    };
    int steps = 0;
    Vector3 lastVelocity;
    // The bound of 400 cycles of 0.1 s gives the mine 40 seconds, so a chase that never arrives
    // fails the test instead of hanging it.
    while (steps < 400 && live()) {
        // Read before the cycle, because the mine may no longer exist after it. When the loop ends
        // this is the velocity with which the mine entered its last cycle.
        lastVelocity = mine->m_velocity;
        Cycle(0.1f);
        ++steps;
    }
    ASSERT_FALSE(live()) << "the mine never reached its target";
    ASSERT_EQ(Explosions().size(), 1u);
    EXPECT_GT(steps, 5);
    // The velocity points at the target: (0.6, 0, 0.8).
    const float speed = float(lastVelocity.Length());
    // Guards the divisions below: a mine that burst without ever having moved would divide by
    // zero.
    ASSERT_GT(speed, 0.0f);
    // The target stands at (300, 0, 400), a distance of 500, hence 0.6 and 0.8. Dividing by the
    // speed before the last cycle also checks the size: the burst must carry that velocity nearly
    // unchanged, not just its direction.
    EXPECT_NEAR(Explosions()[0].velocity.x / speed, 0.6f, 1e-3f);
    EXPECT_NEAR(Explosions()[0].velocity.z / speed, 0.8f, 1e-3f);
}

TEST_F(MineArrayWorld, AMineWhoseTargetDiesStopsChasing) {
    MineArray* mine = Build<MineArray>("mine.odf", 2, Vector3(0, 0, 0));
    Craft* target = Build<Craft>("target.odf", 1, Vector3(0, 0, 3000));
    ASSERT_TRUE(mine && target);
    mine->SetTarget(target->GetHandle());
    mine->MineStep(0.1f);
    ASSERT_GT(mine->m_velocity.z, 0.0f);
    // Dying is enough to end the chase: the object still exists and its handle is still the right
    // one, yet the next step clears the target and returns the mine to idle without a burst.
    target->SetDying(true);
    EXPECT_FALSE(mine->MineStep(0.1f));
    EXPECT_EQ(mine->GetState(), MineArray::STATE_IDLE);
    EXPECT_EQ(mine->GetTarget(), 0u);
    EXPECT_TRUE(Explosions().empty());
    // A stale handle does the same.
    mine->SetTarget(0x7fff0001);
    mine->MineStep(0.1f);
    EXPECT_EQ(mine->GetState(), MineArray::STATE_IDLE);
}

TEST_F(MineArrayWorld, TheWayHomeSlowsWithinTheSlowdownDistanceAndStops) {
    MineArray* mine = Build<MineArray>("mine.odf", 2, Vector3(0, 0, 0));
    ASSERT_NE(mine, nullptr);
    mine->SetHome(Vector3(0, 0, 200));
    EXPECT_EQ(mine->GetState(), MineArray::STATE_RETURNING);
    // The step covers 60 x 1 s. At 200 from home the mine is outside the slowdown distance of 80,
    // so the speed is not reduced.
    mine->MineStep(1.0f);
    EXPECT_FLOAT_EQ(mine->GetTransformPosition().z, 60.0f) << "full return speed far out";
    EXPECT_FLOAT_EQ(mine->m_velocity.z, 60.0f);
    // These two steps go from 60 to 120 and from 120 to 180. The second starts exactly 80 from
    // home, where 60 x 80 / 80 is still the full speed.
    mine->MineStep(1.0f);
    mine->MineStep(1.0f);
    // 20 from home: 60 x 20 / 80 = 15 per second.
    EXPECT_FLOAT_EQ(mine->GetTransformPosition().z, 180.0f);
    mine->MineStep(1.0f);
    EXPECT_FLOAT_EQ(mine->m_velocity.z, 15.0f);
    EXPECT_FLOAT_EQ(mine->GetTransformPosition().z, 195.0f);
    // Each 1 s step now covers 60 / 80 of what is left, so the distance shrinks to a quarter: 5,
    // 1.25, 0.3125 and so on. It falls below 0.001 after seven steps, and the remaining ones check
    // that the mine stays put.
    for (int i = 0; i < 200; ++i) mine->MineStep(1.0f);
    EXPECT_NEAR(mine->GetTransformPosition().z, 200.0f, 0.001f);
    EXPECT_FLOAT_EQ(float(mine->m_velocity.Length()), 0.0f) << "stopped within 0.001";
    EXPECT_FLOAT_EQ(float(mine->m_accel.Length()), 0.0f);
}

TEST_F(MineArrayWorld, TheStateRoundTripsInTextAndBinaryAndABadStateIsRefused) {
    Craft* target = Build<Craft>("target.odf", 1, Vector3(0, 0, 3000));
    MineArray* mine = Build<MineArray>("mine.odf", 2, Vector3(10, 0, 0));
    ASSERT_TRUE(target && mine);
    mine->SetHome(Vector3(5, 6, 7));
    // Comes after SetHome on purpose: both calls set the state and the last one wins, so the
    // record holds a chasing mine that also has a home of its own.
    mine->SetTarget(target->GetHandle());
    const std::string file = (m_tree.Root() / "mine.sav").string();
    for (const bool binary : {true, false}) {
        {
            // The writer lives in its own block, so it is destroyed before the reader opens the
            // same file. The second round writes the file anew in text form.
            FileWriterDisk w(file);
            w.SetBinary(binary);
            w.SetSavedGame(true);
            ASSERT_TRUE(mine->Save(w)) << binary;
        }
        MineArray* copy = Build<MineArray>("mine.odf", 2, Vector3(20, 0, 0));
        FileReader r(file);
        // The reader is told the same form and saved-game setting the writer used, and the version
        // as well, before Load is called.
        r.SetBinary(binary);
        r.SetSavedGame(true);
        r.SetVersion(kSaveFirstFullGameState);
        ASSERT_TRUE(copy->Load(r)) << binary;
        EXPECT_EQ(copy->GetTarget(), target->GetHandle()) << binary;
        EXPECT_EQ(copy->GetState(), MineArray::STATE_CHASING) << binary;
        EXPECT_FLOAT_EQ(copy->GetHome().y, 6.0f) << binary;
    }
    // A state outside 0..2 is refused with a line in the log.
    for (const int32_t bad : {3, -1}) {
        MineArray* forged = Build<MineArray>("mine.odf", 2, Vector3(30, 0, 0));
        {
            FileWriterDisk w(file);
            w.SetBinary(true);
            w.SetSavedGame(true);
            // Writes only the craft's part of the record. The three fields after it are written by
            // hand in the order Load expects them, target, home, state, so that only the state is
            // wrong.
            ASSERT_TRUE(forged->Craft::Save(w));
            FileWriteInt(w, 0, "target");
            FileWriteVector(w, Vector3(1, 2, 3), "home");
            FileWriteInt(w, bad, "state");
        }
        MineArray* into = Build<MineArray>("mine.odf", 2, Vector3(40, 0, 0));
        FileReader r(file);
        r.SetBinary(true);
        r.SetSavedGame(true);
        r.SetVersion(kSaveFirstFullGameState);
        // Has to exist before Load runs, because the line it looks for is written during that
        // call.
        LogCapture log;
        EXPECT_FALSE(into->Load(r)) << bad;
        EXPECT_NE(log.Finish().find("MineArray::Load()"), std::string::npos) << bad;
        // The refused value must not reach the object: a loader that stored the state first and
        // tested it afterwards would fail here.
        EXPECT_EQ(into->GetState(), MineArray::STATE_IDLE) << bad;
    }
}

TEST_F(MineArrayWorld, ASensorArrayIsAStationAndNoGateHasAWormholeWithoutAGenerator) {
    SensorArray* sensor = Build<SensorArray>("sensor.odf", 1, Vector3(0, 0, 0));
    SensorArray* gate = Build<SensorArray>("gate.odf", 1, Vector3(500, 0, 0));
    Craft* plain = Build<Craft>("target.odf", 1, Vector3(900, 0, 0));
    ASSERT_TRUE(sensor && gate && plain);
    EXPECT_NE(sensor->m_kindFlags & SensorArray::KIND_SENSOR_ARRAY, 0u);
    EXPECT_TRUE(sensor->IsStation());
    EXPECT_TRUE(sensor->IsCraft());
    EXPECT_EQ(sensor->GetGateWormhole(), nullptr) << "no gate class";
    EXPECT_EQ(gate->GetGateWormhole(), nullptr) << "a gate without a wormhole generator";
    // The query can be asked of any craft without a cast, and null is its answer for all three
    // reasons tested here.
    EXPECT_EQ(plain->GetGateWormhole(), nullptr) << "no sensor array";
}

}  // namespace
