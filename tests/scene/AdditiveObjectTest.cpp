/*
 * Checks a queue of additive objects with two stubs that append letters to one shared string when
 * drawn. Objects are added, then a flush draws them in order and empties the queue, so a second
 * flush draws nothing. An object added during a flush is held for the next one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "scene/Quarn3D_AdditiveObject.h"

namespace {

std::string g_drawn;

class Letter : public Quarn3D_AdditiveObject {
public:
    explicit Letter(char c) : m_c(c) {}
    void Render() override { g_drawn += m_c; }

private:
    char m_c;
};

// Adds a follower while drawing: it waits for the next flush.
class Spawner : public Quarn3D_AdditiveObject {
public:
    Spawner(Quarn3D_AdditiveObjectManager* m, Quarn3D_AdditiveObject* follower)
        : m_m(m), m_follower(follower) {}
    void Render() override {
        g_drawn += 'S';
        m_m->Add(m_follower);
    }

private:
    Quarn3D_AdditiveObjectManager* m_m;
    Quarn3D_AdditiveObject* m_follower;
};

TEST(AdditiveObjectTest, DrawsInOrderOnce) {
    g_drawn.clear();
    std::unique_ptr<Quarn3D_AdditiveObjectManager> manager(Quarn3D_CreateAdditiveObjectManager());
    Letter a('A'), b('B'), c('C');
    EXPECT_EQ(manager->Add(&a), 0);
    EXPECT_EQ(manager->Add(&b), 1);
    manager->RenderAll();
    EXPECT_EQ(g_drawn, "AB");
    manager->RenderAll();
    EXPECT_EQ(g_drawn, "AB");
    EXPECT_EQ(manager->Add(&c), 0);  // a new frame starts at 0

    // Drawing s queues a again in mid-flush, so A is missing from ABCS and appears only one flush
    // later.
    Spawner s(manager.get(), &a);
    manager->Add(&s);
    manager->RenderAll();
    EXPECT_EQ(g_drawn, "ABCS");
    manager->RenderAll();
    EXPECT_EQ(g_drawn, "ABCSA");
}

}  // namespace
