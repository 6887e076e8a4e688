#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>

#include "core/LFileSystem.h"
#include "net/GameSetup.h"
#include "net/MPMapDescriptor.h"
#include "support/StarterDataFolder.h"

// The game runs in its data folder with the data file system rooted there;
// the starter maps must show up in the multiplayer map list that way.
TEST(StarterMaps, ScanListsTheShippedMissions) {
    StarterDataFolder folder;
    ASSERT_TRUE(folder.Entered());
    {
        ScanMultiplayerMaps();
        MPMapDescriptor* map = FindMultiplayerMap("kld_mp04_test_map.sol");
        ASSERT_NE(map, nullptr);
        EXPECT_STREQ(map->m_description.c_str(), "Proving Ground");
        EXPECT_EQ(map->GetStartLocations(), 2);
        // The same world for eight: every start point within reach of its
        // two neighbours on the ring.
        MPMapDescriptor* eight = FindMultiplayerMap("kld_mp08_test_map.sol");
        ASSERT_NE(eight, nullptr);
        EXPECT_EQ(eight->GetStartLocations(), 8);
        EXPECT_EQ(eight->m_numPlayers, 8);
        for (int i = 1; i <= 8; ++i) {
            const Vector3 a = eight->GetSlot(i)->m_position;
            const Vector3 b = eight->GetSlot(i % 8 + 1)->m_position;
            const float apart = std::hypot(a.x - b.x, a.z - b.z);
            EXPECT_GT(apart, 500.0f) << i;
            EXPECT_LT(apart, 1500.0f) << i;
        }
        FreeMultiplayerMaps();
    }
}

// A new set-up reads its map at once: descriptor, player limit and display
// name are there before any game starts.
TEST(StarterMaps, NewSetupTakesItsMapAtOnce) {
    StarterDataFolder folder;
    ASSERT_TRUE(folder.Entered());
    {
        GameSetup host(nullptr, true, 0, 0);
        ASSERT_NE(host.GetMapDescriptor(), nullptr);
        EXPECT_EQ(host.GetPlayerLimit(), 2);
        EXPECT_STREQ(host.GetMapName(), host.GetMapDescriptor()->GetDisplayName());
        for (int slot = 0; slot < GameSetup::kSlotCount; ++slot)
            EXPECT_EQ(host.GetDetails().m_slots[slot].m_team, 0);
        // A joiner reads the descriptor but leaves the rest to the host's packets.
        GameSetup joiner(nullptr, false, 1, 0);
        EXPECT_NE(joiner.GetMapDescriptor(), nullptr);
        EXPECT_EQ(joiner.GetPlayerLimit(), 8);
    }
}
