// Nebulas: what a craft inside gets, the damage tick and its lightning,
// the generated volume and cloud, and the saved form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "net/AiPath.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "object/ObjectFixture.h"
#include "object/ShieldSystem.h"
#include "object/ShipSystem.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"
#include "support/LogCapture.h"
#include "terrain/Nebula.h"
#include "terrain/NebulaInstance.h"
#include "terrain/TerrainWiring.h"

namespace {

// Builds small nebulas and crafts and checks what NebulaPass does to a craft, how the volume and
// cloud are generated, and what a save keeps. Cloud builds a nebula and generates its blobs and
// particles; the tests put a craft at a blob's centre so that it is surely inside, and NebulaPass
// then applies effects and damage ticks. Blob centres are relative to the nebula, so a test adds
// the nebula's position when that is not the origin. Two tests switch globals and set them again
// before they end.
constexpr const char kShip[] =
    "classLabel = \"craft\"\nhasHull = 1\nhullLevel = 5000\nhasEngines = 1\nenginesLevel = 900\nhasShields = "
    "1\nshieldLevel = 500\nhasSensors = 1\nsensorLevel = 100\nhasWeapons = 1\nweaponLevel = 100\n";

class NebulaWorld : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        // Small boxes: a few blobs, a few hundred particles.
        const std::string box = "BlobSize = 200\nDefaultSize = 300 100 300\nSpriteSize = 60\n";
        // The freighter is kShip under another label: substr(21) cuts the first line, whose text
        // and newline are 21 characters, so the number must follow a change to that line.
        return {
            {"odf/other/veil.odf",
             "classLabel = \"nebula_obj\"\nhideContents = 1\ndisableSensors = 1\n" + box},
            {"odf/other/weaponless.odf",
             "classLabel = \"nebula_obj\"\ndisableWeapons = 1\ndisableShields = 1\n" + box},
            {"odf/other/storm.odf", "classLabel = \"nebula_obj\"\ndamageValue = 40\n" + box},
            {"odf/other/storm2.odf", "classLabel = \"nebula_obj\"\ndamageValue = 80\n" + box},
            {"odf/other/slow.odf",
             "classLabel = \"nebula_obj\"\ncraft_speed_limit = 30\nhideContents = 1\n" + box},
            {"odf/other/plain.odf", "classLabel = \"nebula_obj\"\nBlobDensity = 2.5\n"},
            {"odf/other/nocloud.odf", "classLabel = \"nebula_obj\"\nSpriteSize = 0\nBlobSize = 200\n"},
            {"odf/ships/ship.odf", kShip},
            {"odf/ships/freighter.odf", "classLabel = \"freighter\"\n" + std::string(kShip).substr(21)},
        };
    }
    void SetUp() override {
        InstallTerrainHooks();
        ObjectWorld::SetUp();
    }
    // Building and generating are separate steps here, so tests that want path blobs or a loaded
    // cloud call BuildAt themselves.
    Nebula* Cloud(const char* file, const Vector3& at = Vector3Zero) {
        Nebula* n = AsNebula(BuildAt(file, 0, at));
        if (n) n->GenerateAll(true);
        return n;
    }
    Craft* Ship(const Vector3& at, const char* file = "ship.odf") {
        return static_cast<Craft*>(BuildAt(file, 1, at));
    }
};

TEST_F(NebulaWorld, ACraftInsideGetsTheClassEffectsAndLosesThemWhenItLeaves) {
    Nebula* veil = Cloud("veil.odf");
    Nebula* weaponless = Cloud("weaponless.odf", Vector3(3000, 0, 0));
    ASSERT_TRUE(veil && weaponless);
    ASSERT_FALSE(veil->GetBlobs().empty());
    const Vector3 inVeil = veil->GetBlobs()[0].centre;
    const Vector3 inOther = weaponless->GetBlobs()[0].centre + Vector3(3000, 0, 0);
    Craft* ship = Ship(inVeil);
    Craft* freighter = Ship(inOther, "freighter.odf");
    Craft* other = Ship(inOther);
    NebulaPass(0.1f);
    EXPECT_TRUE(ship->isHidden);
    EXPECT_TRUE(ship->m_inNebula);
    EXPECT_TRUE(ship->GetSystem(SYSTEM_SENSORS)->m_nebulaDisabled);
    EXPECT_TRUE(ship->m_nebulaBlocksWarp) << "\"suppressesWarp\" is on by default";
    EXPECT_TRUE(other->GetSystem(SYSTEM_WEAPONS)->m_nebulaDisabled);
    ASSERT_TRUE(freighter->m_kindFlags & 0x80);
    ASSERT_NE(freighter->GetSystem(SYSTEM_WEAPONS), nullptr);
    EXPECT_FALSE(freighter->GetSystem(SYSTEM_WEAPONS)->m_nebulaDisabled) << "freighters keep weapons";
    EXPECT_TRUE(freighter->GetSystem(SYSTEM_SENSORS) == nullptr ||
                !freighter->GetSystem(SYSTEM_SENSORS)->m_nebulaDisabled);
    auto* shields = dynamic_cast<ShieldSystem*>(other->GetSystem(SYSTEM_SHIELDS));
    ASSERT_NE(shields, nullptr);
    EXPECT_LT(shields->m_shieldHitPoints, 0.0f) << "shields knocked below zero";
    ship->SetPosition(Vector3(10000, 0, 10000));
    NebulaPass(0.1f);
    EXPECT_FALSE(ship->isHidden);
    EXPECT_FALSE(ship->m_inNebula);
    EXPECT_FALSE(ship->GetSystem(SYSTEM_SENSORS)->m_nebulaDisabled);
    EXPECT_FALSE(ship->m_nebulaBlocksWarp);
    EXPECT_EQ(FindNebulaAt(inVeil), veil);
    EXPECT_TRUE(IsPointInHidingNebula(inVeil));
    EXPECT_FALSE(IsPointInNebula(inVeil)) << "the veil does not damage";
}

