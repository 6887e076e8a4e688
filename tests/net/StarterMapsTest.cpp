#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>

#include "core/LFileSystem.h"
#include "net/MPMapDescriptor.h"

// The game runs in its data folder with the data file system rooted there;
// the starter maps must show up in the multiplayer map list that way.
TEST(StarterMaps, ScanListsTheShippedMissions) {
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(PALISADE_DATA_DIR), 0);
    {
        LFileSystem data("");
        LFileSystem* saved = g_pDataFileSystem;
        g_pDataFileSystem = &data;
        ScanMultiplayerMaps();
        MPMapDescriptor* map = FindMultiplayerMap("kld_mp04_test_map.sol");
        ASSERT_NE(map, nullptr);
        EXPECT_STREQ(map->m_description.c_str(), "Proving Ground");
        EXPECT_EQ(map->GetStartLocations(), 2);
        FreeMultiplayerMaps();
        g_pDataFileSystem = saved;
    }
    ASSERT_EQ(chdir(previous), 0);
}
