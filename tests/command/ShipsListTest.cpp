// The ships list's rules over a small headless world: which objects each
// tab takes (the object list's first fifteen, then sorted), the sort's
// order with equal keys kept, a box pressed inside the list selecting its
// icons only, the hull tint's ends and the upgrade marker's blink.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "SelectionFixture.h"
#include "command/ShipsList.h"
#include "object/GameObject.h"
#include "object/ShipSystem.h"
#include "ui/UIFramework.h"

namespace {

std::string SourceFile(const char* path) {
    std::ifstream in(std::string(PALISADE_SOURCE_DIR) + "/" + path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ShipsListWorld : public SelectionWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        auto files = SelectionWorld::ExtraFiles();
        files.push_back({"layouts/ShipDisplay.xml", SourceFile("data/layouts/ShipDisplay.xml")});
        files.push_back({"odf/ships/hulled.odf", "classLabel = \"craft\"\nhasHull = 1\nhullLevel = 1000\n"});
        return files;
    }
    void TearDown() override {
        ShipsList& list = GetShipsList();
        if (list.IsLoaded()) list.Unload();
        SelectionWorld::TearDown();
    }
    static std::vector<GameObject*> Listed(int32_t mode) {
        std::vector<GameObject*> objects = ShipsList::CollectObjects(mode, 1);
        ShipsList::SortObjects(objects, 1);
        return objects;
    }
};

TEST_F(ShipsListWorld, OfMoreThanFifteenTheObjectListsFirstFifteenAreTakenThenSorted) {
    // Twenty of the player's ships named in falling order: "t" .. "a". The
    // object list walks the newest first: "a" .. "t".
    std::vector<Craft*> ships;
    for (int i = 0; i < 20; ++i) {
        Craft* c = Ship(1);
        ASSERT_NE(c, nullptr);
        c->GameObject::SetName(std::string(1, char('t' - i)).c_str());
        ships.push_back(c);
    }
    const std::vector<GameObject*> listed = Listed(ShipsList::FRIENDS);
    ASSERT_EQ(listed.size(), 15u);
    // The list's first fifteen ("a" .. "o"), in name order.
    for (size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i], ships[19 - i]) << i;
}

TEST_F(ShipsListWorld, TheSortPutsTheLocalTeamFirstStarbasesLastAndKeepsEqualKeysInListOrder) {
    Craft* enemyBase = Ship(3, Vector3Zero, "base.odf");
    Craft* stranger = Ship(2);
    Craft* base = Ship(1, Vector3Zero, "base.odf");
    Craft* bravo = Ship(1);
    Craft* alphaUpper = Ship(1);
    Craft* nameless1 = Ship(1);
    Craft* nameless2 = Ship(1);
    Craft* alpha = Ship(1);
    ASSERT_TRUE(enemyBase && stranger && base && bravo && alphaUpper && nameless1 && nameless2 && alpha);
    base->GameObject::SetName("Aardvark");
    bravo->GameObject::SetName("bravo");
    alphaUpper->GameObject::SetName("ALPHA");
    alpha->GameObject::SetName("alpha");
    nameless1->GameObject::SetName("");
    nameless2->GameObject::SetName("");
    std::vector<GameObject*> all = {enemyBase,  stranger,  base,      bravo,
                                    alphaUpper, nameless1, nameless2, alpha};
    ShipsList::SortObjects(all, 1);
    const std::vector<GameObject*> want = {nameless1, nameless2, alphaUpper, alpha,
                                           bravo,     base,      stranger,   enemyBase};
    EXPECT_EQ(all, want) << "no name sorts as empty; ALPHA and alpha keep their order; the "
                            "starbase after the ships; then team 2, then team 3";

    struct Row {
        const char* rule;
        int32_t mode;
        std::vector<GameObject*> want;
    } rows[] = {
        // The object list walks the newest first: equal keys keep that order.
        {"friends: the player's own",
         ShipsList::FRIENDS,
         {nameless2, nameless1, alpha, alphaUpper, bravo, base}},
        {"enemies: the other teams, by team", ShipsList::ENEMIES, {stranger, enemyBase}},
        {"objects: the starbases, the own first", ShipsList::OBJECTS, {base, enemyBase}},
    };
    for (const Row& r : rows) EXPECT_EQ(Listed(r.mode), r.want) << r.rule;
}

