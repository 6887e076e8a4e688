/*
 * Tests a campaign's saved state: writing and reading its block in text and binary form, reading
 * older layouts, adding ships, choosing names, copying, and capturing the live fleet. The fixture
 * builds a small folder of ship definitions, points the global file system at it and rebuilds the
 * item cache the ids come from. It then replaces the service hooks, so that a class lookup by id
 * lands in a map of fake classes. Hooks, file system pointer and working folder belong to the
 * whole process, so setup saves them and teardown puts them back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/LFileSystem.h"
#include "services/CampaignState.h"
#include "services/OdfId.h"
#include "services/WorldSave.h"

namespace {

namespace fs = std::filesystem;

// A ship class with fixed answers, so that expected names and values can be worked out by hand.
class FakeClass : public FleetShipClass {
public:
    FakeClass(const char* name, std::vector<std::string> names, float value)
        : m_definition(name), m_names(std::move(names)), m_value(value) {}
    const char* GetDefinitionName() const override { return m_definition.c_str(); }
    int GetShipNameCount() const override { return int(m_names.size()); }
    const char* GetShipName(int i) const override { return m_names[size_t(i)].c_str(); }
    // Handed out by reference: ChooseShipName moves the counter on through it, and tests set
    // m_counter directly to pick its starting point.
    int& NameCounter() override { return m_counter; }
    float GetValue() const override { return m_value; }
    bool FindUpgradeCost(int32_t id, float& cost) const override {
        cost = float(id) * 10.0f;
        return true;
    }

    std::string m_definition;
    std::vector<std::string> m_names;
    float m_value;
    int m_counter = 0;
};

// The test's craft classes by object-definition id.
std::map<uint32_t, FakeClass*> g_classes;

// Ids come from the item cache over a small data tree of ship definitions.
class CampaignStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = fs::current_path();
        m_root = fs::temp_directory_path() /
                 ("palisade_campaign_" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_root);
        for (const char* name : {"f_frigate", "f_highcrest", "f_flag"}) {
            fs::create_directories(m_root / "odf" / "ships");
            std::ofstream(m_root / "odf" / "ships" / (std::string(name) + ".odf")) << "[CraftClass]\n";
        }
        // The order matters from here on: the folder and the file system must be in place before
        // the cache is rebuilt, and the cache before SetName looks the names up.
        fs::current_path(m_root);
        m_savedFs = g_pDataFileSystem;
        m_fs = std::make_unique<LFileSystem>("");
        g_pDataFileSystem = m_fs.get();
        ItemCacheRebuild();
        m_frigateId.SetName("f_frigate");
        m_highId.SetName("f_highcrest");
        m_flagId.SetName("f_flag");
        ASSERT_NE(m_frigateId, 0u);
        ASSERT_NE(m_highId, 0u);
        g_classes = {{m_frigateId, &m_frigate}, {m_highId, &m_highcrest}, {m_flagId, &m_flagship}};

        CampaignServices& s = GetCampaignServices();
        m_saved = s;
        s.findCraftClass = [](OdfId id) -> FleetShipClass* {
            auto it = g_classes.find(id.Get());
            return it == g_classes.end() ? nullptr : it->second;
        };
        s.isPlainSinglePlayer = [] { return true; };
        m_path = (m_root / "campaign.sav").string();
    }
    // The global pointer is switched back before m_fs is destroyed, so it is not left pointing at
    // a freed object. The working folder is left before it is deleted, since some platforms refuse
    // to remove the current folder.
    void TearDown() override {
        GetCampaignServices() = m_saved;
        ItemCacheClear();
        g_pDataFileSystem = m_savedFs;
        m_fs.reset();
        fs::current_path(m_previous);
        fs::remove_all(m_root);
    }

    FakeClass m_frigate{"f_frigate", {"Alpha", "Beta", "Gamma"}, 500.0f};
    // The class name differs in letter case from the file name f_highcrest, so a case-sensitive
    // comparison of the two would fail.
    FakeClass m_highcrest{"F_HighCrest", {"H0", "H1", "H2", "H3", "H4"}, 900.0f};
    FakeClass m_flagship{"f_flag", {"CNV Palisade"}, 1.0f};
    OdfId m_frigateId, m_highId, m_flagId;
    CampaignServices m_saved;
    std::string m_path;
    fs::path m_root, m_previous;
    LFileSystem* m_savedFs = nullptr;
    std::unique_ptr<LFileSystem> m_fs;
};

// Ships are added by name index: 2 is Gamma for the frigate, 0 is H0 for the other class. A
// failing ASSERT leaves only this function, so the caller carries on with a half-filled state.
void Fill(CampaignState& s, OdfId frigate, OdfId highcrest) {
    s.SetCampaignName(LStr("Dawn"));
    s.SetCurrentMission(LStr("m02"));
    s.SetCommandPoints(1234.5f);
    s.SetTeam(2);
    s.SetNumLostShips(4);
    s.SetDifficulty(3);
    s.SetCheater(true);
    s.SetDate(LCalendarTime{1, 2, 3, 4, 5, 106, 6, 7, 0});
    const int32_t ups[] = {7, 8};
    ASSERT_TRUE(s.AddShipWithUpgrades(frigate, 2, 2, ups));
    ASSERT_TRUE(s.AddShipNamed(highcrest, 0));
    s.GetFleet()[1]->SetCaptainVoice(5);
}

TEST_F(CampaignStateTest, BlockRoundTripsInBothForms) {
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary);
        CampaignState out;
        Fill(out, m_frigateId, m_highId);
        {
            FileWriterDisk w(m_path);
            w.SetBinary(binary);
            ASSERT_TRUE(out.Write(w));
        }
        FileReader r(m_path);
        r.SetBinary(binary);
        r.SetVersion(kSaveCurrentVersion);
        CampaignState in;
        ASSERT_TRUE(in.Read(r));
        EXPECT_EQ(r.Remaining(), 0);
        EXPECT_STREQ(in.GetCampaignName().c_str(), "Dawn");
        EXPECT_STREQ(in.GetCurrentMission().c_str(), "m02");
        EXPECT_EQ(in.GetCommandPoints(), 1234.5f);
        EXPECT_EQ(in.GetTeam(), 2);
        EXPECT_EQ(in.GetNumLostShips(), 4);
        EXPECT_EQ(in.GetDifficulty(), 3);
        EXPECT_TRUE(in.IsCheater());
        LCalendarTime d;
        in.GetDate(d);
        EXPECT_EQ(d.year, 106);
        EXPECT_EQ(d.yday, 7);
        ASSERT_EQ(in.GetFleet().Count(), 2);
        const FleetObject* a = in.GetFleet()[0];
        EXPECT_STREQ(a->GetName().c_str(), "Gamma");
        EXPECT_EQ(a->GetPrjID(), m_frigateId);
        EXPECT_EQ(a->GetUpgradeCount(), 2);
        EXPECT_TRUE(a->HasUpgrade(8));
        // The class value plus the costs of upgrades 7 and 8, at ten times the id each: 650.
        EXPECT_EQ(a->GetValue(), 500.0f + 70.0f + 80.0f);
        EXPECT_TRUE(a->IsPlaced());
        EXPECT_EQ(in.GetFleet()[1]->GetCaptainVoice(), 5);
        EXPECT_EQ(in.GetFleet()[1]->GetPrjID(), m_highId);
    }
}

// Writes the block as a file of an older version held it.
void WriteOld(FileWriter& w, int32_t version, int32_t upgradeCount, OdfId frigate) {
    // Each version check stands at its field's place in the layout, so a new one must not simply
    // go at the end. Version 3009, for example, gets upgrades, date, difficulty and lost ships,
    // but no value, captain voice or cheater flag.
    FileWriteSection(w, "[SDCampaignState]");
    FileWriteLStr(w, LStr("Old"), "CampaignName");
    FileWriteFloat(w, 10.0f, "CommandPoints");
    FileWriteInt(w, 1, "Team");
    FileWriteLStr(w, LStr(), "currentMission");
    FileWriteInt(w, 1, "NumFleetObjs");
    FileWriteLStr(w, LStr("Beta"), "FleetObjName");
    FileWriteInt(w, 1, "FleetObjNameIndex");
    frigate.Save(w, "PrjID");
    if (version >= 3006) {
        FileWriteInt(w, upgradeCount, "m_upgradeCount");
        for (int i = 0; i < upgradeCount; ++i) FileWriteInt(w, 100 + i, "m_upgrades");
    }
    if (version >= 3018) FileWriteFloat(w, 42.0f, "m_value");
    if (version >= 3021) FileWriteInt(w, 3, "m_captainVoice");
    FileWriteBool(w, false, "DevFleet");
    if (version >= 3008) FileWriteTime(w, LCalendarTime{0, 0, 0, 1, 0, 99, 0, 0, 0}, "date");
    if (version >= 3009) {
        FileWriteInt(w, 2, "difficulty");
        FileWriteInt(w, 6, "numLostShips");
    }
    if (version >= 3019) FileWriteBool(w, true, "cheater");
}

TEST_F(CampaignStateTest, OlderVersionsReadTheirOwnLayout) {
    // A case lists what the reader must supply where its version lacks a field. Version 3007 has
    // two upgrades but no stored value, so the value reads as 0 and is not worked out from the
    // class; the voice is -1 and the difficulty 1.
    struct Case {
        int32_t version;
        int32_t upgrades;
        float value;
        int32_t voice;
        int32_t year;  // -1: the date of loading
        int32_t difficulty;
        int32_t lost;
        bool cheater;
    };
    const Case cases[] = {
        {3005, 0, 0.0f, -1, -1, 1, 0, false}, {3007, 2, 0.0f, -1, -1, 1, 0, false},
        {3009, 2, 0.0f, -1, 99, 2, 6, false}, {3018, 2, 42.0f, -1, 99, 2, 6, false},
        {3019, 2, 42.0f, -1, 99, 2, 6, true}, {3021, 2, 42.0f, 3, 99, 2, 6, true},
    };
    for (const Case& c : cases) {
        for (bool binary : {false, true}) {
            SCOPED_TRACE(std::to_string(c.version) + (binary ? " binary" : " text"));
            {
                FileWriterDisk w(m_path);
                w.SetBinary(binary);
                WriteOld(w, c.version, 2, m_frigateId);
            }
            FileReader r(m_path);
            r.SetBinary(binary);
            r.SetVersion(c.version);
            CampaignState s;
            ASSERT_TRUE(s.Read(r));
            EXPECT_EQ(r.Remaining(), 0);
            ASSERT_EQ(s.GetFleet().Count(), 1);
            const FleetObject* ship = s.GetFleet()[0];
            EXPECT_EQ(ship->GetPrjID(), m_frigateId);
            EXPECT_EQ(ship->GetUpgradeCount(), c.upgrades);
            EXPECT_EQ(ship->GetUpgrade(0), c.upgrades ? 100 : -1);
            EXPECT_EQ(ship->GetValue(), c.value);
            EXPECT_EQ(ship->GetCaptainVoice(), c.voice);
            LCalendarTime d;
            s.GetDate(d);
            if (c.year >= 0) {
                EXPECT_EQ(d.year, c.year);
            } else {
                EXPECT_GT(d.year, 100);  // now, years since 1900
            }
            EXPECT_EQ(s.GetDifficulty(), c.difficulty);
            EXPECT_EQ(s.GetNumLostShips(), c.lost);
            EXPECT_EQ(s.IsCheater(), c.cheater);
        }
    }
}

TEST_F(CampaignStateTest, UpgradeCountOutsideTheSlotsIsRefused) {
    // 26 is one more than the 25 slots, and -1 makes WriteOld store a count with no entries after
    // it. The whole read fails and the fleet stays empty, without a half-read ship in it.
    for (int32_t count : {26, 1000, -1}) {
        {
            FileWriterDisk w(m_path);
            WriteOld(w, 3021, count, m_frigateId);
        }
        FileReader r(m_path);
        r.SetVersion(3021);
        CampaignState s;
        EXPECT_FALSE(s.Read(r)) << count;
        EXPECT_EQ(s.GetFleet().Count(), 0);
    }
}

TEST_F(CampaignStateTest, DevFleetAndCommandPoints) {
    CampaignState s;
    EXPECT_EQ(s.GetCommandPoints(), float(cfg_InitialCommandPoints));
    s.SetCommandPoints(5.0f);
    // The dev fleet hides the stored points behind a fixed amount and does not overwrite them. The
    // 5 points are still there once it is off, so adding 2.5 gives 7.5.
    s.SetDevFleet(true);
    EXPECT_EQ(s.GetCommandPoints(), 1e7f);
    s.SetDevFleet(false);
    static CampaignState context;
    GetCampaignServices().contextState = [] { return &context; };
    s.AddCommandPoints(2.5f);
    EXPECT_EQ(s.GetCommandPoints(), 7.5f);
    EXPECT_EQ(context.GetCommandPoints(), 7.5f);
}

TEST_F(CampaignStateTest, ThirtyUpgradesKeepTwentyFive) {
    CampaignState s;
    std::vector<int32_t> ups(30);
    for (int i = 0; i < 30; ++i) ups[size_t(i)] = i + 1;
    // Ids 1 to 25 fill the slots and are paid for: 500 + 10 * 325 = 3750. Ids 26 to 30 add neither
    // an upgrade nor a cost.
    ASSERT_TRUE(s.AddShipWithUpgrades(m_frigateId, 0, 30, ups.data()));
    const FleetObject* ship = s.GetFleet()[0];
    EXPECT_EQ(ship->GetUpgradeCount(), 25);
    EXPECT_FALSE(ship->HasUpgrade(26));
    EXPECT_EQ(ship->GetValue(), 500.0f + 10.0f * (25 * 26 / 2));
    FleetObject direct;
    for (int i = 0; i < 25; ++i) EXPECT_TRUE(direct.AddUpgrade(i, 1.0f));
    EXPECT_FALSE(direct.AddUpgrade(99, 1.0f));
    EXPECT_EQ(direct.GetValue(), 25.0f);
    EXPECT_FALSE(s.AddShipNamed(OdfId(77), 0));  // not a craft class
}

TEST_F(CampaignStateTest, ChooseShipNameReachesTheLastName) {
    CampaignState s;
    ASSERT_TRUE(s.AddShipNamed(m_frigateId, 1));  // "Beta" is taken
    // The counter stands on the taken name, so the choice has to move past it to index 2.
    m_frigate.m_counter = 1;
    EXPECT_EQ(s.ChooseShipName(m_frigate, false), 2);  // Gamma, not back to Alpha
    EXPECT_EQ(m_frigate.m_counter, 2);

    // Every name taken: the index after the counter.
    ASSERT_TRUE(s.AddShipNamed(m_frigateId, 0));
    ASSERT_TRUE(s.AddShipNamed(m_frigateId, 2));
    m_frigate.m_counter = 0;
    EXPECT_EQ(s.ChooseShipName(m_frigate, false), 1);
}

TEST_F(CampaignStateTest, ReservedAndFlagshipNames) {
    FakeClass cls("f_x", {"CNV Aurelis", "Free", "CNV Palisade"}, 1.0f);
    CampaignState s;
    EXPECT_EQ(s.ChooseShipName(cls, false), 1);
    cls.m_counter = 0;
    EXPECT_EQ(s.ChooseShipName(cls, true), 0);

    // A list of nothing but the flagship ends.
    m_flagship.m_counter = 0;
    EXPECT_EQ(s.ChooseShipName(m_flagship, true), 0);
    FakeClass empty("f_e", {}, 1.0f);
    // The 0 returned for an empty list is not a usable index: GetShipName(0) on this fake would
    // read outside its vector.
    EXPECT_EQ(s.ChooseShipName(empty, true), 0);
}

TEST_F(CampaignStateTest, FourthHighcrestTakesIndexThree) {
    CampaignState s;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.AddShipNamed(m_highId, i));
    // Index 3 is chosen while the counter only goes from 0 to 1, so the counter is not a record of
    // the last index chosen.
    m_highcrest.m_counter = 0;
    EXPECT_EQ(s.ChooseShipName(m_highcrest, false), 3);
    EXPECT_EQ(m_highcrest.m_counter, 1);
    ASSERT_TRUE(s.AddShip(m_highId, false));
    EXPECT_STREQ(s.GetFleet()[3]->GetName().c_str(), "H3");  // still three before it is added
    EXPECT_FALSE(s.GetFleet()[3]->IsPlaced());
}

TEST_F(CampaignStateTest, CopyRemoveAndCapture) {
    CampaignState a;
    Fill(a, m_frigateId, m_highId);
    // The copy gets ship objects of its own. Its captain voices start again at -1, and the
    // source's current 1234.5 points become its initial points.
    CampaignState b(a);
    ASSERT_EQ(b.GetFleet().Count(), 2);
    EXPECT_NE(b.GetFleet()[1], a.GetFleet()[1]);
    EXPECT_EQ(b.GetFleet()[1]->GetCaptainVoice(), -1);
    EXPECT_EQ(b.GetInitialCommandPoints(), 1234.5f);
    // With two ships the valid indexes are 0 and 1. Removing index 0 moves the second ship down
    // into its place.
    EXPECT_FALSE(b.RemoveFleetShip(2));
    EXPECT_FALSE(b.RemoveFleetShip(-1));
    EXPECT_TRUE(b.RemoveFleetShip(0));
    ASSERT_EQ(b.GetFleet().Count(), 1);
    EXPECT_EQ(b.GetFleet()[0]->GetPrjID(), m_highId);

    // Of the four craft offered only the first qualifies. Each of the others differs from it in
    // one thing, being dead, carrying flag 0x100 or lacking KIND_CRAFT, so each filter is tested
    // alone. The captured ship replaces the fleet held before.
    GetCampaignServices().localTeamCraft = [](std::vector<FleetCraftInfo>& out) {
        FleetCraftInfo ok;
        for (auto& [id, cls] : g_classes) {
            if (cls->m_definition == "f_frigate") ok.prjId = OdfId(id);
        }
        ok.name = "Live";
        ok.kindBits = FleetCraftInfo::KIND_CRAFT | FleetCraftInfo::KIND_GAMEOBJECT;
        ok.upgrades = {1, 2, 3};
        ok.value = 77.0f;
        out.push_back(ok);
        FleetCraftInfo dead = ok;
        dead.dead = true;
        out.push_back(dead);
        FleetCraftInfo flagged = ok;
        flagged.flags = 0x100;
        out.push_back(flagged);
        FleetCraftInfo notCraft = ok;
        notCraft.kindBits = FleetCraftInfo::KIND_GAMEOBJECT;
        out.push_back(notCraft);
    };
    b.CaptureFleet();
    ASSERT_EQ(b.GetFleet().Count(), 1);
    const FleetObject* ship = b.GetFleet()[0];
    EXPECT_STREQ(ship->GetName().c_str(), "Live");
    EXPECT_EQ(ship->GetUpgrade(0), 3);  // reversed
    EXPECT_EQ(ship->GetUpgrade(2), 1);
    // Taken from the craft as it is; the class value and upgrade costs would give 500 + 10 + 20 +
    // 30 = 560.
    EXPECT_EQ(ship->GetValue(), 77.0f);
}

}  // namespace