TEST_F(NebulaWorld, TicksComeEveryFortiethOfASecondAtMostOnceAPassAndNebula) {
    Nebula* storm = Cloud("storm.odf");
    const Vector3 at = storm->GetBlobs()[0].centre;
    Craft* ship = Ship(at);
    // Damage must reach the hull, since a drop in the hull fraction is how a tick is seen.
    ship->SetSystemPermanentlyDisabled(SYSTEM_SHIELDS, true);
    struct Case {
        const char* name;
        float dt;
        int passes;
        int ticks;
    };
    // A tick is due after 1 / 40 = 0.025 s. At 0.01 s a pass, 0.01 and 0.02 fall short and 0.03
    // passes it, so nine passes give three ticks; a pass of a whole second still gives one and not
    // forty.
    const Case cases[] = {
        {"a long pass: one tick", 1.0f, 1, 1},
        {"0.01 s passes: a tick every third", 0.01f, 9, 3},
    };
    for (const Case& c : cases) {
        // Both are cleared so that time left over from the first case does not bring a tick
        // forward in the second.
        ship->m_nebulaDamageTimer = 0.0f;
        ship->m_nebulaDamageInterval = 0.0f;
        int ticks = 0;
        for (int i = 0; i < c.passes; ++i) {
            const float before = ship->GetHullFraction();
            NebulaPass(c.dt);
            if (ship->GetHullFraction() < before) ++ticks;
        }
        EXPECT_EQ(ticks, c.ticks) << c.name;
    }
    EXPECT_FALSE(storm->GetBolts().empty()) << "a tick strikes lightning";
    for (const LightningBolt& b : storm->GetBolts()) EXPECT_LE(b.count, LightningBolt::kMaxPoints);
}

TEST_F(NebulaWorld, TwoDamagingNebulasGiveTwoTicksInOnePass) {
    const Vector3 away(20000, 0, 0);
    Nebula* alone = Cloud("storm.odf", away);
    Nebula* a = Cloud("storm.odf");
    Nebula* b = Cloud("storm2.odf");
    ASSERT_TRUE(alone && a && b);
    Craft* single = Ship(alone->GetBlobs()[0].centre + away);
    Craft* ship = Ship(a->GetBlobs()[0].centre);
    // storm and storm2 differ in damageValue alone, so the centre of one's first blob is inside
    // the other as well.
    ASSERT_TRUE(b->ContainsWorldPoint(ship->GetTransformPosition())) << "the same seed: the same blobs";
    for (Craft* c : {single, ship}) c->SetSystemPermanentlyDisabled(SYSTEM_SHIELDS, true);
    const float single0 = single->GetHullFraction(), hull0 = ship->GetHullFraction();
    NebulaPass(0.1f);
    // The lone craft gives the loss from one tick of the 40 nebula; dividing by it cancels the
    // hull's size and whatever else scales both losses alike.
    const float one = single0 - single->GetHullFraction();
    const float both = hull0 - ship->GetHullFraction();
    ASSERT_GT(one, 0.0f);
    // 40 x 0.025 alone; 40 x 0.025 + 80 x 0.025 in both: three times as much.
    EXPECT_NEAR(both / one, 3.0f, 1e-3f);
}

