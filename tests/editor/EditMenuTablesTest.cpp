// The editor menu's rules on their own: the team keys, the entry key labels,
// the menu tree read from menu files (forced neutral inherited, cycles and
// paths refused), the map-high fill's count and the particle file.
#include <gtest/gtest.h>

#include <string>

#include "editor/EditMenu.h"
#include "render/Quarn3D_ParticleSystem.h"
#include "services/OdfId.h"
#include "services/OdfTestTree.h"

// Checks how editor menu files and key steps become results, without drawing anything. The first
// tests call plain functions with values at and beyond their limits. The later ones share a
// fixture that writes definition files into a test tree, scans it, and then builds a menu or loads
// a particle definition from it, so a file has to be written before the scan that is to find it.
// The particle test also works on the shared edit menu and the global particle tables, and clears
// both at its end.
TEST(EditMenuTables, TeamKeysWrapAtTheEnds) {
    struct Row {
        int32_t team, up, down;
    } rows[] = {{8, 0, 7}, {0, 1, 8}, {3, 4, 2}};
    for (const Row& r : rows) {
        EXPECT_EQ(EditorTeamUp(r.team), r.up) << r.team;
        EXPECT_EQ(EditorTeamDown(r.team), r.down) << r.team;
    }
}

// Index 0 gives "F1" and index 10 gives "F11"; index 11 and the negative index give an empty label
// instead of a key that does not exist.
TEST(EditMenuTables, OnlyTheFirstElevenEntriesHaveKeys) {
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(EditMenuKeyLabel(i), i < 11 ? "F" + std::to_string(i + 1) : std::string()) << i;
    EXPECT_EQ(EditMenuKeyLabel(-1), "");
}

TEST(EditMenuTables, TheFillIsBoundedAndNeedsAPositiveRadius) {
    EXPECT_EQ(FillCopyCount(10000.0f, 249.0f), 20);
    EXPECT_EQ(FillCopyCount(10000.0f, 0.0f), 0);
    EXPECT_EQ(FillCopyCount(10000.0f, -5.0f), 0);
    // NaN compares false with every number, so a plain "radius <= 0" test would let it through; it
    // has to give 0 copies like the other unusable radii.
    EXPECT_EQ(FillCopyCount(10000.0f, std::nanf("")), 0);
    EXPECT_EQ(FillCopyCount(1.0e9f, 1.0f), kMaxFillCopies);
}

class EditMenuTree : public OdfTestTree {};

TEST_F(EditMenuTree, ASubMenuOfAForcedNeutralMenuIsForcedNeutral) {
    Write("root.odf", "menuTitle = \"Root\"\nmenuObject1 = \"neutral.odf\"\nmenuObject2 = \"ships.odf\"\n");
    Write("neutral.odf", "menuTitle = \"Terrain\"\nforceToNeutral = 1\nmenuObject1 = \"inner.odf\"\n");
    Write("inner.odf", "menuTitle = \"Inner\"\nforceToNeutral = 0\nmenuObject1 = \"rock\"\n");
    // The empty second object stands before "frigate", so a reader that skipped empty names
    // instead of stopping would give two entries.
    Write("ships.odf", "menuObject1 = \"cruiser\"\nmenuObject2 = \"\"\nmenuObject3 = \"frigate\"\n");
    Scan();
    std::unique_ptr<EditMenuEntry> root = BuildEditMenu("root.odf", nullptr, false);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->title, "Root");
    ASSERT_EQ(root->entries.size(), 2u);
    const EditMenuEntry& neutral = *root->entries[0];
    EXPECT_TRUE(neutral.forcedNeutral);
    ASSERT_EQ(neutral.entries.size(), 1u);
    EXPECT_TRUE(neutral.entries[0]->forcedNeutral) << "inner's own 0 does not undo its parent's";
    // The flag passes through two levels: from neutral.odf to inner.odf and on to the object
    // "rock" inside it.
    EXPECT_TRUE(neutral.entries[0]->entries[0]->forcedNeutral);
    const EditMenuEntry& ships = *root->entries[1];
    EXPECT_FALSE(ships.forcedNeutral);
    EXPECT_EQ(ships.title, "Editor Menu");  // no "menuTitle"
    ASSERT_EQ(ships.entries.size(), 1u) << "the first empty entry ends the list";
    EXPECT_EQ(ships.entries[0]->name, "cruiser");
    EXPECT_FALSE(ships.entries[0]->isMenu);
}

