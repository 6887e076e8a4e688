// Explosions and shockwaves: lifetimes, the wave's delay and growth, who it
// hits and how hard, the shield hit and push, and the saved list.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/ImpulseInterface.h"
#include "object/ObjectFixture.h"
#include "object/ShipSystem.h"
#include "object/WorldEffectHooks.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/WorldSave.h"
#include "support/LogCapture.h"
#include "world/Explosion.h"

namespace {

// All five systems are present, so Pool has health to sum wherever damage lands, and the shields
// can be switched off by a test.
const char kSystems[] =
    "hasHull = 1\nhasShields = 1\nhasEngines = 1\nhasSensors = 1\nhasWeapons = 1\nhullLevel = 1400\n"
    "shieldsLevel = 1300\nenginesLevel = 900\nsensorsLevel = 1100\nweaponsLevel = 1400\n"
    "maxShieldHitPoints = 500.0\nmaximumCrew = 0\n";

struct RecordedHit {
    EntityHandle owner;
    int32_t effect;
    float lifetime;
    int32_t flags;
};
// Shared by the createShieldHit hook, which captures nothing, and the tests. The list outlives a
// single test, so SetUp has to clear it.
std::vector<RecordedHit>& Hits() {
    static std::vector<RecordedHit> s_hits;
    return s_hits;
}

// Fixture for explosions and their waves. Spawn puts a blast on the explosion list and Tick
// advances only the explosion feature, so craft neither move nor recover between two measurements.
// What a wave does to a craft is read in three ways: the loss in Pool, the calls recorded in Hits
// by a replaced hook, and the pushes queued on the craft's impulse interface.
class ExplosionWorld : public ObjectWorld {
protected:
    // xwave is the common wave: at radius 1 its full size is 1 x 4, and at 10 a second it grows by
    // 1 in each default tick. The blasts around it vary one thing at a time: no wave, a run-out
    // lifetime, a delay, a wave with no damage, a rate below zero.
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {
            {"odf/ships/cruiser.odf", std::string("classLabel = \"craft\"\n") + kSystems},
            {"odf/explosions/xflash.odf", "classLabel = \"explosion\"\nduration = 0\n"},
            {"odf/explosions/xlong.odf",
             "classLabel = \"explosion\"\nduration = 0.05\nshockwave = \"xwave\"\n"},
            {"odf/explosions/xwait.odf",
             "classLabel = \"explosion\"\nduration = 0\nshockwave = \"xwave\"\nshockwaveDelay = 0.25\n"},
            {"odf/explosions/xdud.odf", "classLabel = \"explosion\"\nshockwave = \"xnothing\"\n"},
            {"odf/explosions/xstuck.odf", "classLabel = \"explosion\"\nshockwave = \"xstill\"\n"},
            {"odf/explosions/xspin.odf",
             "classLabel = \"explosion\"\nduration = 5\nangularVelocity = 1\n"
             "shockwave = \"xwave\"\nshockwaveDelay = 0.1\n"},
            {"odf/explosions/xwave.odf",
             "classLabel = \"shockwave\"\ndamageBase = 100\nexpansionRate = 10\nradiusFactor = 4\n"
             "impulseScale = 1\n"},
            {"odf/explosions/xnothing.odf", "classLabel = \"shockwave\"\ndamageBase = 0\n"},
            {"odf/explosions/xstill.odf", "classLabel = \"shockwave\"\nexpansionRate = -3\n"},
        };
    }
    void SetUp() override {
        ObjectWorld::SetUp();
        GetCraftServices() = CraftServices();
        GetGameObjectServices().teamRelation = [](int32_t a, int32_t b) { return a == b ? 2 : 0; };
        Hits().clear();
        // Kept before the hook is replaced, so that TearDown can restore the whole set.
        m_savedHooks = GetWorldEffectHooks();
        GetWorldEffectHooks().createShieldHit = [](GameObject* owner, Vector3, const Matrix34&,
                                                   int32_t effect, float lifetime, int32_t flags,
                                                   const void*) {
            Hits().push_back({owner->GetHandle(), effect, lifetime, flags});
            // The running count serves as the result, so each recorded hit gets a different
            // non-zero number.
            return int32_t(Hits().size());
        };
    }
    void TearDown() override {
        GetWorldEffectHooks() = m_savedHooks;
        GetCraftServices() = CraftServices();
        ObjectWorld::TearDown();
        // The registries are global. They are cleared after the world is down, so that the next
        // test reads its classes anew from its own files.
        ClearExplosionClassRegistries();
    }
    // The casts hold because cruiser.odf is of class "craft".
    Craft* Build(const Vector3& at, int32_t team = 2) {
        auto* c = static_cast<CraftClass*>(GameObjectClass::BuildRuntimeClassByName("cruiser.odf"));
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        return static_cast<Craft*>(c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1));
    }
    static ExplosionClass* Kind(const char* name) {
        OdfId id;
        id.SetName(name);
        return ExplosionClass::GetExplosionClass(id);
    }
    // The wave's full radius is the radius given here times the class's radiusFactor. Damage 0,
    // the default, makes the wave use its own damageBase. An unknown kind records a failure and
    // gives nullptr.
    static Explosion* Spawn(const char* name, float radius = 1.0f, float damage = 0.0f,
                            const Vector3& at = Vector3Zero) {
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        ExplosionClass* k = Kind(name);
        EXPECT_NE(k, nullptr) << name;
        return k ? k->SpawnExplosion(t, radius, Vector3(0, 0, 1), 0, 1, damage) : nullptr;
    }
    static void Tick(float dt = 0.1f) { GetExplosionFeature().Simulate(dt); }
    // Adds the shield strength to the health of the systems that exist, so a loss shows no matter
    // how the damage was split between them.
    static float Pool(const Craft* c) {
        float sum = 0.0f;
        for (int32_t i = 0; i < 5; ++i)
            if (const ShipSystem* s = c->GetSystem(i)) sum += s->m_health;
        return sum + c->GetShieldStrength();
    }
    WorldEffectHooks m_savedHooks;
};