TEST_F(NebulaWorld, BoltsHaveNoPointsWithinEightAndAtMostTwoHundred) {
    Nebula* storm = Cloud("storm.odf");
    struct Case {
        const char* name;
        Vector3 to;
        bool doubleStep;
        int expected;
    };
    const Case cases[] = {
        {"8 away: none", Vector3(8, 0, 0), false, 0},
        {"far: 200", Vector3(5000, 0, 0), false, 200},
        {"far, double step: 100", Vector3(5000, 0, 0), true, 100},
    };
    for (const Case& c : cases) {
        const size_t before = storm->GetBolts().size();
        NebulaClass::AddLightningBolt(Vector3Zero, c.to, 0, *storm, c.doubleStep);
        // A bolt too short for points is still added, so back() is the one just made in each case.
        ASSERT_EQ(storm->GetBolts().size(), before + 1) << c.name;
        EXPECT_EQ(storm->GetBolts().back().count, c.expected) << c.name;
        EXPECT_FLOAT_EQ(storm->GetBolts().back().timeLeft, 0.07f);
    }
}

TEST_F(NebulaWorld, TheVolumeIsTheSameEveryTimeAndTheTreeAgreesWithTheLinearTest) {
    Nebula* a = Cloud("plain.odf");
    Nebula* b = Cloud("plain.odf", Vector3(5000, 0, 0));
    ASSERT_FALSE(a->GetBlobs().empty());
    ASSERT_EQ(a->GetBlobs().size(), b->GetBlobs().size());
    // Blobs and particles are held relative to the nebula, so the two match byte for byte though
    // they stand 5000 apart.
    EXPECT_EQ(
        std::memcmp(a->GetBlobs().data(), b->GetBlobs().data(), a->GetBlobs().size() * sizeof(NebulaBlob)),
        0);
    ASSERT_EQ(a->GetParticles().size(), b->GetParticles().size());
    EXPECT_EQ(std::memcmp(a->GetParticles().data(), b->GetParticles().data(),
                          a->GetParticles().size() * sizeof(Quarn3D_CloudPuff)),
              0);
    // "BlobSize" 600 and no variance: radius 150, though the count takes 300.
    for (const NebulaBlob& blob : a->GetBlobs()) EXPECT_FLOAT_EQ(blob.radius, 150.0f);
    // The box's volume, 8 x 900 x 400 x 900, over that of a sphere of radius 300 (4.1888 is 4 / 3
    // x pi), times the density 2.5: 22.9 x 2.5 = 57.3, cut to 57. It is an upper bound, as the
    // count may come out lower.
    const int wanted = int(8.0 * 900 * 400 * 900 / (300.0 * 300 * 300 * 4.1888) * 2.5);
    EXPECT_LE(int(a->GetBlobs().size()), wanted);
    // The tree (a unit sphere touching a blob) and the linear test agree
    // away from the blobs' surfaces.
    SRandom points(99, false);
    int disagree = 0, inside = 0;
    for (int i = 0; i < 10000; ++i) {
        // The spread is wider than the 900 x 400 x 900 used above, so that points fall outside the
        // blobs as well as inside.
        const Vector3 p(points.RandSigned() * 1200.0f, points.RandSigned() * 600.0f,
                        points.RandSigned() * 1200.0f);
        // The tree may answer yes up to 1 unit outside a blob: a point 150.5 from a centre touches
        // the sphere of radius 150 with its own unit sphere, yet the linear test says outside.
        // Points within 1.01 of a surface are left out for that.
        bool nearSurface = false;
        for (const NebulaBlob& blob : a->GetBlobs())
            if (std::fabs(Vector3Length(p - blob.centre) - blob.radius) < 1.01) nearSurface = true;
        if (nearSurface) continue;
        // The global picks the method ContainsLocalPoint uses; it goes back to 1 after both
        // answers so that later tests use the tree.
        g_bUseBSP = 1;
        const bool tree = a->ContainsLocalPoint(p);
        g_bUseBSP = 0;
        const bool linear = a->ContainsLocalPoint(p);
        g_bUseBSP = 1;
        disagree += tree != linear ? 1 : 0;
        inside += linear ? 1 : 0;
    }
    EXPECT_EQ(disagree, 0);
    // Guards against agreement that comes from points which all miss the blobs.
    EXPECT_GT(inside, 100);
}

TEST_F(NebulaWorld, PathBlobsLieAlongThePathCentredOnTheirMean) {
    AiPath* path = new AiPath("Neb_1");
    path->AppendPoint(Vector3(1000, 0, 1000));
    path->AppendPoint(Vector3(1500, 0, 1000));  // 500: no more than 2r apart
    path->AppendPoint(Vector3(3500, 0, 1000));  // 2000: blobs every 300
    // Not generated through Cloud, so the blobs counted are those laid along the path.
    Nebula* n = AsNebula(BuildAt("plain.odf", 0, Vector3Zero));
    n->GenerateBlobsAlongPath(path);
    // 1 + 1 + (2000: 300, 600, .., while the rest exceeds 600) + the end.
    size_t expected = 3;
    // The rest takes 2000, 1700, 1400, 1100 and 800 and stops at 500, which adds 5 to the 3 and
    // gives 8 blobs.
    for (double L = 2000.0; L > 600.0; L -= 300.0) ++expected;
    EXPECT_EQ(n->GetBlobs().size(), expected);
    double sx = 0;
    for (const NebulaBlob& b : n->GetBlobs()) sx += b.centre.x;
    EXPECT_NEAR(sx, 0.0, 1e-2) << "the centres are moved to their mean";
    // The object moves to the mean and the centres become offsets from it, so in world space the
    // blobs stay on the path, as the next check at its end shows.
    EXPECT_GT(n->GetTransformPosition().x, 1000.0f);
    EXPECT_TRUE(n->ContainsWorldPoint(Vector3(3500, 0, 1000)));
    delete path;
}