TEST_F(EditMenuTree, MenusThatNameThemselvesOrACycleAndPathsGiveNoEntry) {
    // Of these four objects the first and third are refused. A refused name is skipped and does
    // not end the list, so "ok" in fourth place is still read, unlike the names after an empty
    // one.
    Write("self.odf",
          "menuObject1 = \"self.odf\"\nmenuObject2 = \"a.odf\"\nmenuObject3 = \"../x.odf\"\n"
          "menuObject4 = \"ok\"\n");
    Write("a.odf", "menuObject1 = \"b.odf\"\n");
    // The way back to a.odf is written in capitals, so the cycle check has to ignore case. "leaf"
    // after it shows that b.odf is read on past the refused name.
    Write("b.odf", "menuObject1 = \"A.ODF\"\nmenuObject2 = \"leaf\"\n");
    Scan();
    std::unique_ptr<EditMenuEntry> root = BuildEditMenu("self.odf", nullptr, false);
    ASSERT_TRUE(root);
    ASSERT_EQ(root->entries.size(), 2u);  // a.odf and ok
    const EditMenuEntry& a = *root->entries[0];
    EXPECT_EQ(a.name, "a.odf");
    ASSERT_EQ(a.entries.size(), 1u);
    const EditMenuEntry& b = *a.entries[0];
    ASSERT_EQ(b.entries.size(), 1u) << "b's way back to a is left out";
    EXPECT_EQ(b.entries[0]->name, "leaf");
    EXPECT_EQ(root->entries[1]->name, "ok");
    // A missing menu file is an empty menu under the default title.
    std::unique_ptr<EditMenuEntry> missing = BuildEditMenu("missing.odf", nullptr, false);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->entries.empty());
    EXPECT_EQ(missing->title, "Editor Menu");
}

// The particle field: only a known definition is kept; a change of its file
// on disk is seen by the next scan and read again.
TEST_F(EditMenuTree, TheParticleFileIsAKnownDefinitionAndItsChangeIsReadAgain) {
    Write("odf/other/edspark.odf", "maxParticles = 40\n");
    Scan();
    EditMenu& menu = GetEditMenu();
    // The known name is set again before each refused one, so the empty result shows that a
    // refusal clears the field and does not leave the earlier name in place.
    for (const char* refused : {"no_such_effect", "../edspark", ""}) {
        menu.SetParticleFile("edspark");
        menu.SetParticleFile(refused);
        EXPECT_EQ(menu.GetParticleFile(), "") << refused;
    }
    menu.SetParticleFile("edspark");
    ASSERT_EQ(menu.GetParticleFile(), "edspark");
    OdfId id;
    ASSERT_NE(id.SetName("edspark"), 0u);
    ASSERT_TRUE(Quarn3D_FindParticleDefinition(id));
    EXPECT_EQ(Quarn3D_FindParticleDefinition(id)->m_maxParticles, 40);
    EXPECT_FALSE(menu.RescanParticleFile()) << "unchanged";

    // The new text is one character longer than the old one, so the change shows in the file's
    // size even when both writes get the same time stamp.
    Write("odf/other/edspark.odf", "maxParticles = 175\n");
    EXPECT_TRUE(menu.RescanParticleFile()) << "the size changed";
    // The id and the definition are looked up afresh after the rescan, so nothing here relies on a
    // pointer taken before the file was read again.
    ASSERT_NE(id.SetName("edspark"), 0u);
    ASSERT_TRUE(Quarn3D_FindParticleDefinition(id));
    EXPECT_EQ(Quarn3D_FindParticleDefinition(id)->m_maxParticles, 175) << "read again from the file";
    EXPECT_FALSE(menu.RescanParticleFile());

    // Spawned 1% of the way from the camera towards the point.
    const int32_t handle =
        menu.SpawnParticles(Vector3(0.0f, 100.0f, 0.0f), Vector3(1000.0f, 100.0f, -500.0f));
    ASSERT_NE(handle, 0);
    const Quarn3D_ParticleSystem* system = Quarn3D_GetParticleSystem(handle);
    ASSERT_TRUE(system);
    // One hundredth of the way from (0, 100, 0) to (1000, 100, -500) is (10, 100, -5); y stays at
    // 100 because both ends have the same height.
    EXPECT_NEAR(system->m_position.x, 10.0f, 1e-3f);
    EXPECT_NEAR(system->m_position.y, 100.0f, 1e-3f);
    EXPECT_NEAR(system->m_position.z, -5.0f, 1e-3f);
    menu.SetParticleFile("");
    EXPECT_EQ(menu.SpawnParticles(Vector3Zero, Vector3(1.0f, 0.0f, 0.0f)), 0) << "no particle file";
    // The systems and definitions are global and would otherwise still be there for the tests that
    // run later.
    Quarn3D_ResetParticleSystemsAndDefinitions();
}
