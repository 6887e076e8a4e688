// The region and held special shots of the starter files drawn for real on
// llvmpipe at 256 x 256: the singularity's sphere at scale 5 far up on the
// left, the holding beam's tube stretched by its step from a ship to the
// enemy it holds, and the shield converter's violet beam from a ship to a
// shielded ship, where its glow plays on the shield. Compared with a committed reference
// (tests/weapons/reference; PALISADE_UPDATE_REFERENCES=1 rewrites it).
// Without its target's shield the converter makes no glow.
#include <string>
#include <vector>

#include "ShotPictureFixture.h"
#include "object/Craft.h"
#include "object/GameObjectClass.h"
#include "object/GameObjectWiring.h"
#include "object/WorldEffectHooks.h"
#include "scene/Quarn3D_Light.h"
#include "weapons/HoldingBeam.h"
#include "weapons/RegionOrdnance.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"
#include "world/ShieldEffect.h"

namespace {

constexpr int kSide = kShotPictureSide;
// A dark blue field: the singularity's black sphere stands out against it.
constexpr uint32_t kBackground = 0xFF182030u;

// The singularity grown to the scale the scene wants.
struct GrownSingularity : BlackHoleCreator {
    using BlackHoleCreator::BlackHoleCreator;
    void Grow(const Vector3& at, float scale) {
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        SetTransform(t);
        m_scale = scale;
    }
};

class SpecialOrdnancePicture : public ShotPictureFixture {
protected:
    void TearDown() override {
        GetWorldEffectHooks() = m_savedHooks;
        for (Weapon* w : m_weapons) delete w;
        if (m_gameOpen) {
            OrdnanceShutdown();
            GameObject::DeleteAllObjects();
            RemoveShieldHitsOf(nullptr);
        }
        GetShieldEffect().SystemClose();
        GameObjectClass::DeleteAllClassRecords();
        delete m_sun;
        ShotPictureFixture::TearDown();
    }
    void OpenScene() {
        for (const char* model : {"singularity", "beamtube", "wshldadd"})
            m_tree.Write(std::string("q3d/") + model + ".q3d",
                         ReadAll(std::string(PALISADE_DATA_DIR) + "/q3d/" + model + ".q3d"));
        WriteOdf("special_weapons/skarn_singularity_core.odf");
        WriteOdf("special_weapons/concord_holding_beam.odf");
        WriteOdf("special_weapons/skarn_converter_beam.odf");
        m_tree.Write("odf/ships/shielded.odf",
                     "classLabel = \"craft\"\nhasShields = 1\nshieldsLevel = 100\nhasHull = 1\n");
        m_tree.Write("odf/ships/bare.odf", "classLabel = \"craft\"\nhasHull = 1\n");
        InstallGameObjectHooks();
        ASSERT_NO_FATAL_FAILURE(OpenSceneWithWritten({"beam"}, "SpecialOrdnanceCamera"));
        GetShieldEffect().SystemOpen();
        ASSERT_NE(GetShieldEffect().GetModel(2), nullptr);
        WorldEffectHooks& hooks = GetWorldEffectHooks();
        hooks.createShieldHit = &CreateShieldHit;
        hooks.updateShieldHit = &UpdateShieldHit;
        hooks.destroyShieldHit = &DestroyShieldHit;
        m_sun = new Quarn3D_Directional_Light(nullptr, nullptr, "SpecialOrdnanceSun");
        Matrix34LookDirection(m_sunMatrix, Vector3(0, 0, 0), Vector3(-0.3f, -0.6f, 0.75f));
    }
    static int NotBackground(const refpicture::Picture& p) {
        int n = 0;
        for (uint32_t v : p.pixels) n += v != (kBackground & 0x00FFFFFFu);
        return n;
    }
    Craft* Ship(const char* file, const Vector3& at, float radius, int32_t team = 1) {
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        GameObject* o = GameObjectClass::BuildRuntimeClassByName(file)->BuildObject(t, 1, 0, nullptr, false,
                                                                                    0, 0.0f, 2, -1);
        EXPECT_TRUE(o && o->IsCraft()) << file;
        if (!o || !o->IsCraft()) return nullptr;
        o->SetSphere(Sphere{Vector3Zero, radius});
        return static_cast<Craft*>(o);
    }
    // A weapon of the ship for its shots (toggled beams need their owner).
    Weapon* GunOf(Craft& ship) {
        m_weapons.push_back(m_gun.NewWeapon(&ship, {}));
        return m_weapons.back();
    }
    // The converter fired by the ship's weapon at the target, one step on.
    EnergyShieldConverter* Converter(EnergyShieldConverterClass& record, Craft& from, Craft& to) {
        auto* c = new EnergyShieldConverter(record, false);
        c->Init(nullptr, from.GetMatrix(), GunOf(from), false);
        c->SetTarget(to.GetHandle());
        c->Simulate(0.1f);
        return c;
    }
    refpicture::Picture DrawAll() {
        EXPECT_EQ(Dev()->BeginScene(), plat::gfx::S_OK);
        Dev()->Clear(0, nullptr, plat::gfx::CLEAR_TARGET | plat::gfx::CLEAR_ZBUFFER, kBackground, 1.0f, 0);
        m_engine->ClearLights();
        m_engine->AddLight(m_sun, Quarn3D_Color{1.0f, 0.95f, 0.85f}, m_sunMatrix);
        OrdnanceRenderAll(m_camera);
        GetShieldEffect().Render(m_camera, true);
        m_engine->m_device->FlushTransparent(true);
        refpicture::Picture got = refpicture::ReadBackBuffer(Dev(), kSide, kSide);
        Dev()->EndScene();
        return got;
    }