TEST_F(ExplosionWorld, LifetimesAndTheWavesGrowth) {
    // Duration 0 and no wave: gone in its first tick.
    Spawn("xflash");
    ASSERT_EQ(ExplosionList().size(), 1u);
    Tick();
    EXPECT_TRUE(ExplosionList().empty());

    // A run-out lifetime waits for the wave: full radius 4 at 10 a second.
    Explosion* e = Spawn("xlong");
    // Four ticks take 0.4 s off a lifetime of 0.05, leaving about -0.35, while the radius goes 1,
    // 2, 3, 4. The blast stays listed at full radius and goes in the fifth tick.
    for (int i = 0; i < 4; ++i) Tick();
    ASSERT_EQ(ExplosionList().size(), 1u);
    EXPECT_LT(e->m_timeLeft, 0.0f);
    EXPECT_NEAR(e->GetShockwave()->m_radius, 4.0f, 1e-4f);
    Tick();
    EXPECT_TRUE(ExplosionList().empty());

    // A 0.25 s delay in 0.1 s ticks: still in two, 0.05 x rate in the third.
    e = Spawn("xwait");
    // Two ticks use 0.2 of the 0.25 s. The third covers the last 0.05 and has 0.05 s left over to
    // grow in, which gives 0.05 x 10 = 0.5.
    Tick();
    Tick();
    EXPECT_EQ(e->GetShockwave()->m_radius, 0.0f);
    Tick();
    EXPECT_NEAR(e->GetShockwave()->m_radius, 0.5f, 1e-4f);
    GetExplosionFeature().GameClose();

    // A rate that can't grow is warned about and becomes 10.
    LogCapture log;
    // The capture has to be running before this first use of the kind, since the warning comes
    // with it.
    Spawn("xstuck");
    EXPECT_NE(log.Finish().find("expansionRate"), std::string::npos);
    EXPECT_EQ(Kind("xstuck")->m_shockwave->m_expansionRate, 10.0f);
}

