// Warp streaks on crafts of a world with a drawing engine: the sprite's size
// over its 0.6 s life, its colour by flight model, the glow that shows while
// the craft is unseen, and the list order after a removal.
#include <gtest/gtest.h>

#include "object/Craft.h"
#include "object/GameObjectServices.h"
#include "render/Quarn3D_Sprite.h"
#include "scene/Quarn3D_Camera.h"
#include "scene/Quarn3D_Database.h"
#include "world/WarpStreaks.h"
#include "DrawingObjectWorld.h"

namespace {

// Moves the engine clock by hand and reads back what the warp streak functions do to the streak
// list, to a streak's size and to the colours of two shared sprites. The fixture adds craft
// classes with differing flight models, sets up the sprites and starts the clock at 10 s. A test
// then builds crafts, adds streaks and steps the clock before updating or drawing. The clock, the
// sprites, the streak list and the visibility hook are shared, so loops that reuse them must reset
// them on each pass.
constexpr float kRadius = 10.0f;

class WarpStreakWorld : public DrawingObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {{"odf/physics/skarnfly.odf", "physics = \"skarn\"\n"},
                {"odf/physics/smoothfly.odf", "physics = \"smooth\"\n"},
                {"odf/ships/skarnship.odf", "classLabel = \"craft\"\nphysicsFile = \"skarnfly.odf\"\n"},
                {"odf/ships/plainship.odf", "classLabel = \"craft\"\nphysicsFile = \"smoothfly.odf\"\n"}};
    }
    void SetUp() override {
        DrawingObjectWorld::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the lines below would use an engine that may not exist.
        if (HasFatalFailure()) return;
        InitWarpStreakSprites();
        m_glow = new Quarn3D_Sprite(nullptr, "x_light_star");
        m_warp = static_cast<Quarn3D_Sprite*>(
            m_engine->m_globalDatabase->FindElement("warp_sprite", QUARN3D_ELEMENT_SPRITE));
        ASSERT_NE(m_warp, nullptr) << "made when the data has none";
        m_engine->m_currentTime = 10.0f;
    }
    void TearDown() override {
        // The streaks go first, while the world they were made in still stands.
        ReleaseWarpStreaks();
        DrawingObjectWorld::TearDown();
    }
    // Gives null when the class or the object can't be made, so callers assert on the result. The
    // cast is unchecked: pass only classes labelled "craft". The sphere is set so that sizes given
    // in radii have a known scale.
    Craft* Build(const char* odf) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(odf);
        if (!c) return nullptr;
        auto* craft =
            static_cast<Craft*>(c->BuildObject(Matrix34Identity, 1, 0, nullptr, false, 0, 0.0f, 2, -1));
        if (craft) craft->SetSphere(Sphere{Vector3Zero, kRadius});
        return craft;
    }
    static void SeeEverything(bool on) {
        // The plus turns the lambda into a plain function pointer, which the conditional needs to
        // pair it with nullptr.
        GetGameObjectServices().showAll = on ? +[] { return true; } : nullptr;
    }
    Quarn3D_Sprite* m_warp = nullptr;
    Quarn3D_Sprite* m_glow = nullptr;
};

TEST_F(WarpStreakWorld, TheSpriteGrowsToOnePointTwoRadiiAndIsGoneAtSixTenths) {
    Craft* craft = Build("plainship.odf");
    ASSERT_NE(craft, nullptr);
    SeeEverything(true);
    AddWarpStreak(*craft, 50.0f);
    ASSERT_EQ(GetWarpStreaks().size(), 1u);
    WarpStreak& streak = *GetWarpStreaks()[0];
    EXPECT_FLOAT_EQ(streak.position.z, 50.0f) << "ahead of the craft";
    // Straight up to 1.2 radii at 0.3 s and straight down again: with a radius of 10 that is 6
    // units at 0.15 s, 12 at 0.3 s and 6 at 0.45 s. The 0.9 s case shows that the size stays at
    // zero and doesn't turn negative.
    const struct {
        float age, size;  // size in radii
    } kCases[] = {{0.0f, 0.0f}, {0.15f, 0.6f}, {0.3f, 1.2f}, {0.45f, 0.6f}, {0.6f, 0.0f}, {0.9f, 0.0f}};
    for (const auto& c : kCases) {
        m_engine->m_currentTime = 10.0f + c.age;
        // False is expected past the end of life too; it is DrawWarpStreaks that drops the streak
        // below.
        EXPECT_FALSE(UpdateWarpStreak(streak, m_camera)) << c.age;
        EXPECT_NEAR(streak.size, c.size * kRadius, 1e-3f) << c.age;
    }
    // The frame keeps it while it has a size, and drops it in the first
    // frame at or after 0.6 s.
    m_engine->m_currentTime = 10.59f;
    DrawWarpStreaks(m_camera);
    EXPECT_EQ(GetWarpStreaks().size(), 1u);
    m_engine->m_currentTime = 10.6f;
    DrawWarpStreaks(m_camera);
    EXPECT_TRUE(GetWarpStreaks().empty());
}

