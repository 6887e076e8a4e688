// Upgrades: the definition lines a class offers, how installed upgrades of a
// key combine, the install rules, the saved record (and its refusals) and
// the aft torpedo upgrade.
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "SystemsFixture.h"
#include "object/Upgrade.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "support/LogCapture.h"

namespace {

class UpgradeTest : public SystemsWorld {
protected:
    // Keeps the ships and weapon files of the base fixture, since upgraded.odf mounts ttorp.odf
    // from there.
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        auto files = SystemsWorld::ExtraFiles();
        // Four upgrade lines, of which the third has an unknown kind word. The fourth is well
        // formed, so its absence from the class list shows that reading stopped at the bad line
        // rather than skipping it.
        files.push_back(
            {"odf/ships/upgraded.odf",
             "classLabel = \"testobj\"\nhasHull = 1\nhasEngines = 1\nenginesLevel = 1000\n"
             "hasWeapons = 1\nnumberOfAftVexons = 1\nweapon1 = \"ttorp.odf\"\n"
             "weaponHardpoints1 = \"fore\"\nweapon2 = \"ttorp.odf\"\nweaponHardpoints2 = \"aft\"\n"
             "upgrade0 = \"engineBoost UPGRADE_BOOST add 150 0 engineSystem 200\"\n"
             "upgrade1 = \"aftVexonUpgrade UPGRADE_AFT add 120 0 none 1\"\n"
             "upgrade2 = \"detector UPGRADE_DETECTOR bogus 10 1\"\n"
             "upgrade3 = \"afterTheRefused UPGRADE_NEVER toggle 10 1\"\n"});
        // Offers the aft upgrade on a hull that has no weapon system at all.
        files.push_back({"odf/ships/unarmed.odf",
                         "classLabel = \"testobj\"\nhasHull = 1\n"
                         "upgrade0 = \"aftVexonUpgrade UPGRADE_AFT add 120 0 none 1\"\n"});
        return files;
    }
    // Relies on AddFromDefinition appending to the end of the list. The pointer returned is the
    // handler's own entry, so a test that installs it elsewhere passes a Clone. A refused line
    // gives null.
    static Upgrade* Parse(UpgradeHandler& h, const char* line, int32_t n = 0) {
        return h.AddFromDefinition(line, n) ? h.GetList().back() : nullptr;
    }
    std::string SavePath(const char* name) { return (m_tree.Root() / name).string(); }
};

TEST_F(UpgradeTest, DefinitionLinesMakeTheirKinds) {
    UpgradeHandler h(nullptr);
    // The words are key, name, kind, cost, flag, then optionally system and value. Here that gives
    // cost 150, flag 0, the engine system and value 200; the index 4 comes from the second
    // argument, not from the line.
    const Upgrade* add = Parse(h, "engineBoost Boost add 150 0 engineSystem 200", 4);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->m_upgradeType, Upgrade::KIND_ADD);
    EXPECT_EQ(add->m_cost, 150);
    EXPECT_EQ(add->m_systemType, 2);
    EXPECT_EQ(add->m_index, 4);
    EXPECT_FLOAT_EQ(add->GetValue(), 200.0f);
    EXPECT_FALSE(add->m_flag);

    // The kind word is matched without regard to case. A toggle drops the system and value that
    // follow: engineSystem is named, yet the upgrade ends up with no system.
    const Upgrade* toggle = Parse(h, "cloakDetector Detector TOGGLE 10 1 engineSystem 5");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->m_upgradeType, Upgrade::KIND_TOGGLE);
    EXPECT_EQ(toggle->m_systemType, Upgrade::kNoSystem);
    EXPECT_TRUE(toggle->m_flag);
    EXPECT_EQ(toggle->m_cost, 10);

    // Without a system word: add 0, mult 1, no system; an unknown word: no system.
    struct Case {
        const char* line;
        int32_t kind, system;
        // The defaults are the neutral values of their kinds, 0 for a sum and 1 for a factor. A
        // value after an unknown system word is still read (warpSystem 3 gives 3), but a special
        // upgrade ignores its 9 and reads 0.
        float value;
    } cases[] = {{"k n add 1 0", Upgrade::KIND_ADD, 5, 0.0f},
                 {"k n mult 1 0", Upgrade::KIND_MULT, 5, 1.0f},
                 {"k n mult 1 0 HULLSYSTEM 0.25", Upgrade::KIND_MULT, 0, 0.25f},
                 {"k n\tadd 1 0 warpSystem 3", Upgrade::KIND_ADD, 5, 3.0f},
                 {"k n special 1 0 weaponSystem 9", Upgrade::KIND_SPECIAL, 5, 0.0f}};
    for (const Case& c : cases) {
        const Upgrade* u = Parse(h, c.line);
        ASSERT_NE(u, nullptr) << c.line;
        EXPECT_EQ(u->m_upgradeType, c.kind) << c.line;
        EXPECT_EQ(u->m_systemType, c.system) << c.line;
        EXPECT_FLOAT_EQ(u->GetValue(), c.value) << c.line;
    }
    // An unknown kind word and a line that ends too early both return false, and neither leaves a
    // half-built entry in the list.
    const size_t before = h.GetList().size();
    EXPECT_FALSE(h.AddFromDefinition("k n subtract 1 0", 0));
    EXPECT_FALSE(h.AddFromDefinition("k n", 0));
    EXPECT_EQ(h.GetList().size(), before);
}

