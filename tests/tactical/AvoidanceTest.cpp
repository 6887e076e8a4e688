// Obstacle tests, the point push, the avoidance record and the path arc.
#include <gtest/gtest.h>

#include <cmath>

#include "TacticalFixture.h"
#include "object/Craft.h"
#include "object/ObjectFixture.h"
#include "rules/Team.h"
#include "tactical/AvoidanceInterface.h"
#include "object/PathArc.h"
#include "tactical/EllipsoidalForceAvoidance.h"

namespace {

// A test object that reports itself as a planet, so that the push test reaches the rule for
// planets.
class PlanetObject : public TestObject {
public:
    using TestObject::TestObject;
    bool IsPlanet() const override { return true; }
};

// The least steering kind: the record alone.
class PlainAvoidance : public AvoidanceInterface {
public:
    using AvoidanceInterface::AvoidanceInterface;
    void BeginUpdate() override {}
    // Hands the desired direction through unchanged, so no steering mixes into what the tests read
    // from the base class.
    bool ComputeChase(Vector3& chase, const Vector3& desired, const MoveRequest&) override {
        chase = desired;
        return true;
    }
    void EndUpdate() override {}
    void DebugDraw() override {}
};

// Kept at file scope because the anchor hook captures nothing and reads it from here.
Vector3 s_anchor;
// Just its address is used, cast to a process pointer, to give a craft a process that is not null.
int s_process;

class Avoidance : public ObjectWorld {
protected:
    // Three classes as file texts: an ordinary craft, a craft flagged as starbase and a plain
    // object for the planet. None of them sets a size; Shape does that.
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {{"odf/ships/ship.odf", "classLabel = \"craft\"\nhasHull = 1\n"},
                {"odf/ships/base.odf", "classLabel = \"craft\"\nhasHull = 1\nis_starbase = 1\n"},
                {"odf/ships/world.odf", "classLabel = \"testobj\"\n"}};
    }
    void SetUp() override {
        ObjectWorld::SetUp();
        InstallTeamHooks();
        CreateTeams();
        // The sizes go in last, because Shape looks up classes that the base fixture must have
        // made available. The expected distances in the tests build on these radii of 10, 60 and
        // 100.
        Shape("ship.odf", 10.0f);
        Shape("base.odf", 60.0f);
        Shape("world.odf", 100.0f);
    }
    void TearDown() override {
        GetAvoidanceServices() = AvoidanceServices();
        // A test may have set this pointer to something that is no process at all. It is cleared
        // while the objects still exist, so that their destruction in the next step cannot follow
        // it.
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) o->m_aiProcess = nullptr;
        ObjectWorld::TearDown();
        DestroyTeams();
    }
    // A round model of the given radius: sphere and unit ellipsoid alike.
    static void Shape(const char* file, float r) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
        ASSERT_NE(c, nullptr);
        c->m_sphere = Sphere{Vector3Zero, r};
        c->m_ellipsoid = Matrix34Identity;
        c->m_ellipsoidInverse = Matrix34Identity;
        // The matrix and its inverse must agree. For radius 10 the diagonals hold 10 and 0.1.
        for (int i = 0; i < 3; ++i) {
            c->m_ellipsoid.m[i][i] = r;
            c->m_ellipsoidInverse.m[i][i] = 1.0f / r;
        }
    }
    // Builds a craft at the given place and makes it visible. The cast is unchecked, so the file
    // must name a class whose label is craft; world.odf would not do.
    Craft* Ship(const Vector3& at, const Vector3& velocity = Vector3Zero, const char* file = "ship.odf") {
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        Craft* c = static_cast<Craft*>(GameObjectClass::BuildRuntimeClassByName(file)->BuildObject(
            t, 1, 0, nullptr, false, 0, 0.0f, 2, -1));
        c->m_velocity = velocity;
        c->isVisible = 0x1ff;
        return c;
    }
    // PlanetObject is local to these tests, so it is allocated directly and then taken through
    // Build and InitTransform, in that order, instead of going through the class's BuildObject.
    PlanetObject* Planet(const Vector3& at) {
        PlanetObject* p =
            NewPooledObject<PlanetObject>(*GameObjectClass::BuildRuntimeClassByName("world.odf"), false);
        p->Build();
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        p->InitTransform(t);
        p->isVisible = 0x1ff;
        return p;
    }
};

