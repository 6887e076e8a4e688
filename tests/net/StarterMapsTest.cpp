#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>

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