    WorldEffectHooks m_savedHooks = GetWorldEffectHooks();
    WeaponClass m_gun;
    std::vector<Weapon*> m_weapons;
    Quarn3D_Light* m_sun = nullptr;
    Matrix34 m_sunMatrix;
};

TEST_F(SpecialOrdnancePicture, TheSingularityTheHoldingTubeAndTheConverterWithItsGlowDraw) {
    ASSERT_NO_FATAL_FAILURE(OpenScene());
    auto* coreRecord = dynamic_cast<BlackHoleCreatorClass*>(Record("skarn_singularity_core"));
    auto* tubeRecord = dynamic_cast<HoldingBeamClass*>(Record("concord_holding_beam"));
    auto* converterRecord = dynamic_cast<EnergyShieldConverterClass*>(Record("skarn_converter_beam"));
    ASSERT_TRUE(coreRecord && tubeRecord && converterRecord);
    ASSERT_NE(coreRecord->m_shotModel, nullptr) << "the singularity's sphere";
    ASSERT_NE(tubeRecord->m_shotModel, nullptr) << "the holding beam's tube";

    // Scale 5 of a sphere 20 across per unit: 100 around, far up on the left.
    auto* core = new GrownSingularity(*coreRecord, false);
    core->Init(nullptr, Matrix34Identity, nullptr, false);
    core->Grow(Vector3(-90, 80, 600), 5.0f);
    // The tube across the middle, from a ship on the left to the enemy it
    // holds on the right, a little lower: the beam's own step lays it.
    Craft* holder = Ship("bare.odf", Vector3(-14, -2, 40), 1.0f);
    Craft* held = Ship("bare.odf", Vector3(14, -4, 40), 1.0f, 2);
    ASSERT_TRUE(holder && held);
    auto* tube = new HoldingBeam(*tubeRecord, false);
    tube->Init(nullptr, holder->GetMatrix(), GunOf(*holder), false);
    tube->SetTarget(held->GetHandle());
    tube->Simulate(0.1f);
    ASSERT_FALSE(tube->IsDead()) << "the hold broke";
    EXPECT_NEAR(tube->GetScale().z, float((held->GetPosition() - holder->GetPosition()).Length()) / 5.0f,
                1e-3f);
    // The converter low, from a ship on the left to a shielded ship on the
    // right: its step ends the beam on the shield and lights the glow there.
    Craft* firing = Ship("bare.odf", Vector3(-16, -9, 40), 1.0f);
    Craft* shielded = Ship("shielded.odf", Vector3(10, -9, 40), 4.0f);
    ASSERT_TRUE(firing && shielded);
    EnergyShieldConverter* converter = Converter(*converterRecord, *firing, *shielded);
    ASSERT_FALSE(converter->IsDead());
    EXPECT_GE(converter->GetGlow(), 0) << "the shield shows no glow";
    EXPECT_LT(converter->GetEndPos().x, 9.9f) << "the beam ends on the shield, short of the centre";
    ASSERT_EQ(OrdnanceLockstepList().size(), 3u);

    const refpicture::Picture got = DrawAll();
    EXPECT_GT(NotBackground(got), 5000);
    EXPECT_EQ(got.At(kSide - 3, 2), kBackground & 0x00FFFFFFu);
    EXPECT_EQ(got.At(kSide - 3, kSide - 3), kBackground & 0x00FFFFFFu);
    refpicture::ExpectLikeReference(
        got, std::string(PALISADE_SOURCE_DIR) + "/tests/weapons/reference/special_ordnance.tga");

    // A converter on a ship without shields ends at its centre with no glow.
    Craft* plain = Ship("bare.odf", Vector3(10, 9, 40), 4.0f);
    ASSERT_NE(plain, nullptr);
    EnergyShieldConverter* unshielded = Converter(*converterRecord, *firing, *plain);
    ASSERT_FALSE(unshielded->IsDead());
    EXPECT_LT(unshielded->GetGlow(), 0);
    EXPECT_NEAR(unshielded->GetEndPos().x, 10.0f, 1e-3f);
}

}  // namespace
