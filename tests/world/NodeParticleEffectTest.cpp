// Node particle effects: the per-owner and global limits, lifetimes,
// stopping by id and the id counter's wrap.
#include <gtest/gtest.h>

#include "object/ObjectFixture.h"
#include "world/NodeParticleEffect.h"

namespace {

class NodeParticles : public ObjectWorld {
protected:
    void TearDown() override {
        GetNodeParticleEffect().GameClose();
        ObjectWorld::TearDown();
    }
    int32_t Flare(GameObject& owner, float lifetime = 10.0f) {
        return GetNodeParticleEffect().Create(nullptr, Quarn3D_Color(1, 1, 1), owner, Node(), 1.0f, lifetime,
                                              true);
    }
    // Only its address is kept; nothing draws in these tests.
    Quarn3D_Node* Node() { return reinterpret_cast<Quarn3D_Node*>(&m_nodeStandIn); }
    int m_nodeStandIn = 0;
};

TEST_F(NodeParticles, LimitsLifetimesAndIds) {
    NodeParticleEffect& f = GetNodeParticleEffect();
    TestObject* a = Make("testa.odf", "a");
    // Six per owner; a seventh is refused until one has gone.
    int32_t first = 0;
    for (int i = 0; i < 6; ++i) {
        const int32_t id = Flare(*a);
        EXPECT_NE(id, 0);
        if (i == 0) first = id;
    }
    EXPECT_EQ(Flare(*a), 0);
    f.Remove(first);
    EXPECT_EQ(Flare(*a), 0);  // stopped, not yet deleted
    f.Simulate(0.1f);
    EXPECT_EQ(f.OwnerCount(a->GetHandle()), 5);
    EXPECT_NE(Flare(*a), 0);
    // Removing twice, or an id nobody has, does nothing.
    f.Remove(first);
    f.Remove(123456);
    f.Simulate(0.1f);
    EXPECT_EQ(f.Count(), 6);
    // No node: refused.
    EXPECT_EQ(f.Create(nullptr, Quarn3D_Color(), *a, nullptr, 1.0f, 1.0f, false), 0);
    f.GameClose();

    // 201 alive at most: with 200 one more is taken, then none.
    std::vector<TestObject*> owners;
    for (int i = 0; i < 34; ++i) owners.push_back(Make("testa.odf", "o"));
    int32_t made = 0;
    for (TestObject* o : owners)
        for (int k = 0; k < 6 && made < 200; ++k, ++made) ASSERT_NE(Flare(*o), 0);
    ASSERT_EQ(f.Count(), 200);
    EXPECT_NE(Flare(*owners.back()), 0);
    EXPECT_EQ(Flare(*owners.back()), 0);
    f.GameClose();

    // Lifetime -1 without animation channels: gone at the first step; an
    // age equal to the lifetime stays for that step.
    Flare(*a, -1.0f);
    Flare(*a, 0.5f);
    f.Simulate(0.5f);
    EXPECT_EQ(f.Count(), 1);
    f.Simulate(0.01f);
    EXPECT_EQ(f.Count(), 0);

    // The counter passes 2,000,000,000 and starts again at 1.
    f.SetIdCounter(NodeParticleEffect::kIdWrap);
    EXPECT_EQ(Flare(*a), NodeParticleEffect::kIdWrap + 1);
    EXPECT_EQ(Flare(*a), 1);
}

}  // namespace
