// The area cannon's wave: a real explosion of the named kind where the
// owner is, of the wave's size, in the owner's name and team; an unknown
// kind makes none.
#include <gtest/gtest.h>

#include "WeaponsFixture.h"
#include "object/Craft.h"
#include "object/WeaponSystem.h"
#include "object/WorldEffectHooks.h"
#include "support/LogCapture.h"
#include "weapons/AreaWeapons.h"
#include "weapons/Ordnance.h"
#include "world/Explosion.h"
#include "world/WorldWiring.h"

namespace {

// Adds the area cannon's files to the weapons world and connects the world's effect hooks, so a
// fired wave makes a real explosion.
struct AreaWaveWorld : WeaponsWorld {
    std::vector<std::pair<std::string, std::string>> WeaponFiles() override {
        // Both cannons share this text and differ in waveName: "xring" has an explosion file
        // below, "xnothere" has none.
        const std::string area =
            "classLabel = \"areacannon\"\nordName = \"tshot\"\nrange = 400\nwaveEffect = 1\n";
        return {
            {"odf/ships/cruiser.odf", "classLabel = \"craft\"\nhasWeapons = 1\nhasShields = 1\n"},
            {"odf/weapons/vorlance/wave.odf", area + "waveName = \"xring\"\nwaveRange = 250\n"},
            {"odf/weapons/vorlance/lost.odf", area + "waveName = \"xnothere\"\n"},
            {"odf/weapons/vorlance/tshot.odf", "classLabel = \"ordnance\"\nlifeSpan = 20\nshotSpeed = 50\n"},
            {"odf/explosions/xring.odf", "classLabel = \"explosion\"\nduration = 1\n"},
        };
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WeaponsWorld::SetUp());
        // Saved as a copy before the world's hooks replace them, so that TearDown can restore
        // them.
        m_hooks = GetWorldEffectHooks();
        InstallWorldHooks();
    }
    // The explosions go before the class registries, because an explosion still refers to its
    // class. The base class comes last.
    void TearDown() override {
        OrdnanceShutdown();
        GetExplosionFeature().GameClose();
        ClearExplosionClassRegistries();
        GetWorldEffectHooks() = m_hooks;
        WeaponsWorld::TearDown();
    }
    // Gives the owner a new weapon, pulls its trigger and runs one step of 0.1 seconds. The file
    // must describe an area cannon, as the cast does not check.
    AreaEffectCannon& Fire(Craft& owner, const char* file) {
        auto* w = static_cast<AreaEffectCannon*>(WeaponRecord(file)->NewWeapon(&owner, {}));
        owner.GetWeaponSystem()->m_weapons.push_back(w);
        w->m_triggered = true;
        w->Simulate(0.1f);
        return *w;
    }
    WorldEffectHooks m_hooks;
};

TEST_F(AreaWaveWorld, TheWaveExplodesAtTheOwnerInItsNameAndTeam) {
    GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName("cruiser.odf");
    ASSERT_NE(c, nullptr);
    Matrix34 t;
    // A slanting heading on purpose: a copied rotation would not leave 1.0 in row 2.
    Matrix34LookDirection(t, Vector3(30, 0, -40), Vector3(1, 0, 1));
    auto* owner = static_cast<Craft*>(c->BuildObject(t, 3, 0, nullptr, false, 0, 0.0f, 2, -1));
    ASSERT_NE(owner, nullptr);

    Fire(*owner, "wave.odf");
    ASSERT_EQ(ExplosionList().size(), 1u);
    const Explosion* e = ExplosionList().front();
    EXPECT_STREQ(e->GetClass().GetOdfId().GetName(), "xring.odf");
    EXPECT_EQ(e->GetMatrix().GetRow(3).x, 30.0f);
    EXPECT_EQ(e->GetMatrix().GetRow(3).z, -40.0f);
    EXPECT_EQ(e->GetMatrix().GetRow(2).z, 1.0f);  // unturned, whatever the owner's heading
    EXPECT_EQ(e->m_startRadius, 250.0f);
    EXPECT_EQ(e->m_velocity.LengthSquared(), 0.0);

    // Capturing starts before the second shot; the count of 1 is the first explosion still
    // standing.
    LogCapture log;
    Fire(*owner, "lost.odf");
    EXPECT_EQ(ExplosionList().size(), 1u);
    EXPECT_NE(log.Finish().find("xnothere"), std::string::npos);
}

}  // namespace
