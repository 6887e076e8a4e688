// The ellipsoid meeting test and the ellipsoidal force avoidance.
#include <gtest/gtest.h>

#include "TacticalFixture.h"
#include "object/Craft.h"
#include "object/ObjectFixture.h"
#include "rules/Team.h"
#include "scene/EllipsoidTest.h"
#include "tactical/EllipsoidalForceAvoidance.h"

namespace {

// The half axes become the lengths of rows 0 to 2 and the centre is row 3, so the matrix carries
// the unit sphere onto the ellipsoid.
Matrix34 Ellipsoid(const Vector3& halfAxes, const Vector3& at) {
    return Matrix34(Vector3(halfAxes.x, 0, 0), Vector3(0, halfAxes.y, 0), Vector3(0, 0, halfAxes.z), at);
}
// The exact inverse of Ellipsoid(), which takes the shape back to the unit sphere. The centre is
// divided too, because a point is scaled before row 3 is added: with half axis 10 and centre 15, x
// = 25 gives 2.5 - 1.5 = 1, on the surface. No half axis may be zero.
Matrix34 Inverse(const Vector3& halfAxes, const Vector3& at) {
    return Matrix34(Vector3(1 / halfAxes.x, 0, 0), Vector3(0, 1 / halfAxes.y, 0),
                    Vector3(0, 0, 1 / halfAxes.z),
                    Vector3(-at.x / halfAxes.x, -at.y / halfAxes.y, -at.z / halfAxes.z));
}

TEST(EllipsoidTest, MeetsWhereTheShapesOverlap) {
    struct Case {
        Vector3 halfA, halfB, atB;
        float scale;
        bool meets;
    };
    // Two spheres of 10 reach 20, so 15 apart meets and 25 does not; scale 1.3 must grow both,
    // since 13 + 13 = 26 passes 25 while 13 + 10 would not. At (38, 18) the bounding boxes still
    // overlap (reach 50 and 20), so that row fails a test which compares only boxes.
    const Case cases[] = {
        {{10, 10, 10}, {10, 10, 10}, {15, 0, 0}, 1.0f, true},
        {{10, 10, 10}, {10, 10, 10}, {25, 0, 0}, 1.0f, false},
        {{10, 10, 10}, {10, 10, 10}, {25, 0, 0}, 1.3f, true},  // grown by the scale
        {{40, 10, 10}, {10, 10, 10}, {45, 0, 0}, 1.0f, true},  // along the long axis
        {{40, 10, 10}, {10, 10, 10}, {0, 25, 0}, 1.0f, false},
        {{40, 10, 10}, {10, 10, 10}, {30, 15, 0}, 1.0f, true},
        {{40, 10, 10}, {10, 10, 10}, {38, 18, 0}, 1.0f, false},
        {{10, 10, 10}, {10, 10, 10}, {15, 0, 0}, 0.0f, false},  // a destroyed object's scale
    };
    for (const Case& c : cases) {
        EllipsoidContact hit;
        const bool meets = EllipsoidsIntersect(Ellipsoid(c.halfA, Vector3Zero), Inverse(c.halfA, Vector3Zero),
                                               Ellipsoid(c.halfB, c.atB), c.scale, hit);
        EXPECT_EQ(meets, c.meets) << c.atB.x << " " << c.atB.y;
        // The sign of the push is checked only where the second shape lies straight along +x from
        // the first.
        if (meets && c.atB.y == 0.0f) {
            EXPECT_LT(hit.push.x, 0.0f);  // the first is pushed away from the second
            EXPECT_GT(hit.depth, 0.0f);
        }
    }
}

class EllipsoidalAvoidance : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {{"odf/ships/ship.odf", "classLabel = \"craft\"\nhasHull = 1\n"}};
    }
    void SetUp() override {
        ObjectWorld::SetUp();
        InstallTeamHooks();
        CreateTeams();
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("ship.odf");
        ASSERT_NE(c, nullptr);
        // The shape goes on the class, before Ship() builds anything from it. Sphere, ellipsoid
        // and inverse are written separately and have to agree: the diagonals are 10 and 0.1,
        // whose product is 1, so a new size means changing all three.
        c->m_sphere = Sphere{Vector3Zero, 10.0f};
        c->m_ellipsoid = Matrix34Identity;
        c->m_ellipsoidInverse = Matrix34Identity;
        for (int i = 0; i < 3; ++i) {
            c->m_ellipsoid.m[i][i] = 10.0f;
            c->m_ellipsoidInverse.m[i][i] = 0.1f;
        }
    }
    void TearDown() override {
        // The world goes first and the teams after it, the reverse of SetUp.
        ObjectWorld::TearDown();
        DestroyTeams();
    }
    Craft* Ship(const Vector3& at, const Vector3& velocity = Vector3Zero) {
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        Craft* c = static_cast<Craft*>(GameObjectClass::BuildRuntimeClassByName("ship.odf")
                                           ->BuildObject(t, 1, 0, nullptr, false, 0, 0.0f, 2, -1));
        c->m_velocity = velocity;
        c->isVisible = 0x1ff;
        return c;
    }
};

