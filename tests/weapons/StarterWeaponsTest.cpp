// The starter weapon and ordnance files load without a message, against
// the game's own sound tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

#include "audio/AudioSound.h"
#include "audio/SoundTables.h"
#include "core/LDataTypes.h"
#include "core/LFileSystem.h"
#include "object/GameFeature.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"
#include "services/ParameterPack.h"
#include "support/LogCapture.h"
#include "weapons/OrdnanceClass.h"
#include "weapons/WeaponClass.h"
#include "support/StarterDataFolder.h"

namespace {

// Builds the weapon classes from the game's real data folder by name, with log output captured,
// and checks that each has an ordnance class that does damage. It then follows one beam weapon and
// three effect files to the sounds and files they name. The data types, headers and sound tables
// are set up first, because loading a weapon checks its sounds against them, and the registries
// and tables are emptied at the end for later tests.
TEST(StarterWeapons, LoadCleanly) {
    StarterDataFolder folder;
    ASSERT_TRUE(folder.Entered());
    {
        RegisterDataTypes();
        DbDefHeaders::ReadAllHeaders();
        SoundTablesCreate();
        SoundTablesLoad();
        GameFeaturesGameOpenPreLoad();

        int weapons = 0;
        // Capture begins after the tables and features are set up, so the empty text expected
        // below covers the class loading alone.
        LogCapture log;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(PALISADE_SOURCE_DIR "/data/odf/weapons")) {
            const std::string name = entry.path().filename().string();
            // Ordnance files, told by "_shot" in the name, are not counted as weapons; they are
            // reached through the m_ordnanceClass of the weapon that fires them.
            if (entry.path().extension() != ".odf" || name.find("_shot") != std::string::npos) continue;
            OdfId id;
            id.SetName(name.c_str());
            WeaponClass* w = WeaponClass::GetWeaponClass(id);
            ASSERT_NE(w, nullptr) << name;
            EXPECT_NE(w->m_ordnanceClass, nullptr) << name;
            EXPECT_NE(w->m_weaponType, WeaponClass::SPECIAL) << name;
            if (w->m_ordnanceClass) {
                EXPECT_GT(w->m_ordnanceClass->m_damageBase.GetDefault(), 0.0f) << name;
            }
            ++weapons;
        }
        EXPECT_EQ(log.Finish(), "");
        // The exact count keeps the loop from passing on an empty folder. Adding or removing a
        // weapon file means changing this number.
        EXPECT_EQ(weapons, 10);
        // The sound checks ran against files that are there.
        OdfId beam;
        beam.SetName("concord_vorlance");
        ASSERT_NE(WeaponClass::GetWeaponClass(beam), nullptr);
        EXPECT_STREQ(WeaponClass::GetWeaponClass(beam)->m_fireSoundGroup, "grp_beam_fire");
        EXPECT_STREQ(WeaponClass::GetWeaponClass(beam)->m_ordnanceClass->m_hitSoundGroup, "grp_hit_beam");
        for (const char* effect : {"psimpact_smoke.odf", "psmissile_sparks.odf", "pssparks.odf"})
            EXPECT_TRUE(ItemCacheHasFile(effect)) << effect;
        // A held beam's burn on its target loops, on shields and on the hull.
        for (const char* group : {"VX_GRP_Vorlance_ShieldBurn_Loop", "VX_GRP_Vorlance_ShipBurn_Loop"}) {
            // Only the one sound picked by this call is checked, not every member of the group.
            const char* sound = AudioPickSoundFromSoundGroup(group);
            ASSERT_NE(sound, nullptr) << group;
            const DbSoundInfo* row = g_pSoundTable->LDatabaseTyped<DbSoundInfo>::Find(sound);
            ASSERT_NE(row, nullptr) << sound;
            EXPECT_TRUE(row->looping) << sound;
            EXPECT_TRUE(ItemCacheHasFile(row->fileName)) << row->fileName;
        }

        ClearWeaponClassRegistries();
        ClearOrdnanceClassRegistries();
        GameFeaturesGameClose();
        SoundTablesDestroy();
        ItemCacheClear();
        ParameterPackRelease();
    }
}

}  // namespace