TEST_F(ShipsListWorld, ABoxPressedInsideTheListSelectsItsIconsOnly) {
    Craft* near = Ship(1);
    Craft* far = Ship(1);
    ASSERT_TRUE(near && far);
    near->GameObject::SetName("a");
    far->GameObject::SetName("b");
    ShipsList& list = GetShipsList();
    list.Load();
    ASSERT_TRUE(list.IsLoaded());
    list.SetHiding(false);
    list.RefreshIcons(0.0f);
    ASSERT_EQ(list.GetSlot(0)->m_handle, near->GetHandle());
    ASSERT_EQ(list.GetSlot(1)->m_handle, far->GetHandle());
    const Rect2f me = list.GetScreenRect();
    const Rect2f first = list.GetSlot(0)->GetRegion();
    UIFrameworkState& ui = GetUIFrameworkState();
    // A box over the first icon only.
    ui.mouseX = int32_t(me.x + first.x + first.width / 2);
    ui.mouseY = int32_t(me.y + first.y + first.height / 2);
    EXPECT_TRUE(list.SelectIconsInBox(Vector2(me.x + first.x + 1, me.y + first.y + 1)));
    EXPECT_EQ(Selected(), std::vector<EntityHandle>{near->GetHandle()});
    EXPECT_EQ(list.GetObjectUnderCursor(), near->GetHandle()) << "the icon under the mouse";
    // Pressed outside the list: the list leaves the box to the battle view.
    EXPECT_FALSE(list.SelectIconsInBox(Vector2(me.x + me.width + 5, me.y - 5)));
    EXPECT_EQ(Selected(), std::vector<EntityHandle>{near->GetHandle()});
    // Off every icon: none under the cursor.
    ui.mouseX = int32_t(me.x + me.width - 1);
    ui.mouseY = int32_t(me.y + 1);
    EXPECT_EQ(list.GetObjectUnderCursor(), 0u);
}

TEST_F(ShipsListWorld, TheHullTintGoesFromGreenAtFullHullToRedAtNone) {
    Craft* hulled = Ship(1, Vector3Zero, "hulled.odf");
    Craft* bare = Ship(1);
    ASSERT_TRUE(hulled && bare);
    ShipSystem* hull = hulled->GetSystem(SYSTEM_HULL);
    ASSERT_NE(hull, nullptr);
    struct Row {
        const char* rule;
        float fraction;
        Quarn3D_Color tint;
    } rows[] = {
        {"full hull: pure green", 1.0f, {0.0f, 1.0f, 0.0f}},
        {"no hull left: pure red", 0.0f, {1.0f, 0.0f, 0.0f}},
        {"a quarter: mostly red", 0.25f, {0.75f, 0.25f, 0.0f}},
    };
    for (const Row& r : rows) {
        hull->m_health = r.fraction * hull->m_maxHealth;
        const Quarn3D_Color c = CraftStatus::HullTint(*hulled);
        EXPECT_NEAR(c.r, r.tint.r, 1e-5f) << r.rule;
        EXPECT_NEAR(c.g, r.tint.g, 1e-5f) << r.rule;
        EXPECT_NEAR(c.b, r.tint.b, 1e-5f) << r.rule;
    }
    const Quarn3D_Color white = CraftStatus::HullTint(*bare);
    EXPECT_EQ(white.r + white.g + white.b, 3.0f) << "no hull system: white";
}

TEST_F(ShipsListWorld, TheUpgradeMarkerBlinksWithAPeriodOf256Milliseconds) {
    struct Row {
        uint32_t ms;
        bool lit;
    } rows[] = {{0, true}, {127, true}, {128, false}, {255, false}, {256, true}, {383, true}, {384, false}};
    for (const Row& r : rows) EXPECT_EQ(CraftStatus::UpgradeMarkerLit(r.ms), r.lit) << r.ms;
    // A ship without a captain that can afford a skill shows none, lit or not.
    Craft* c = Ship(1);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(CraftStatus::WantsUpgradeMarker(*c, 0));
}

}  // namespace