TEST_F(NebulaWorld, ZeroSpriteSizeGivesNoParticlesAndIsLogged) {
    LogCapture log;
    Nebula* n = Cloud("nocloud.odf");
    EXPECT_FALSE(n->GetBlobs().empty());
    EXPECT_TRUE(n->GetParticles().empty());
    EXPECT_NE(log.Finish().find("SpriteSize"), std::string::npos);
}

TEST_F(NebulaWorld, ASavedNebulaGivesTheSameCloudAndAnImpossibleCountIsRefused) {
    Nebula* n = Cloud("storm.odf");
    ASSERT_FALSE(n->GetParticles().empty());
    const std::string path = (m_tree.Root() / "nebula.sav").string();
    {
        FileWriterDisk w(path);
        w.SetSavedGame(true);
        ASSERT_TRUE(n->Save(w));
    }
    {
        FileReader r(path);
        // The reader must be told the same form the writer used, and the version, before Load.
        r.SetSavedGame(true);
        r.SetVersion(kSaveCurrentVersion);
        Nebula* copy = AsNebula(BuildAt("storm.odf", 0, Vector3Zero));
        ASSERT_TRUE(copy->Load(r));
        ASSERT_TRUE(copy->RestoreAfterLoad());
        ASSERT_EQ(copy->GetParticles().size(), n->GetParticles().size());
        for (size_t i = 0; i < n->GetParticles().size(); ++i) {
            EXPECT_EQ(copy->GetParticles()[i].x, n->GetParticles()[i].x);
            EXPECT_EQ(copy->GetParticles()[i].size, n->GetParticles()[i].size);
        }
        ASSERT_EQ(copy->GetBlobs().size(), n->GetBlobs().size());
        EXPECT_EQ(std::memcmp(copy->GetBlobs().data(), n->GetBlobs().data(),
                              n->GetBlobs().size() * sizeof(NebulaBlob)),
                  0);
    }
    // A particle count far beyond the bytes left.
    std::string text;
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buf[4096];
        size_t k;
        while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, k);
        std::fclose(f);
    }
    // The count is the file's last int: the particles are vectors and floats.
    const std::string count = std::to_string(n->GetParticles().size());
    // rfind gives the last int label, and the first match of the digits after it is the value
    // itself. The save is text, so a longer number can be put in by plain replacement.
    const size_t key = text.rfind("undef_int");
    ASSERT_NE(key, std::string::npos);
    const size_t at = text.find(count, key);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, count.size(), "900000");
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    LogCapture log;
    FileReader r(path);
    r.SetSavedGame(true);
    r.SetVersion(kSaveCurrentVersion);
    Nebula* bad = AsNebula(BuildAt("storm.odf", 0, Vector3Zero));
    EXPECT_FALSE(bad->Load(r));
    EXPECT_NE(log.Finish().find("particles"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(NebulaWorld, TheDebugCommandsReloadEveryNebulaAndFlipTheImpostors) {
    EXPECT_EQ(DebugReloadNebulas(""), "No nebulas");
    Nebula* n = Cloud("veil.odf");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(DebugReloadNebulas(""), "Nebula reloaded");
    // Skipped when the render instance is absent or of another type, as dynamic_cast then gives
    // null.
    if (auto* instance = dynamic_cast<NebulaInstance*>(n->GetRenderInstance()))
        EXPECT_EQ(instance->GetPuffs().size(), n->GetParticles().size()) << "rebuilt from the nebula";
    // The switch is global: its value is kept, forced to 1 so that the first flip is known to
    // disable, and put back at the end.
    const int impostors = g_bUseImposteurs;
    g_bUseImposteurs = 1;
    EXPECT_EQ(DebugToggleImposteur(""), "Imposteur disabled");
    EXPECT_EQ(g_bUseImposteurs, 0);
    EXPECT_EQ(DebugToggleImposteur(""), "Imposteur enabled");
    EXPECT_EQ(g_bUseImposteurs, 1);
    g_bUseImposteurs = impostors;
}

}  // namespace