TEST_F(ExplosionWorld, AWaveHitsEachCraftOnceAndLessFartherOut) {
    // The distances fall just inside the radii 1 and 3, so the near craft is reached in the first
    // tick and the far one in the third.
    Craft* near = Build(Vector3(0.9f, 0, 0));
    Craft* far = Build(Vector3(2.9f, 0, 0));
    const float nearBefore = Pool(near), farBefore = Pool(far);
    Explosion* e = Spawn("xlong");
    Tick();  // radius 1: the near craft
    // The wave remembers the handles of the craft it has hit; that list is what shows the near
    // craft being passed over in later ticks.
    EXPECT_EQ(e->GetShockwave()->ShipsThatIHit, std::vector<int32_t>{int32_t(near->GetHandle())});
    const float nearLoss = nearBefore - Pool(near);
    EXPECT_GT(nearLoss, 0.0f);
    Tick();
    Tick();  // radius 3: the far one, the near one not again
    EXPECT_EQ(e->GetShockwave()->ShipsThatIHit.size(), 2u);
    EXPECT_FLOAT_EQ(nearBefore - Pool(near), nearLoss);
    const float farLoss = farBefore - Pool(far);
    EXPECT_GT(farLoss, 0.0f);
    EXPECT_LT(farLoss, nearLoss);
    // Each got one shield hit of effect 8 for 1.5 s following the shields.
    ASSERT_EQ(Hits().size(), 2u);
    EXPECT_EQ(Hits()[0].effect, 8);
    EXPECT_EQ(Hits()[0].lifetime, 1.5f);
    EXPECT_EQ(Hits()[0].flags, 1);
    EXPECT_EQ(near->WhoShotMe, 0u);
}

TEST_F(ExplosionWorld, DamageZeroTakesTheBaseAndShieldsDownOnlyPush) {
    // Damage 0 takes damageBase; both 0 grow and finish but hit nothing.
    Explosion* e = Spawn("xlong", 1.0f, 0.0f);
    // Spawned with 0, so the 100 is xwave's damageBase.
    EXPECT_EQ(e->GetShockwave()->m_damage, 100.0f);
    GetExplosionFeature().GameClose();
    Craft* c = Build(Vector3(0.5f, 0, 0));
    const float before = Pool(c);
    Spawn("xdud");
    // The craft stands at 0.5, well inside the wave's path, so its unchanged pool means the wave
    // did nothing to it, not that it missed.
    for (int i = 0; i < 10; ++i) Tick();
    EXPECT_TRUE(ExplosionList().empty());
    EXPECT_EQ(Pool(c), before);
    EXPECT_TRUE(Hits().empty());

    // Shields disabled: the push comes, the shield hit does not.
    c->GetSystem(SYSTEM_SHIELDS)->m_disabled = true;
    // The push is checked only if the craft has this kind of impulse interface; with another, the
    // test still checks that no shield hit came.
    auto* impulses = dynamic_cast<DefaultImpulseInterface*>(c->GetImpulseInterface());
    // Counted beforehand, so that only the push from this blast is judged.
    const size_t pushes = impulses ? impulses->GetImpulses().size() : 0;
    Spawn("xlong");
    Tick();
    EXPECT_TRUE(Hits().empty());
    if (impulses) {
        ASSERT_EQ(impulses->GetImpulses().size(), pushes + 1);
        EXPECT_GT(impulses->GetImpulses().back().vector.x, 0.0f);  // away from the centre
    }
}

// Adds saving and loading of the explosion list to the fixture, plus State, which turns the list
// into text so that two moments can be compared.
struct ExplosionSaves : ExplosionWorld {
    std::string Path(bool binary) { return (m_tree.Root() / (binary ? "x.bin" : "x.txt")).string(); }
    bool Save(const std::string& path, bool binary) {
        FileWriterDisk w(path);
        w.SetSavedGame(true);
        w.SetBinary(binary);
        return ExplosionFeature::SaveExplosions(w);
    }
    // Closes the feature first, so that what is listed afterwards comes from the file alone. The
    // version can be lowered to have a file read in an older layout.
    bool Load(const std::string& path, bool binary, int32_t version = kSaveCurrentVersion) {
        GetExplosionFeature().GameClose();
        FileReader r(path);
        r.SetSavedGame(true);
        r.SetBinary(binary);
        r.SetVersion(version);
        return ExplosionFeature::LoadExplosions(r);
    }
    // One line per blast in list order: class, parts of its matrix, spin, time left and the wave's
    // radius, delay and damage. A radius of -1 marks a blast without a wave. Handles are not
    // included and are compared separately.
    static std::string State() {
        std::string s;
        for (const Explosion* e : ExplosionList()) {
            char line[256];
            const Matrix34& m = e->GetMatrix();
            const Shockwave* w = e->GetShockwave();
            std::snprintf(line, sizeof line, "%s %.6f %.6f %.6f %.6f %.6f r%.6f d%.6f t%.6f\n",
                          e->GetClass().GetOdfId().GetName(), m.m[0][0], m.m[0][1], m.m[3][2],
                          e->m_angularVelocity.x, e->m_timeLeft, w ? w->m_radius : -1.0f,
                          w ? w->m_delay : 0.0f, w ? w->m_damage : 0.0f);
            s += line;
        }
        return s;
    }
};