TEST_F(UpgradeTest, ARefusedLineEndsTheClassList) {
    TestObject* o = Make("upgraded.odf", "ship");
    ASSERT_NE(o, nullptr);
    const UpgradeHandler* offered = o->GetClass().m_upgradeHandler;
    ASSERT_NE(offered, nullptr);
    ASSERT_EQ(offered->GetList().size(), 2u);
    // Index 3 is the line after the refused one. Indices follow the line numbers of the
    // definition, so the two accepted upgrades are 0 and 1.
    EXPECT_EQ(offered->FindByIndex(3), nullptr);
    // A fresh object has nothing installed and both offered.
    ASSERT_NE(o->GetUpgradeHandler(), nullptr);
    EXPECT_TRUE(o->GetUpgradeHandler()->GetList().empty());
    std::vector<Upgrade*> available;
    // Keys compare without regard to case: the file spells it engineBoost. Just one of the two
    // offered upgrades has this key.
    EXPECT_TRUE(o->GetAvailableUpgrades("ENGINEBOOST", available));
    ASSERT_EQ(available.size(), 1u);
    EXPECT_TRUE(o->InstallUpgrade(*available[0]));
    available.clear();
    // Once installed, the upgrade is no longer available, and with nothing left for the key the
    // call returns false.
    EXPECT_FALSE(o->GetAvailableUpgrades("engineBoost", available));
}

TEST_F(UpgradeTest, KeysCombineByTheLastInstalledKind) {
    UpgradeHandler h(nullptr);
    Parse(h, "speed a mult 0 0 engineSystem 0.1");
    Parse(h, "speed b mult 0 0 engineSystem 0.2");
    // Values of one key are summed before they are applied: 1000 x (1 + 0.1 + 0.2) = 1300, where
    // chained factors would give 1320.
    EXPECT_FLOAT_EQ(h.Evaluate("SPEED", 1000.0f), 1300.0f);  // not 1000 x 1.1 x 1.2
    // A key with nothing installed, or a null key, returns the base value unchanged.
    EXPECT_FLOAT_EQ(h.Evaluate("other", 1000.0f), 1000.0f);
    EXPECT_FLOAT_EQ(h.Evaluate(nullptr, 7.0f), 7.0f);
    Parse(h, "range a add 0 0 none 50");
    Parse(h, "range b add 0 0 none 25");
    // For add upgrades the sum goes on top of the base: 100 + 50 + 25 = 175.
    EXPECT_FLOAT_EQ(h.Evaluate("range", 100.0f), 175.0f);
    // The last installed decides how the sum is used: add + mult values summed.
    Parse(h, "speed c add 0 0 none 1");
    // The two earlier factors are now treated as plain amounts, because the newest entry of the
    // key is an add: 1000 + 1.3, not 1300 + 1.
    EXPECT_FLOAT_EQ(h.Evaluate("speed", 1000.0f), 1000.0f + 0.1f + 0.2f + 1.0f);
    EXPECT_FLOAT_EQ(h.GetTotalCost(), 0.0f);
}

