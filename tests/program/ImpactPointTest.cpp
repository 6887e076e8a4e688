// Where shots strike a starter hull, headless: the point a shot aims at is
// a vertex of the starter cruiser's own model drawn from the lockstep
// generator; a vertex hidden behind the hull gives the first surface the
// shot meets on its way (on the mesh, facing the shot's origin); the same
// seed gives the same points,
// and a ship's own hull stands in the way of a bank that fires across it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "StarterGameFixture.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "object/WeaponSystem.h"
#include "services/DamageInfo.h"
#include "services/SRandom.h"
#include "weapons/Weapon.h"

namespace {

class ImpactPoint : public StarterSkirmishFixture {
protected:
    void SetUp() override {
        EnterSkirmish("palisade_impact_");
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(OpenStarterGame(false));
    }
    void TearDown() override {
        if (!m_entered) return;
        LeaveSkirmish();
    }
    static Craft* Cruiser(int32_t team) {
        for (Craft* c : Craft::GetCraftList())
            if (c->GetTeam() == team && c->GetCraftClass().m_shipClass == SHIPCLASS_CRUISER) return c;
        return nullptr;
    }
    // The target at the origin of its own frame, unturned.
    static void PlaceAt(Craft& c, const Vector3& at, const Vector3& facing) {
        Matrix34 m;
        Matrix34LookDirection(m, at, facing);
        c.SetTransform(m);
    }
};

TEST_F(ImpactPoint, ShotsStrikeTheStarterHullWhereItFacesThemTheSameOnEveryRun) {
    Craft* target = Cruiser(2);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(target->GetRootNode(), nullptr) << "the model is loaded headless";
    PlaceAt(*target, Vector3(5000.0f, 0.0f, 5000.0f), Vector3(0.0f, 0.0f, 1.0f));
    float box[6];
    target->GetModelBox(box);
    const struct Row {
        const char* name;
        Vector3 from;  // in the target's frame
    } rows[] = {
        {"ahead", Vector3(0.0f, 0.0f, 600.0f)},
        {"astern", Vector3(0.0f, 0.0f, -600.0f)},
        {"port", Vector3(-600.0f, 0.0f, 0.0f)},
        {"starboard", Vector3(600.0f, 0.0f, 0.0f)},
        {"above", Vector3(0.0f, 600.0f, 0.0f)},
        {"below", Vector3(0.0f, -600.0f, 0.0f)},
        {"fore quarter", Vector3(400.0f, 100.0f, 400.0f)},
    };
    DamageInfo damage;
    std::vector<Vector3> first;
    int hits = 0;
    for (int run = 0; run < 2; ++run) {
        g_syncRandom->Seed(4242);
        std::vector<Vector3> points;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            Vector3 origin;
            Matrix34::TransformPoint(origin, row.from, target->GetMatrix());
            for (int shot = 0; shot < 8; ++shot) {
                const uint32_t state = g_syncRandom->GetState();
                ImpactRecord impact;
                const bool hit = target->PickImpactPoint(damage, origin, impact, false);
                EXPECT_NE(g_syncRandom->GetState(), state) << "the vertex comes from the lockstep generator";
                points.push_back(impact.point);
                if (run == 1) {
                    if (shot == 0)
                        std::printf("  %-12s (%8.2f %8.2f %8.2f) normal (%5.2f %5.2f %5.2f)%s\n", row.name,
                                    impact.point.x, impact.point.y, impact.point.z, impact.direction.x,
                                    impact.direction.y, impact.direction.z, hit ? "" : " (no hit)");
                    continue;
                }
                // A vertex the shot sees is struck itself; one behind the hull
                // gives the first surface on the way (the answer is true).
                hits += hit ? 1 : 0;
                // Inside the model's box, not at its centre.
                for (int k = 0; k < 3; ++k) {
                    const float v = (&impact.point.x)[k];
                    EXPECT_GE(v, box[k] - 0.01f);
                    EXPECT_LE(v, box[k + 3] + 0.01f);
                }
                EXPECT_GT(impact.point.LengthSquared(), 1.0) << "not the centre";
                // On the side the shot comes from: the normal faces it.
                const Vector3 toOrigin = row.from - impact.point;
                EXPECT_GT(impact.direction.x * toOrigin.x + impact.direction.y * toOrigin.y +
                              impact.direction.z * toOrigin.z,
                          0.0f);
                // The struck surface is the first on the way: nothing of the
                // hull stands between the origin and it.
                if (!hit) continue;
                Vector3 world;
                Matrix34::TransformPoint(world, impact.point, target->GetMatrix());
                EXPECT_FALSE(
                    target->RaycastModel(origin, origin + (world - origin) * 0.99f, nullptr, nullptr))
                    << "shot " << shot;
            }
        }
        if (run == 0) {
            EXPECT_GT(hits, 0) << "some vertices lie behind the hull the shot meets first";
            EXPECT_LT(hits, int(points.size())) << "some are in plain view";
            first = points;
            // The points differ from shot to shot.
            EXPECT_NE(first[0].x, first[1].x);
        } else {
            ASSERT_EQ(points.size(), first.size());
            for (size_t i = 0; i < points.size(); ++i) {
                EXPECT_EQ(points[i].x, first[i].x) << i;
                EXPECT_EQ(points[i].y, first[i].y) << i;
                EXPECT_EQ(points[i].z, first[i].z) << i;
            }
        }
    }
}

// A bank's line of fire runs from its hardpoint: a target ahead of the fore
// bank is in the clear, one straight astern lies behind the ship's own hull.
TEST_F(ImpactPoint, TheShipsOwnHullBlocksABankFiringAcrossIt) {
    Craft* shooter = Cruiser(1);
    Craft* target = Cruiser(2);
    ASSERT_NE(shooter, nullptr);
    ASSERT_NE(target, nullptr);
    PlaceAt(*shooter, Vector3(3000.0f, 0.0f, 3000.0f), Vector3(0.0f, 0.0f, 1.0f));
    const std::vector<Weapon*>& weapons = shooter->GetWeaponSystem()->GetWeapons();
    ASSERT_FALSE(weapons.empty());
    Weapon& fore = *weapons.front();
    ASSERT_FALSE(fore.GetHardpoints().empty());
    Matrix34 frame;
    fore.HardpointFrame(fore.GetHardpoints().front().first, frame);
    const struct Row {
        const char* name;
        Vector3 at;  // the target's place in the shooter's frame
        bool blocked;
    } rows[] = {
        {"ahead", Vector3(0.0f, 0.0f, 250.0f), false},
        {"astern", Vector3(0.0f, 0.0f, -250.0f), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Vector3 at;
        Matrix34::TransformPoint(at, row.at, shooter->GetMatrix());
        PlaceAt(*target, at, Vector3(1.0f, 0.0f, 0.0f));
        EXPECT_EQ(fore.IsLineOfFireBlocked(frame, target->GetTransformPosition(), target), row.blocked);
        EXPECT_EQ(FindFirstObjectOnSegment(frame.GetRow(3), target->GetTransformPosition(), target,
                                           nullptr) == shooter,
                  row.blocked);
    }
}

}  // namespace
