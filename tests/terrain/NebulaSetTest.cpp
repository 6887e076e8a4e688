// Nebula sets: the slices a class reads into particles and the box its
// model carries, where the stack ends, and the object the class builds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "object/ObjectFixture.h"
#include "scene/Quarn3D_Database.h"
#include "services/NamedId.h"
#include "services/SRandom.h"
#include "support/LogCapture.h"
#include "terrain/NebulaSet.h"
#include "terrain/TerrainWiring.h"

namespace {

// An uncompressed 32-bit top-left TGA of w x h texels given as 0xAARRGGBB.
std::string Tga(int w, int h, const std::vector<uint32_t>& texels) {
    // Eighteen header bytes; width and height go in as one low byte each with a zero high byte, so
    // a side must stay below 256.
    std::string s = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, char(w), 0, char(h), 0, 32, 0x28};
    for (uint32_t t : texels) {
        // Each texel is written blue, green, red, alpha: 0x80336699 becomes 99 66 33 80.
        s.push_back(char(t & 0xFF));
        s.push_back(char((t >> 8) & 0xFF));
        s.push_back(char((t >> 16) & 0xFF));
        s.push_back(char(t >> 24));
    }
    return s;
}

// Supplies small image stacks and a class file for each case. Loading a class by name is enough to
// read its slices, so two of the tests build no object.
class NebulaSetWorld : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        const std::string keys = "classLabel = \"nebula_set\"\nunitsPerTexel = 100\nradiusScale = 2\n";
        return {
            // Three slices of 3 x 2; the last slice is 2 x 1 and decides the box.
            {"textures/stack_00.tga", Tga(3, 2, {0xFFFF0000, 0x00FFFFFF, 0x80336699, 0x01000000, 0, 0})},
            {"textures/stack_01.tga", Tga(3, 2, {0, 0, 0, 0, 0xFFFFFFFF, 0})},
            {"textures/stack_02.tga", Tga(2, 1, {0xFF102030, 0})},
            // A gap at slice 1: the stack ends there.
            {"textures/gap_00.tga", Tga(1, 1, {0xFFFFFFFF})},
            {"textures/gap_02.tga", Tga(1, 1, {0xFFFFFFFF})},
            {"textures/broken_00.tga", "not an image"},
            {"odf/other/stack.odf", keys + "textureName = \"stack\"\n"},
            {"odf/other/gap.odf", keys + "textureName = \"gap\"\n"},
            {"odf/other/none.odf", keys + "textureName = \"absent\"\n"},
            {"odf/other/broken.odf", keys + "textureName = \"broken\"\n"},
            {"odf/other/climbing.odf", keys + "textureName = \"../stack\"\n"},
        };
    }
    void SetUp() override {
        InstallTerrainHooks();
        ObjectWorld::SetUp();
    }
    NebulaSetClass* Load(const char* file) {
        return dynamic_cast<NebulaSetClass*>(GameObjectClass::BuildRuntimeClassByName(file));
    }
};