TEST_F(UpgradeTest, InstallingRaisesTheSystemLevelWithinTheLimit) {
    TestObject* o = Make("upgraded.odf", "ship");
    UpgradeHandler& h = *o->GetUpgradeHandler();
    ShipSystem* engines = o->GetSystem(SYSTEM_ENGINES);
    ASSERT_NE(engines, nullptr);
    ASSERT_EQ(engines->m_level, 1000);

    UpgradeHandler offers(nullptr);
    const Upgrade* boost = Parse(offers, "engineBoost Boost add 150 0 engineSystem 200");
    // A clone goes in because the offers handler keeps its own entry. Engine level 1000 plus the
    // value 200 gives 1200.
    ASSERT_TRUE(h.Install(boost->Clone()));
    EXPECT_EQ(engines->m_level, 1200);
    // The ship stays at full health, so the current health has to rise together with the level;
    // raising the maximum alone would leave 1000 of 1200.
    EXPECT_FLOAT_EQ(engines->GetHealthFraction(), 1.0f);

    // 1200 more would reach 2400: refused; 800 reaches exactly 2000.
    const Upgrade* tooMuch = Parse(offers, "engineBoost Big add 0 0 engineSystem 1200");
    const Upgrade* exact = Parse(offers, "engineBoost Exact add 0 0 engineSystem 800");
    // The check starts from the level already raised by the first upgrade: 1200 + 1200 = 2400
    // fails, while 1200 + 800 = 2000 passes, so the limit itself is still allowed.
    EXPECT_FALSE(tooMuch->CanInstall(o));
    EXPECT_TRUE(exact->CanInstall(o));
    EXPECT_TRUE(tooMuch->CanInstall(nullptr));  // a class list has no owner
    std::vector<Upgrade*> installable;
    // All three offers come back, including the one the ship would refuse, because this handler
    // was made without an owner whose level could be checked.
    EXPECT_TRUE(offers.CollectByKey("engineBoost", false, installable));
    EXPECT_EQ(installable.size(), 3u);

    // Taken out again, the level goes back to the class's.
    Upgrade* installed = h.GetList().back();
    // Uninstall takes the entry out of the list without freeing it, so from here on the caller
    // owns it and must delete it.
    EXPECT_TRUE(h.Uninstall(installed));
    delete installed;
    EXPECT_EQ(engines->m_level, 1000);
    EXPECT_FALSE(h.Uninstall(installed));
    // The class keeps its 1000 throughout. Upgrades change the level of the one ship's system, not
    // the class definition it was built from.
    EXPECT_FLOAT_EQ(static_cast<float>(o->GetSystem(SYSTEM_ENGINES)->GetClass().m_level), 1000.0f);
}

TEST_F(UpgradeTest, TheAftUpgradeFillsTheRaisedCapacity) {
    TestObject* o = Make("upgraded.odf", "ship");
    WeaponSystem& ws = Sys<WeaponSystem>(*o, SYSTEM_WEAPONS);
    EXPECT_FLOAT_EQ(ws.GetAftVexonCapacity(), 1.0f);
    // Index 99 matches no offered upgrade. It is passed over and the call still succeeds with the
    // other two installed.
    ASSERT_TRUE(o->GetUpgradeHandler()->InstallByIndices({1, 0, 99}));
    EXPECT_FLOAT_EQ(ws.GetAftVexonCapacity(), 2.0f);
    // Raising the capacity from 1 to 2 also loads the new place at once; the loaded count does not
    // have to climb there through the reload time.
    EXPECT_FLOAT_EQ(ws.m_aftLoaded, 2.0f);
    EXPECT_EQ(o->GetSystem(SYSTEM_ENGINES)->m_level, 1200);
    // Installed from the last index to the first.
    std::vector<int32_t> indices;
    EXPECT_TRUE(o->GetUpgradeHandler()->CollectIndices(indices));
    EXPECT_EQ(indices, std::vector<int32_t>({1, 0}));
    // The sum of both installed costs, 120 for the tube and 150 for the boost.
    EXPECT_FLOAT_EQ(o->GetUpgradeHandler()->GetTotalCost(), 270.0f);

    // Without weapons the upgrade has no tubes to fill.
    TestObject* bare = Make("unarmed.odf", "bare");
    // Installing still reports success; the upgrade is recorded even though there is no weapon
    // system to act on.
    EXPECT_TRUE(bare->GetUpgradeHandler()->InstallByIndices({0}));
    EXPECT_EQ(bare->GetSystem(SYSTEM_WEAPONS), nullptr);
}