TEST_F(WarpStreakWorld, SkarnCraftsAreGreenAndAnUnseenCraftShowsOnlyTheGlow) {
    struct Case {
        const char* odf;
        bool seen;
        Quarn3D_Color colour;
    } cases[] = {{"plainship.odf", true, {1.0f, 1.0f, 1.0f}},
                 {"skarnship.odf", true, {0.0f, 1.0f, 0.0f}},
                 {"skarnship.odf", false, {0.0f, 1.0f, 0.0f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.odf) + (c.seen ? " seen" : " unseen"));
        Craft* craft = Build(c.odf);
        ASSERT_NE(craft, nullptr);
        SeeEverything(c.seen);
        EXPECT_EQ(craft->IsVisibleToLocalTeam(), c.seen);
        // The last pass left the clock at 10.3; a streak added then would have age 0 at the update
        // below.
        m_engine->m_currentTime = 10.0f;
        AddWarpStreak(*craft, 0.0f);
        ASSERT_FALSE(GetWarpStreaks().empty());
        WarpStreak& streak = *GetWarpStreaks().back();
        // Differs from white and green in every channel, so any write to a sprite shows, as does a
        // colour left by the pass before.
        const Quarn3D_Color untouched{0.25f, 0.5f, 0.75f};
        m_warp->SetColor(untouched);
        m_glow->SetColor(untouched);
        m_engine->m_currentTime = 10.3f;  // the peak: the glow at 0.3 of the colour
        UpdateWarpStreak(streak, m_camera);
        const Quarn3D_Color warp = m_warp->GetColor(), glow = m_glow->GetColor();
        if (c.seen) {
            EXPECT_FLOAT_EQ(warp.r, c.colour.r);
            EXPECT_FLOAT_EQ(warp.g, c.colour.g);
            EXPECT_FLOAT_EQ(warp.b, c.colour.b);
        } else {
            EXPECT_FLOAT_EQ(warp.r, untouched.r) << "no warp sprite for an unseen craft";
            EXPECT_FLOAT_EQ(warp.g, untouched.g);
        }
        EXPECT_NEAR(glow.r, c.colour.r * 0.3f, 1e-5f);
        EXPECT_NEAR(glow.g, c.colour.g * 0.3f, 1e-5f);
        EXPECT_NEAR(glow.b, c.colour.b * 0.3f, 1e-5f);
        ReleaseWarpStreaks();
    }
}

TEST_F(WarpStreakWorld, RemovingTheFirstOfThreeLeavesTheThirdThenTheSecond) {
    SeeEverything(true);
    Craft* crafts[3] = {Build("plainship.odf"), Build("plainship.odf"), Build("skarnship.odf")};
    for (Craft* c : crafts) {
        ASSERT_NE(c, nullptr);
        AddWarpStreak(*c, 0.0f);
    }
    ASSERT_EQ(GetWarpStreaks().size(), 3u);
    // Kept as pointers, since the removal changes the indices.
    WarpStreak* second = GetWarpStreaks()[1];
    WarpStreak* third = GetWarpStreaks()[2];
    // The first craft leaves the entity table: its streak retires unseen.
    crafts[0]->Remove();
    // At an age of 0.1 s no streak has run out, so only the removed craft can account for the
    // loss. The last entry fills the gap: first, second, third becomes third, second.
    m_engine->m_currentTime = 10.1f;
    DrawWarpStreaks(m_camera);
    ASSERT_EQ(GetWarpStreaks().size(), 2u);
    EXPECT_EQ(GetWarpStreaks()[0], third);
    EXPECT_EQ(GetWarpStreaks()[1], second);
}

TEST_F(WarpStreakWorld, OnlyALiveCraftGetsAStreak) {
    Craft* craft = Build("plainship.odf");
    ASSERT_NE(craft, nullptr);
    // Held as an Entity and not made through Build, whose cast would be wrong for it.
    Entity* plain = GameObjectClass::BuildRuntimeClassByName("testa.odf")
                        ->BuildObject(Matrix34Identity, 1, 0, nullptr, false, 0, 0.0f, 2, -1);
    ASSERT_NE(plain, nullptr);
    AddWarpStreak(*plain, 0.0f);
    EXPECT_TRUE(GetWarpStreaks().empty()) << "not a craft";
    craft->Remove();
    AddWarpStreak(*craft, 0.0f);
    EXPECT_TRUE(GetWarpStreaks().empty()) << "a craft gone from the table";
}

}  // namespace
