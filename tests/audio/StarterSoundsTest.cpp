// The starter data: every file the sound and music tables name is one the
// item cache lists, and every group member is a row of the sound table.
#include "AudioFixture.h"

namespace audiotest {
namespace {

TEST(StarterSounds, EveryRowNamesAListedFileAndEveryMemberARow) {
    RegisterDataTypes();
    // The global is pointed at a local file system below, so the old value has to be put back
    // before that local goes out of scope.
    LFileSystem* saved = g_pDataFileSystem;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(PALISADE_DATA_DIR), 0);
    {
        LFileSystem fs("");
        g_pDataFileSystem = &fs;
        ItemCacheRebuild();
        DbDefHeaders::ReadAllHeaders();
        SoundTablesCreate();
        SoundTablesLoad();
        // Guards the loop below, which would pass without checking anything if the table had
        // loaded empty.
        ASSERT_GT(g_pSoundTable->GetCount(), 10);
        for (int32_t i = 0; i < g_pSoundTable->GetCount(); ++i) {
            const DbSoundInfo* row = g_pSoundTable->Get(i);
            ASSERT_NE(row, nullptr);
            EXPECT_TRUE(ItemCacheHasFile(row->fileName))
                << g_pSoundTable->GetObjName(i) << ": " << row->fileName;
            // Rows hold bare file names: neither kind of path separator may appear in them.
            EXPECT_EQ(std::strchr(row->fileName, '/'), nullptr) << row->fileName;
            EXPECT_EQ(std::strchr(row->fileName, '\\'), nullptr) << row->fileName;
        }
        // The default record names this file, and it is handed out for any absent sound, so it is
        // checked apart from the rows.
        EXPECT_TRUE(ItemCacheHasFile("VX_Blankfile.wav"));
        for (int32_t i = 0; i < g_pMusicTable->GetCount(); ++i)
            EXPECT_TRUE(ItemCacheHasFile(g_pMusicTable->Get(i)->fileName)) << g_pMusicTable->Get(i)->fileName;
        for (int32_t i = 0; i < g_pSoundGroupTable->GetCount(); ++i) {
            const DbSoundGroupInfo* group = g_pSoundGroupTable->Get(i);
            ASSERT_GT(group->sounds.Count(), 0) << g_pSoundGroupTable->GetObjName(i);
            // The base class Find is called on purpose. The sound table's own Find returns the
            // default record for an absent name, never null, so a missing member would go
            // unnoticed.
            for (int32_t j = 0; j < group->sounds.Count(); ++j)
                EXPECT_NE(g_pSoundTable->LDatabaseTyped<DbSoundInfo>::Find(group->sounds[j]), nullptr)
                    << group->sounds[j];
        }
        for (const char* name : {"f_cap04_warpgo_02", "VX_WEA_CND_Vexon_Blast_1_1"})
            EXPECT_NE(g_pSoundTable->LDatabaseTyped<DbSoundInfo>::Find(name), nullptr) << name;
        // The group table's own Find will do here, since it returns null for an absent name.
        for (const char* name : {"VX_GRP_CND_BridgeAmbients", "VX_GRP_VRK_BridgeAmbients"})
            EXPECT_NE(g_pSoundGroupTable->Find(name), nullptr) << name;
        // A craft entering a docking queue plays one of its group, once and in space.
        for (int pick = 0; pick < 8; ++pick) {
            const char* sound = AudioPickSoundFromSoundGroup("VX_GRP_Ship_Docking_Station");
            ASSERT_NE(sound, nullptr);
            const DbSoundInfo* row = g_pSoundTable->LDatabaseTyped<DbSoundInfo>::Find(sound);
            ASSERT_NE(row, nullptr) << sound;
            EXPECT_FALSE(row->looping) << sound;
            // A maximum distance beyond the minimum leaves a range over which the sound can fall
            // off.
            EXPECT_GT(row->maxDistance, row->minDistance) << sound;
            EXPECT_TRUE(ItemCacheHasFile(row->fileName)) << row->fileName;
        }
        EXPECT_TRUE(ItemCacheHasFile("VX_PalisadeMainMenu.ogg"));
        // The tables and the cache are emptied while fs is still alive and current; only then does
        // the global go back.
        SoundTablesDestroy();
        ItemCacheClear();
        g_pDataFileSystem = saved;
    }
    EXPECT_EQ(chdir(previous), 0);
}

}  // namespace
}  // namespace audiotest