TEST_F(Avoidance, SearchRadiusAndRecord) {
    Craft* c = Ship(Vector3Zero);
    PlainAvoidance a;
    a.SetOwner(c);
    EXPECT_TRUE(a.IsAvoidanceOn());               // "avoidanceUse" defaults to 1
    EXPECT_FLOAT_EQ(a.GetSearchRadius(), 10.0f);  // at rest: the bounding radius
    c->m_velocity = Vector3(0, 0, 100);
    // 100 x 4 = 400. The speed of 1000 below would give 4000 and is held at the cap of 2000.
    EXPECT_FLOAT_EQ(a.GetSearchRadius(), 400.0f);  // speed x 4 s
    c->m_velocity = Vector3(0, 0, 1000);
    EXPECT_FLOAT_EQ(a.GetSearchRadius(), 2000.0f);  // capped
    // Both avoidance kinds answer with the one radius, and a cap below the
    // bounding radius still searches the craft's own sphere.
    EllipsoidalForceAvoidance steering(c);
    // The class is shared by the craft built from it, so the change reaches both steering objects
    // at once, and the old cap has to be put back after the loop.
    auto& avoidance = const_cast<CraftClass&>(c->GetCraftClass()).m_avoidance;
    const float cap = avoidance[2];
    for (float capNow : {2000.0f, 5.0f}) {
        avoidance[2] = capNow;
        // Speed 1 gives 4, less than the bounding radius, so the answer is still 10. With the cap
        // at 5 the answer is 10 at all four speeds.
        for (float speed : {0.0f, 1.0f, 100.0f, 1000.0f}) {
            c->m_velocity = Vector3(0, 0, speed);
            EXPECT_FLOAT_EQ(steering.GetSearchRadius(), a.GetSearchRadius()) << capNow << " " << speed;
            EXPECT_GE(a.GetSearchRadius(), 10.0f) << capNow << " " << speed;
        }
    }
    avoidance[2] = cap;
    EXPECT_EQ(ClampFloat(5.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(ClampFloat(-5.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(ClampFloat(0.5f, 0.0f, 1.0f), 0.5f);
    // The sum of the two radii, 10 + 10, and not the 50 units that separate the ships.
    EXPECT_FLOAT_EQ(ContactDistance(*c, *Ship(Vector3(50, 0, 0))), 20.0f);

    a.SetAvoidanceOn(false);
    // Switched off differs from the default of a fresh record, so the load has to set it. The
    // three numbers have exact binary values, which allows comparing with EXPECT_EQ after both
    // forms.
    a.SetLastSafeChase(Vector3(1.5f, -2.0f, 300.25f));
    for (bool binary : {false, true}) {
        RoundTrip(
            binary, true, 3021, [&](FileWriter& w) { return a.Save(w); },
            [&](FileReader& r) {
                PlainAvoidance b;
                EXPECT_TRUE(b.Load(r));
                EXPECT_FALSE(b.IsAvoidanceOn());
                EXPECT_EQ(b.GetLastSafeChase().x, 1.5f);
                EXPECT_EQ(b.GetLastSafeChase().y, -2.0f);
                EXPECT_EQ(b.GetLastSafeChase().z, 300.25f);
            });
    }
}

TEST_F(Avoidance, PushPointClearOutOfPlanetsStarbasesAndShapes) {
    // Parked far away from the other objects; its own radius of 10 still enters the margins below.
    Craft* self = Ship(Vector3(-3000, 0, 0));
    Vector3 out;
    // A point in no object's sphere is returned unchanged.
    EXPECT_FALSE(PushPointClear(out, *self, Vector3(500, 0, 0), Vector3(1, 0, 0), true, true));
    EXPECT_EQ(out.x, 500.0f);
    Planet(Vector3(1000, 0, 0));
    // Out opposite the push: centre - u x ((100 + 10) x 1.1 + arrival 0).
    EXPECT_TRUE(PushPointClear(out, *self, Vector3(1010, 0, 5), Vector3(1, 0, 0), true, true));
    // 1000 - 110 x 1.1 = 879. The result is measured from the planet's centre, so the 5 units of z
    // in the input point are dropped.
    EXPECT_NEAR(out.x, 879.0f, 1e-3f);
    EXPECT_NEAR(out.z, 0.0f, 1e-3f);
    // Straight up pushes along (1, 0, 0); the arrival radius joins the margin.
    GetAvoidanceServices().arrivalRadius = [](const Craft&) { return 5.0f; };
    EXPECT_TRUE(PushPointClear(out, *self, Vector3(1010, 0, 0), Vector3(0, 1, 0), true, true));
    // 1000 - (121 + 5) = 874. The arrival radius of 5 stays installed for the remaining checks.
    EXPECT_NEAR(out.x, 874.0f, 1e-3f);
    // A starbase: its class matrix's largest row (60) plus 1.1 x 10 + 5.
    Ship(Vector3(0, 0, 3000), Vector3Zero, "base.odf");
    EXPECT_TRUE(PushPointClear(out, *self, Vector3(0, 0, 3010), Vector3(0, 0, 1), true, true));
    // 60 + 11 + 5 = 76. Here the factor 1.1 applies to the craft's own radius alone, unlike the
    // planet case, where it covers both.
    EXPECT_NEAR(out.z, 3000.0f - 76.0f, 1e-3f);
    // Any other shape: just outside its surface, against the push.
    Ship(Vector3(0, 0, -3000));
    EXPECT_TRUE(PushPointClear(out, *self, Vector3(0, 0, -2998), Vector3(0, 0, 1), true, true));
    // The surface lies 10 from the centre, and the margin of 16 is again 1.1 x 10 + 5.
    EXPECT_NEAR(out.z, -3000.0f - 10.0f - 16.0f, 1e-3f);
    // Moving objects are skipped unless asked for.
    Craft* mover = Ship(Vector3(3000, 0, 3000), Vector3(20, 0, 0));
    // The last argument admits moving objects. With it off, the ship at speed 20 is passed over
    // and the point comes back as it was, although it lies inside that ship.
    EXPECT_FALSE(PushPointClear(out, *self, Vector3(3000, 0, 3002), Vector3(1, 0, 0), true, false));
    EXPECT_EQ(out.z, 3002.0f);
    mover->isVisible = 0;  // hidden from self's team
    EXPECT_FALSE(PushPointClear(out, *self, Vector3(3000, 0, 3002), Vector3(1, 0, 0), false, true));
}

TEST_F(Avoidance, BlockingObjectsAreTakenByLowestHandle) {
    Craft* self = Ship(Vector3(-3000, 0, 0));
    Craft* first = Ship(Vector3(0, 0, 0));
    Craft* second = Ship(Vector3(4, 0, 0));
    // The point at x = 2 is equally far from both ships and inside both spheres, so the handle has
    // to decide. The test means nothing unless the handles are in this order.
    ASSERT_LT(first->GetHandle(), second->GetHandle());
    EXPECT_EQ(FindBlockingObjectAt(*self, Vector3(2, 0, 0)), first);
    // Clearing this flag takes the first ship out of the search; the exclusion flag does the same
    // for the second, which leaves nothing to report.
    first->avoidMe = 0;
    EXPECT_EQ(FindBlockingObjectAt(*self, Vector3(2, 0, 0)), second);
    second->m_targetingExcluded = 1;
    EXPECT_EQ(FindBlockingObjectAt(*self, Vector3(2, 0, 0)), nullptr);
}

TEST_F(Avoidance, ObstaclesAheadFleetMatesAndAlongside) {
    Craft* self = Ship(Vector3Zero);  // facing +z
    const Vector3 far(0, 0, 2000);
    Craft* behind = Ship(Vector3(0, 0, -300));
    EXPECT_FALSE(IsObstacleAhead(*self, *behind, far));
    Craft* ahead = Ship(Vector3(0, 0, 300));
    EXPECT_TRUE(IsObstacleAhead(*self, *ahead, far));
    // The same ship at 300 does not matter when the point to reach is just 100 away.
    EXPECT_FALSE(IsObstacleAhead(*self, *ahead, Vector3(0, 0, 100)));  // farther than the point
    // A craft is not an obstacle to itself.
    EXPECT_FALSE(IsObstacleAhead(*self, *self, far));
    // A fleet-mate of a following craft: fast ones are no obstacle.
    self->m_FleetIndex = ahead->m_FleetIndex = 3;
    self->SetCommand(AiCmdInfo(CMD_FOLLOW));
    // The follow command has to be accepted to take effect, and the fleet-mate rule depends on the
    // craft following.
    self->AcceptNewOrder();
    const struct {
        float speed;
        bool obstacle;
    } mates[] = {{150.0f, false}, {80.0f, true}};
    for (const auto& m : mates) {
        ahead->m_velocity = Vector3(0, 0, m.speed);
        EXPECT_EQ(IsObstacleAhead(*self, *ahead, far), m.obstacle) << m.speed;
    }
    // Alongside: the same velocity, well off the nose, for a craft faster than 50.
    Craft* beside = Ship(Vector3(100, 0, 100));
    // Both ships share one velocity in each pass. At 60 the neighbour is ignored; at 40 the
    // exception does not apply and it counts as an obstacle again.
    for (float speed : {60.0f, 40.0f}) {
        self->m_velocity = beside->m_velocity = Vector3(0, 0, speed);
        EXPECT_EQ(IsObstacleAhead(*self, *beside, far), speed <= 50.0f) << speed;
    }
    // The loop ended at speed 40, where this ship was an obstacle, so visibility is what changes
    // the answer.
    beside->isVisible = 0;
    EXPECT_FALSE(IsObstacleAhead(*self, *beside, far));
}

TEST_F(Avoidance, DestinationShiftWaitsForTheSwitch) {
    Craft* self = Ship(Vector3Zero);
    Ship(Vector3(0, 0, 200));
    Vector3 p(0, 0, 205);
    // The switch is a global that starts off, and while it is off the point must stay untouched.
    EXPECT_FALSE(avoidanceEnabled);
    EXPECT_FALSE(ShiftDestinationFromCrowd(*self, false, p));
    EXPECT_EQ(p.z, 205.0f);
    avoidanceEnabled = true;
    EXPECT_TRUE(ShiftDestinationFromCrowd(*self, false, p));
    // The point started 5 units from the ship's centre. It must end at least 1.05 times the
    // contact distance of 10 + 10 away, which is 21.
    EXPECT_GE((p - Vector3(0, 0, 200)).Length(), 1.05 * 20.0 - 1e-3);
    // The switch outlives the test, so it goes back to the value checked at the start.
    avoidanceEnabled = false;
}

TEST_F(Avoidance, PathArcSamples) {
    Craft* c = Ship(Vector3Zero, Vector3(0, 0, 100));
    PathArc arc;
    std::vector<Vector3> pos, fwd, up;
    EXPECT_EQ(arc.Predict(*c, 4.0f, 0.01f, pos, fwd, &up), 1);  // no target: the craft as it is
    // The craft flies along +z with the target square to its right. The circle that touches its
    // heading and passes through both points has its centre halfway, at x = 500, and radius 500.
    arc.SetTarget(*c, Vector3(1000, 0, 0));
    ASSERT_TRUE(arc.hasTarget);
    EXPECT_FALSE(arc.straight);
    EXPECT_NEAR(arc.radius, 500.0f, 1e-3f);
    EXPECT_NEAR(arc.centre.x, 500.0f, 1e-3f);
    // Four seconds at 0.01 would need 401 samples, but the count stops at 100. These cover 0.99 s,
    // about 99 units of arc.
    EXPECT_EQ(arc.Predict(*c, 4.0f, 0.01f, pos, fwd, &up), 100);  // not 401
    for (size_t i = 0; i < pos.size(); ++i) {
        EXPECT_NEAR((pos[i] - arc.centre).Length(), 500.0, 0.05) << i;  // still turning
        EXPECT_GE(up[i].y, 0.0f);
    }
    EXPECT_GT(pos[99].x, 0.0f);
    // Over a long horizon it turns until it faces the point, then flies at it.
    EXPECT_EQ(arc.Predict(*c, 99.0f, 1.0f, pos, fwd, nullptr), 100);
    const Vector3 last = pos[99] - pos[98];
    // A full step of 100 units shows straight flight. On the circle, the chord of a 100 unit arc
    // would be about 99.83, outside the tolerance.
    EXPECT_NEAR(last.Length(), 100.0, 1e-2);
    EXPECT_NEAR(std::fabs(last.y), 0.0, 1e-3);
    // A craft that already faces its target flies straight.
    arc.SetTarget(*c, Vector3(0, 0, 1000));
    EXPECT_TRUE(arc.straight);
    // Both ends are sampled: 4 / 0.5 steps plus the start makes 9, set 50 units apart.
    EXPECT_EQ(arc.Predict(*c, 4.0f, 0.5f, pos, fwd, &up), 9);
    for (size_t i = 0; i < pos.size(); ++i) {
        EXPECT_NEAR(pos[i].x, 0.0f, 1e-4f);
        EXPECT_NEAR(pos[i].z, 50.0f * float(i), 50.01f);
        EXPECT_NEAR(fwd[i].z, 1.0f, 1e-5f);
    }
    // A target at the craft's own position gives no direction, so it counts as none.
    arc.SetTarget(*c, Vector3Zero);
    EXPECT_FALSE(arc.hasTarget);
}

TEST_F(Avoidance, CraftsBindTheirArcsToTheProcessAnchorBeforeTheSimulation) {
    Craft* c = Ship(Vector3Zero, Vector3(0, 0, 100));
    Ship(Vector3(50, 0, 0));  // no process: no arc
    c->m_aiProcess = reinterpret_cast<AiProcess*>(&s_process);
    s_anchor = Vector3(1000, 0, 0);
    GetGameObjectServices().processSafeAnchor = [](AiProcess*, Vector3& p) {
        // The process argument is ignored, which is why a bare address is good enough for it.
        p = s_anchor;
        return true;
    };
    Craft::BindPathArcs();
    std::vector<Vector3> pos, fwd;
    // 2 / 0.125 is 16 steps, plus the start. The geometry is that of the arc test above, so the
    // last sample must lie on the circle around (500, 0, 0).
    EXPECT_EQ(c->PredictMotion(2.0f, 0.125f, pos, fwd), 17);
    EXPECT_NEAR((pos[16] - Vector3(500, 0, 0)).Length(), 500.0, 0.05);
    const Craft* other = Craft::GetCraftList()[1];
    // Without a process no arc was bound, and the prediction is the single sample of a craft
    // without a target.
    EXPECT_EQ(other->PredictMotion(2.0f, 0.1f, pos, fwd), 1);
}

}  // namespace