TEST_F(UpgradeTest, AWordTooLongForTheRecordIsCut) {
    UpgradeHandler h(nullptr);
    const std::string longWord(300, 'q');
    LogCapture log;
    // Both names are 300 letters long and are cut to 79. The words after them must still be found,
    // so the cut applies to the stored copy and not to the line being parsed.
    const Upgrade* u = Parse(h, (longWord + " " + longWord + " add 5 0 hullSystem 3").c_str());
    const std::string lines = log.Finish();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(std::string(u->m_keyName), std::string(79, 'q'));
    EXPECT_EQ(std::string(u->m_realName), std::string(79, 'q'));
    EXPECT_EQ(u->m_systemType, 0);
    EXPECT_FLOAT_EQ(u->GetValue(), 3.0f);
    EXPECT_NE(lines.find("is cut"), std::string::npos) << lines;
}

TEST_F(UpgradeTest, ASaveLoadsInReverseOrderAndBadRecordsAreRefused) {
    // The same three upgrades go through the text and the binary form, since both must give the
    // same list.
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        UpgradeHandler saved(nullptr);
        Parse(saved, "A first add 1 0 engineSystem 10", 0);
        Parse(saved, "B second mult 2 0 hullSystem 0.5", 1);
        Parse(saved, "C third toggle 3 1", 2);
        const std::string path = SavePath(binary ? "upgrades.bin" : "upgrades.txt");
        {
            // The inner block ends the writer's life before the reader opens the same path.
            FileWriterDisk w(path);
            w.SetBinary(binary);
            ASSERT_TRUE(saved.Save(w));
        }
        UpgradeHandler loaded(nullptr);
        {
            FileReader r(path);
            r.SetBinary(binary);
            ASSERT_TRUE(loaded.Load(r));
        }
        // The order is reversed, but each record keeps its own fields: A is still an engine
        // upgrade, and B still has 0.5 and its name. This matters because the last installed entry
        // of a key decides how the key is evaluated.
        ASSERT_EQ(loaded.GetList().size(), 3u);
        EXPECT_STREQ(loaded.GetList()[0]->m_keyName, "C");
        EXPECT_STREQ(loaded.GetList()[1]->m_keyName, "B");
        EXPECT_STREQ(loaded.GetList()[2]->m_keyName, "A");
        EXPECT_EQ(loaded.GetList()[2]->m_systemType, 2);
        EXPECT_FLOAT_EQ(loaded.GetList()[1]->GetValue(), 0.5f);
        EXPECT_EQ(loaded.GetList()[0]->m_upgradeType, Upgrade::KIND_TOGGLE);
        EXPECT_STREQ(loaded.GetList()[1]->m_realName, "second");
    }

    // Text records changed one field at a time.
    UpgradeHandler one(nullptr);
    Parse(one, "A first add 1 0 engineSystem 10");
    const std::string path = SavePath("one.txt");
    {
        FileWriterDisk w(path);
        ASSERT_TRUE(one.Save(w));
    }
    // Opened as binary so the \r\n line ends stay as written; the search below depends on them.
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        const char* what;
        const char* key;
        const char* value;
    } cases[] = {{"a kind outside 0..3", "m_upgradeType", "7"},
                 {"a value not finite", "m_value", "nan"},
                 {"a count past the bytes left", "upgradeListSize", "99999"},
                 {"a negative count", "upgradeListSize", "-1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = text;
        // The space after the key keeps a longer field name that merely begins with the same
        // letters from matching.
        const size_t key = bad.find(std::string(c.key) + " ");
        ASSERT_NE(key, std::string::npos);
        // The value is on the line after its key's.
        const size_t line = bad.find("\r\n", key) + 2;
        // Replaces just the value and leaves its line end in place, so the rest of the record
        // stays readable and a refusal can come from this one field.
        bad.replace(line, bad.find("\r\n", line) - line, c.value);
        m_tree.Write("bad.txt", bad);
        UpgradeHandler h(nullptr);
        LogCapture log;
        FileReader r(SavePath("bad.txt"));
        EXPECT_FALSE(h.Load(r));
        const std::string lines = log.Finish();
        // A false return alone could also mean an unreadable file; the log line shows that the
        // record was read and turned down.
        EXPECT_NE(lines.find("refused"), std::string::npos) << lines;
    }
}

}  // namespace