// Each step takes away one reason to leave the goal alone: first there is no owner, then the owner
// is at rest, then it moves with nothing near. Each time the goal comes back unchanged and the
// call returns true.
TEST_F(EllipsoidalAvoidance, WithoutOwnerSpeedOrContactsTheChaseStays) {
    const MoveRequest none{};
    EllipsoidalForceAvoidance a;
    Vector3 chase;
    EXPECT_TRUE(a.ComputeChase(chase, Vector3(5, 6, 7), none));
    EXPECT_EQ(chase.x, 5.0f);
    Craft* c = Ship(Vector3Zero);
    a.SetOwner(c);
    EXPECT_TRUE(a.ComputeChase(chase, Vector3(1, 2, 300), none));  // at rest
    EXPECT_EQ(chase.z, 300.0f);
    c->m_velocity = Vector3(0, 0, 50);
    EXPECT_TRUE(a.ComputeChase(chase, Vector3(1, 2, 300), MoveRequest{{}, {}, 0.5f}));  // nothing near
    EXPECT_EQ(chase.z, 300.0f);
    EXPECT_TRUE(a.GetContacts().empty());
    EXPECT_EQ(a.LastCollisionTimer, 0.0f);
}

TEST_F(EllipsoidalAvoidance, ContactsAreOnePerObjectAndTheRecordKeepsTheTimer) {
    Craft* c = Ship(Vector3Zero);
    EllipsoidalForceAvoidance a(c);
    EllipsoidalForceAvoidance::Contact k;
    k.owner = c;
    k.other = 7;
    k.time = 1.0f;
    a.AddContact(k);
    // The same object again: its entry takes the time 0.5 and no second entry appears. Only the
    // new handle 8 below makes the list grow to two.
    k.time = 0.5f;
    a.AddContact(k);
    k.other = 8;
    a.AddContact(k);
    ASSERT_EQ(a.GetContacts().size(), 2u);
    EXPECT_EQ(a.GetContacts()[0].time, 0.5f);

    a.LastCollisionTimer = 0.75f;
    a.SetLastSafeChase(Vector3(1, 2, 3));
    for (bool binary : {false, true}) {
        RoundTrip(
            binary, true, 3021, [&](FileWriter& w) { return a.Save(w); },
            [&](FileReader& r) {
                // The reader has no owner, so the timer and the last safe chase can come only from
                // the record.
                EllipsoidalForceAvoidance b;
                EXPECT_TRUE(b.Load(r));
                EXPECT_EQ(b.LastCollisionTimer, 0.75f);
                EXPECT_EQ(b.GetLastSafeChase().z, 3.0f);
            });
    }
}

// The other craft is sqrt(4*4 + 15*15) = 15.5 away and the two radii add up to 20, so they touch
// from the start.
TEST_F(EllipsoidalAvoidance, AnObjectAheadBendsTheChaseAtItsDistance) {
    Craft* c = Ship(Vector3Zero, Vector3(0, 0, 60));
    // Already within reach: the arcs of crafts without processes give only
    // their present place.
    Ship(Vector3(4, 0, 15));
    EllipsoidalForceAvoidance a(c);
    a.SetOwner(c);
    // The remembered chase is the goal itself, so a negative x below has to come from the
    // avoidance.
    a.SetLastSafeChase(Vector3(0, 0, 200));
    Vector3 chase;
    ASSERT_TRUE(a.ComputeChase(chase, Vector3(0, 0, 200), MoveRequest{{}, {}, 0.1f}));
    ASSERT_EQ(a.GetContacts().size(), 1u);
    EXPECT_GE(a.GetContacts()[0].time, 0.0f);
    EXPECT_LT(chase.x, 0.0f);  // away from the craft on the right
    // The chase is a point in the world, not a direction. Bending turns it about the craft and
    // keeps the 200 to the goal.
    EXPECT_NEAR(float((chase - c->GetTransformPosition()).Length()), 200.0f, 0.01f);
    EXPECT_EQ(a.LastCollisionTimer, 1.0f);
}

}  // namespace