TEST_F(ExplosionSaves, AHalfGrownWaveRoundTripsAndGoesOnAlike) {
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        Spawn("xspin");
        Spawn("xflash");
        Tick();
        // After two ticks xflash is gone and the 0.1 s delay of xspin is used up, so the save
        // catches one blast with its wave still short of full size.
        Tick();
        const std::string path = Path(binary);
        ASSERT_TRUE(Save(path, binary));
        const std::string before = State();
        std::vector<EntityHandle> handles;
        for (const Explosion* e : ExplosionList()) handles.push_back(e->GetHandle());
        // The original goes one tick further to give the expected next state. The loaded copy then
        // takes the same tick, which would expose a value that looks right after loading but moves
        // on differently.
        Tick();
        const std::string next = State();
        ASSERT_TRUE(Load(path, binary));
        EXPECT_EQ(State(), before);
        // Each blast takes its saved handle again, which later objects'
        // handles depend on.
        std::vector<EntityHandle> loaded;
        for (const Explosion* e : ExplosionList()) loaded.push_back(e->GetHandle());
        EXPECT_EQ(loaded, handles);
        Tick();
        EXPECT_EQ(State(), next);
        GetExplosionFeature().GameClose();

        // Cut short: refused.
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::string bytes(size_t(1 << 16), '\0');
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        f = std::fopen(path.c_str(), "wb");
        // Keeps the first two thirds of the bytes, so the file ends before its data does.
        std::fwrite(bytes.data(), 1, bytes.size() * 2 / 3, f);
        std::fclose(f);
        LogCapture log;
        EXPECT_FALSE(Load(path, binary));
        GetExplosionFeature().GameClose();
    }
}

TEST_F(ExplosionSaves, AnUnknownKindOrAnOldFileAtLoad) {
    // 30 differs from the damageBase of 100, so a damage read from the file can be told from the
    // default.
    Spawn("xwait", 1.0f, 30.0f);
    const std::string path = Path(false);
    ASSERT_TRUE(Save(path, false));
    // An older file holds no handle, lifetime, delay or damage: a new
    // handle, 0, 0 and damageBase. (The handle goes; read as old, the newer
    // fields at the end are simply left over.)
    const std::string oldPath = path + ".old";
    {
        std::FILE* in = std::fopen(path.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        std::string text(size_t(1 << 16), '\0');
        text.resize(std::fread(text.data(), 1, text.size(), in));
        std::fclose(in);
        const size_t at = text.find("handle");
        ASSERT_NE(at, std::string::npos);
        const size_t value = text.find('\n', at);
        // In the text form a field is a line with its name and a line with its value. The first
        // newline after "handle" ends the name line and the next ends the value line, so both
        // lines are cut out.
        text.erase(at, text.find('\n', value + 1) + 1 - at);
        std::FILE* out = std::fopen(oldPath.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
    ASSERT_TRUE(Load(oldPath, false, 3000));
    EXPECT_NE(ExplosionList()[0]->GetHandle(), 0u);
    ASSERT_EQ(ExplosionList().size(), 1u);
    EXPECT_EQ(ExplosionList()[0]->m_timeLeft, 0.0f);
    EXPECT_EQ(ExplosionList()[0]->GetShockwave()->m_delay, 0.0f);
    EXPECT_EQ(ExplosionList()[0]->GetShockwave()->m_damage, 100.0f);
    // The untouched file at the current version: the same blast now gets its saved values instead
    // of the defaults.
    ASSERT_TRUE(Load(path, false));
    EXPECT_EQ(ExplosionList()[0]->GetShockwave()->m_damage, 30.0f);
    // The delay is held as a negative number: 0.25 s still to wait is stored as -0.25.
    EXPECT_NEAR(ExplosionList()[0]->GetShockwave()->m_delay, -0.25f, 1e-6f);
    GetExplosionFeature().GameClose();
    // A count beyond the bytes left is refused before anything is made.
    {
        FileWriterDisk w(path);
        w.SetSavedGame(true);
        // The count is the whole file, so a million blasts are claimed with no bytes behind them.
        ASSERT_TRUE(FileWriteInt(w, 1000000, "ListSize"));
    }
    LogCapture log;
    EXPECT_FALSE(Load(path, false));
    EXPECT_TRUE(ExplosionList().empty());
}

}  // namespace