TEST_F(NebulaSetWorld, EveryTexelWithAlphaIsAParticleCentredOnTheStackWithTheLastSliceSizingTheBox) {
    const uint32_t before = g_syncRandom->GetState();
    NebulaSetClass* c = Load("stack.odf");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(g_syncRandom->GetState(), before) << "the jitter leaves the lockstep generator alone";
    EXPECT_EQ(c->GetSliceCount(), 3);
    const std::vector<Quarn3D_CloudPuff>& p = c->GetParticles();
    ASSERT_EQ(p.size(), 5u) << "alpha above 0: three in slice 0, one in 1, one in 2";
    // W = 2, H = 1 (the last slice), S = 3, u = 100: half extents 100, 150, 50.
    struct Expected {
        int column, slice, row;
        float r, g, b, a;
    };
    // Particles follow slice, then row, then column. White with alpha 0 is skipped, while black
    // with alpha 1 counts. For 0x80336699 the red is 0x33 = 51 and 51 / 255 = 0.2, then 0.4 and
    // 0.6, with alpha 128 / 255.
    const Expected want[] = {{0, 0, 0, 1.0f, 0, 0, 1.0f},
                             {2, 0, 0, 0.2f, 0.4f, 0.6f, 128 / 255.0f},
                             {0, 0, 1, 0, 0, 0, 1 / 255.0f},
                             {1, 1, 1, 1, 1, 1, 1},
                             {0, 2, 0, 16 / 255.0f, 32 / 255.0f, 48 / 255.0f, 1}};
    for (size_t i = 0; i < p.size(); ++i) {
        SCOPED_TRACE(i);
        const Expected& e = want[i];
        // A texel's centre is its index plus a half, times 100, less the half extent; 40 is the
        // room left for jitter, under half a texel. Column 2 gives 250 - 100 = 150, outside the
        // box's 100, because the narrower last slice sets the width.
        EXPECT_NEAR(p[i].x, (e.column + 0.5f) * 100.0f - 100.0f, 40.0f);
        EXPECT_NEAR(p[i].y, (e.slice + 0.5f) * 100.0f - 150.0f, 40.0f);
        EXPECT_NEAR(p[i].z, (e.row + 0.5f) * 100.0f - 50.0f, 40.0f);
        EXPECT_FLOAT_EQ(p[i].size, 100.0f) << "radiusScale x unitsPerTexel x 0.5";
        EXPECT_FLOAT_EQ(p[i].r, e.r);
        EXPECT_FLOAT_EQ(p[i].g, e.g);
        EXPECT_FLOAT_EQ(p[i].b, e.b);
        EXPECT_FLOAT_EQ(p[i].a, e.a);
    }
    bool jittered = false;
    // Without jitter each x here is an odd multiple of 50, such as -50 or 150, so a remainder
    // shows that a particle was moved. Adding 1000 keeps the value positive.
    for (const Quarn3D_CloudPuff& q : p) jittered = jittered || std::fmod(q.x + 1000.0f, 50.0f) != 0.0f;
    EXPECT_TRUE(jittered);
    ASSERT_NE(c->m_model, nullptr);
    EXPECT_FLOAT_EQ(c->m_model->m_boxMax.x, 100.0f);
    EXPECT_FLOAT_EQ(c->m_model->m_boxMax.y, 150.0f);
    EXPECT_FLOAT_EQ(c->m_model->m_boxMax.z, 50.0f);
    EXPECT_FLOAT_EQ(c->m_model->m_boxMin.y, -150.0f);
    // Distance from the centre to a corner of the box: the root of 10000 + 22500 + 2500 = 35000,
    // about 187.1.
    const float radius = std::sqrt(100.0f * 100.0f + 150.0f * 150.0f + 50.0f * 50.0f);
    EXPECT_NEAR(c->GetRadius(), radius, 1e-3f) << "the sphere form of the bounds";
    EXPECT_NEAR(c->m_ellipsoid.m[1][1], radius, 1e-3f);

    // The same files give the same particles (the jitter has its own seed).
    std::vector<Quarn3D_CloudPuff> first = p;
    // Empties the vector p refers to, which is why the comparison uses the copy; the load that
    // follows has to make the particles afresh.
    c->ReleaseModel();
    EXPECT_TRUE(c->GetParticles().empty());
    c = Load("stack.odf");
    ASSERT_EQ(c->GetParticles().size(), first.size());
    // Exact equality is meant: one seed and the same draws give the same bits.
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(c->GetParticles()[i].x, first[i].x);
}

TEST_F(NebulaSetWorld, TheStackEndsAtItsFirstMissingOrUnreadableSlice) {
    struct Case {
        const char* file;
        int slices;
        size_t particles;
        bool logged;
    };
    // A missing slice is the normal end of a stack and is not logged, so gap_02 does not count
    // after the hole at 1. An image that cannot be read and a name with a path in it are logged.
    const Case cases[] = {{"gap.odf", 1, 1, false},
                          {"none.odf", 0, 0, false},
                          {"broken.odf", 0, 0, true},
                          {"climbing.odf", 0, 0, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        LogCapture log;
        NebulaSetClass* c = Load(k.file);
        const std::string text = log.Finish();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetSliceCount(), k.slices);
        EXPECT_EQ(c->GetParticles().size(), k.particles);
        // Either wording counts, and the comparison also fails when a case that should be quiet
        // logs one of them.
        EXPECT_EQ(
            text.find("refused") != std::string::npos || text.find("not a bare name") != std::string::npos,
            k.logged)
            << text;
        if (k.slices == 0) {
            // A class without slices still has a model, so code that reads its bounds finds zeros
            // and not a null pointer.
            ASSERT_NE(c->m_model, nullptr);
            EXPECT_EQ(c->m_model->m_boxMax.x, 0.0f) << "no slices, zero bounds";
            EXPECT_EQ(c->GetRadius(), 0.0f);
        }
    }
}

TEST_F(NebulaSetWorld, ASetIsAlwaysSeenIsOnTheListAndLeavesIt) {
    GameObject* o = BuildAt("stack.odf", 0, Vector3(500, 0, 0));
    ASSERT_NE(o, nullptr);
    auto* set = dynamic_cast<NebulaSet*>(o);
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->IsNebulaSet());
    EXPECT_TRUE(set->IsVisibleToLocalTeam());
    EXPECT_FALSE(set->IsIgnoredByCursor());
    EXPECT_TRUE(set->m_kindFlags & NebulaSet::KIND_NEBULA_SET);
    EXPECT_STREQ(set->GetType()->GetName(), "NebulaSet");
    ASSERT_EQ(NebulaSet::GetList().size(), 1u);
    EXPECT_EQ(NebulaSet::GetList()[0], set);
    EXPECT_NEAR(set->GetRadius(), set->GetNebulaSetClass().GetRadius(), 1e-3f);
    // Deleting the objects must take the set off the list, which would otherwise keep a dangling
    // pointer.
    GameObject::DeleteAllObjects();
    EXPECT_TRUE(NebulaSet::GetList().empty());
}

}  // namespace
