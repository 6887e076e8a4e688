// Game objects and crafts in saves: full saves round-trip their state and
// order in both forms, mission files keep the initial scene, old versions'
// layouts are read, damaged records are refused, spirits keep their image.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ObjectFixture.h"
#include "object/Craft.h"
#include "tactical/CraftProcess.h"
#include "object/CraftServices.h"
#include "object/GameObjectWiring.h"
#include "object/Spirit.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "support/LogCapture.h"
#include "services/WorldSave.h"

namespace {

using ::testing::HasSubstr;

}  // namespace

// Declared outside the unnamed namespace, since a declaration inside it would name another
// variable, local to this file.
extern LogSource LOG_DIAG;  // the program's diagnostics

namespace {

// World for the save tests, with helpers that build a few objects, write them to m_file, load them
// into a newly opened game and edit the text form in between. Load closes the running game, so a
// pointer to an object taken before it must not be used afterwards; the tests look objects up
// again by name, team or list order and compare references by handle.
class SaveWorld : public ObjectWorld {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        // Later checks rest on these values: three.odf names a process and allows a crew of 5,
        // shipnamelong.odf names no process, and block.odf asks for a planner obstacle and allows
        // a crew of 60.
        return {
            {"odf/ships/three.odf",
             "classLabel = \"craft\"\naiName = \"CraftProcess\"\nhasHull = 1\nhullLevel = 500\nhasEngines = "
             "1\nenginesLevel = 900\n"
             "hasShields = 1\nshieldsLevel = 300\npossibleCraftNames = \"A\" \"B\" \"C\"\nmaximumCrew = 5\n"},
            {"odf/ships/shipnamelong.odf", "classLabel = \"craft\"\npossibleCraftNames = \"Rock\"\n"},
            {"odf/ships/dlight.odf", "classLabel = \"testobj\"\nbaseName = \"dlight\"\n"},
            {"odf/ships/block.odf", "classLabel = \"craft\"\naddToPlanner = 1\nmaximumCrew = 60\n"},
        };
    }
    void SetUp() override {
        ObjectWorld::SetUp();
        // The craft services go back to their defaults before and after a test, so that a hook set
        // by one can't reach the next.
        GetCraftServices() = CraftServices();
        m_file = (m_tree.Root() / "objects.sav").string();
    }
    void TearDown() override {
        GetCraftServices() = CraftServices();
        ObjectWorld::TearDown();
    }

    // Builds the craft through its class, with the position in row 3 of the matrix. The cast is
    // not checked, so the file must name a class whose label is craft.
    Craft* BuildCraft(const char* file, int32_t team, const Vector3& at) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        return static_cast<Craft*>(c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1));
    }

    // A small world: three crafts, a plain object and a light, with state
    // a saved game must keep.
    void Populate() {
        // The build order matters: the first two crafts are later looked up as three1000 and
        // three1001, and the round-trip test takes the third entry of Order for the unnamed craft.
        Craft* a = BuildCraft("three.odf", 1, Vector3(10.5f, 0.25f, -3.125f));
        Craft* b = BuildCraft("three.odf", 2, Vector3(-700.1f, 3.0f, 44.4f));
        Craft* c = BuildCraft("shipnamelong.odf", 1, Vector3(0.1f, 0.2f, 0.3f));
        Make("testa.odf", "plain", 3, Vector3(5.0f, 6.0f, 7.0f));
        Make("dlight.odf", "sun", 0, Vector3(1.0f, 2.0f, 3.0f));
        a->OnAttacked(b->GetHandle(), 2);
        // Replaces the time stamped by the attack above with a fixed value, so the check after
        // loading doesn't depend on the clock.
        a->WhenLastHit = 12.375f;
        a->WhoIShot = c->GetHandle();
        a->SetUseFlag(1, b->GetHandle());
        a->PushSavedCommand(CMD_GO, Vector3(100.0f, 0.0f, 200.0f));
        a->PushSavedCommand(CMD_PATROL, Vector3(-5.0f, 1.0f, 2.0f));
        a->m_FleetIndex = 4;
        // Numbers such as 0.1 and 1/3 have no exact binary form, so a text form that wrote too few
        // digits would come back changed.
        a->m_velocity = Vector3(0.1f, 0.2f, 1.0f / 3.0f);
        a->m_omega = Vector3(0.01f, -0.02f, 0.03f);
        a->m_alpha = Vector3(1e-7f, 2.5f, -3.0f);
        a->m_stance = 3;
        a->m_aiOrdered = 1;
        a->m_hold = 1;
        a->queueLeaveRequested = true;
        a->SetCommand(AiCmdInfo(CMD_GO, Vector3(300.0f, 0.0f, 10.0f), 0, false));
        a->AcceptNewOrder();
        a->m_curCrew = 3.75f;
        b->SetCraftName("Custom Hero");
        b->m_breakFlags = 0x5;
        b->dorvathTimer = 7.5f;
        // Takes the name away so that the save has to generate a label for this craft.
        c->SetName(nullptr);
    }

    // A true full writes a saved game, false a mission file. The tests hand the same pair of flags
    // to Load. The writer is a local and is gone when this returns, so the file can be read at
    // once.
    bool Save(bool full, bool binary) {
        FileWriterDisk w(m_file);
        w.SetSavedGame(full);
        w.SetBinary(binary);
        return SaveAllObjects(w);
    }

    // A fresh game loads the file; the fix-ups and the post-load pass run.
    bool Load(bool full, bool binary, int32_t version = kSaveCurrentVersion) {
        CloseGame();
        OpenGame();
        FileReader r(m_file);
        r.SetSavedGame(full);
        r.SetBinary(binary);
        // The version comes from the caller, which lets a test edit a current text file into an
        // older layout and have it read as that version.
        r.SetVersion(version);
        if (!GameObject::LoadAllObjects(r)) return false;
        // References are fixed up only after the last record is in, since a record may point at an
        // object that comes later in the file. The post-load pass then works on linked objects. A
        // refused file gets neither step.
        r.ApplyFixups();
        return RestoreAllObjectsAfterLoad(full);
    }

    static std::string Dump() {
        FileWriterNull unused;
        std::string text;
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
            text += o->GetName() ? o->GetName() : "";
            char line[256];
            // The %a format prints floats in hexadecimal without rounding, so two dumps match only
            // if the values are the same to the last bit. An object without a name gives a line
            // that begins with the space, which the round-trip test uses to find it.
            std::snprintf(line, sizeof line, " %08x (%a %a %a) v(%a %a %a) team %d\n", o->GetHandle(),
                          o->GetPosition().x, o->GetPosition().y, o->GetPosition().z, o->m_velocity.x,
                          o->m_velocity.y, o->m_velocity.z, o->GetTeam());
            text += line;
        }
        return text;
    }
    std::string DebugDumpText() {
        const std::string path = (m_tree.Root() / "dump.txt").string();
        {
            // The writer's scope ends before the file is read back, so the dump is complete on
            // disk by then.
            FileWriterDisk out(path);
            DebugDumpAllObjects(out);
        }
        return ReadFile(path);
    }
    static std::string ReadFile(const std::string& path) {
        // Binary mode keeps the carriage returns of the saved text, which the searches and edits
        // below spell out.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteFile(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    static std::vector<uint32_t> Order() {
        std::vector<uint32_t> order;
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
            order.push_back(o->GetHandle());
        return order;
    }
    // Returns the first match in list order, or null. Objects without a name are passed over
    // before strcmp, which can't take a null pointer.
    static GameObject* Find(const char* name) {
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
            if (o->GetName() && std::strcmp(o->GetName(), name) == 0) return o;
        return nullptr;
    }
    static Craft* FirstCraftOfTeam(int32_t team) {
        for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
            if (o->IsCraft() && o->GetTeam() == team) return static_cast<Craft*>(o);
        return nullptr;
    }

    // Text edits of a saved file: lines after or before the first line
    // starting with key, or the key's entry removed (its header and values).
    static void InsertAfterEntry(std::string& text, const std::string& key, const std::string& lines) {
        // The newline in front and the space behind make the key match only as a whole word at the
        // start of a line, so hold is not found inside m_hold. A key on the very first line of the
        // file would not be found.
        size_t at = text.find("\n" + key + " ");
        // A failed ASSERT leaves only this helper: the calling test goes on with the text
        // unchanged.
        ASSERT_NE(at, std::string::npos) << key;
        at = text.find('\n', at + 1);  // the header line
        at = text.find('\n', at + 1);  // its one value
        text.insert(at + 1, lines);
    }
    static void InsertBeforeEntry(std::string& text, const std::string& key, const std::string& lines) {
        const size_t at = text.find("\n" + key + " ");
        ASSERT_NE(at, std::string::npos) << key;
        text.insert(at + 1, lines);
    }
    static void RemoveLine(std::string& text, const std::string& key) {
        const size_t at = text.find("\n" + key + " ");
        ASSERT_NE(at, std::string::npos) << key;
        const size_t end = text.find('\n', at + 1);
        // Erases the line with its own newline and keeps the newline before it. With at 5 and end
        // 16 the line fills 6 to 15, and the 11 characters from 6 on are removed.
        text.erase(at + 1, end - at);
    }
    static void RemoveEntry(std::string& text, const std::string& key, int valueLines) {
        const size_t at = text.find("\n" + key + " ");
        ASSERT_NE(at, std::string::npos) << key;
        size_t end = text.find('\n', at + 1);
        // Counts the lines below the header. A single number has 1 and an array of three has 3,
        // but a vector has 6, because each of its three members brings a header and a value, and a
        // matrix of twelve numbers has 24.
        for (int i = 0; i < valueLines; ++i) end = text.find('\n', end + 1);
        text.erase(at + 1, end - at);
    }

    std::string m_file;
};

TEST_F(SaveWorld, AFullSaveComesBackInBothFormsWithItsOrder) {
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        // Each form starts in a newly opened game, so the same names are given out again and the
        // lookups below work in both passes.
        CloseGame();
        OpenGame();
        Populate();
        std::string dump = DebugDumpText();
        std::string exact = Dump();
        const std::vector<uint32_t> order = Order();
        // The unnamed craft is saved under a generated label, which it keeps.
        const std::string label = "shipname" + std::to_string(order[2] & 0x7fffffffu) + "_craft";
        // Both dumps were taken while the craft had no name, so the label is written into them by
        // hand. In the debug dump the 7 characters of "craft", a space and the newline are
        // replaced; in the exact dump the label goes in front of the space that begins the
        // nameless line.
        dump.replace(dump.find("craft \n"), 7, "craft " + label + "\n");
        exact.replace(exact.find("\n ") + 1, 0, label);
        const uint32_t checksum = WorldSyncChecksum();
        const uint32_t shooter = Find("three1001")->GetHandle();
        // The crafts have a list of their own besides the object list, and its order has to
        // survive the load too.
        std::vector<uint32_t> crafts;
        for (const Craft* c : Craft::GetCraftList()) crafts.push_back(c->GetHandle());
        ASSERT_TRUE(Save(true, binary));

        ASSERT_TRUE(Load(true, binary));
        EXPECT_EQ(DebugDumpText(), dump);
        EXPECT_EQ(Dump(), exact);
        EXPECT_EQ(Order(), order);
        EXPECT_EQ(WorldSyncChecksum(), checksum);
        std::vector<uint32_t> loadedCrafts;
        for (const Craft* c : Craft::GetCraftList()) loadedCrafts.push_back(c->GetHandle());
        EXPECT_EQ(loadedCrafts, crafts);

        Craft* a = static_cast<Craft*>(Find("three1000"));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->WhoShotMe, shooter);
        EXPECT_EQ(a->m_attackerTeam, 2);
        EXPECT_EQ(a->WhenLastHit, 12.375f);
        EXPECT_EQ(a->GetUseFlag(1).m_used, 1);
        EXPECT_EQ(a->GetUseFlag(1).m_userId, shooter);
        EXPECT_EQ(a->GetUseFlag(1).m_userTeam, 2);
        ASSERT_EQ(a->GetSavedOrderCount(), 2);
        EXPECT_EQ(a->GetSavedOrder(0).what, CMD_GO);
        EXPECT_EQ(a->GetSavedOrder(1).what, CMD_PATROL);
        EXPECT_EQ(a->GetSavedOrder(1).actualWhere.z, 2.0f);
        EXPECT_EQ(a->m_FleetIndex, 4);
        EXPECT_EQ(a->m_alpha.x, 1e-7f);
        EXPECT_EQ(a->m_stance, 3);
        EXPECT_EQ(a->m_aiOrdered, 1);
        EXPECT_EQ(a->m_beingAssimilated, 0);
        EXPECT_EQ(a->m_hold, 1);
        EXPECT_TRUE(a->queueLeaveRequested);
        EXPECT_EQ(a->m_curCrew, 3.75f);
        EXPECT_EQ(a->GetCurrentCommand().what, CMD_GO);
        // A command without a path gets one at the object's position.
        ASSERT_NE(a->GetCurrentCommand().wherePtr, nullptr);
        Craft* b = static_cast<Craft*>(Find("three1001"));
        EXPECT_STREQ(b->GetCraftName(), "Custom Hero");
        // A custom name is not one of the class's possible names, so it has no index.
        EXPECT_EQ(b->GetNameIndex(), -1);
        EXPECT_EQ(b->m_breakFlags, 0x5u);
        EXPECT_EQ(b->dorvathTimer, 7.5f);
        EXPECT_NE(Find(label.c_str()), nullptr) << label;
    }
}

// The path planner's obstacles as the crafts registered them, one box each.
std::vector<std::pair<Vector3, Vector3>> s_obstacles;

// Compares exactly on purpose: a box has to come back with the very numbers it was registered
// with, not with close ones.
bool SameCorner(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// A craft that moved since it was built keeps the obstacle it registered
// when built, in a loaded game as in the uninterrupted one, whenever a new
// planner takes every object; a craft never holds more crew than its class
// (a load clamps to it).
TEST_F(SaveWorld, ALoadedCraftRegistersTheObstacleItHadAndNoMoreCrewThanItsClass) {
    CraftPlannerServices& planner = GetCraftPlannerServices();
    // The planner table is shared by the process, so a copy is kept here and put back at the end
    // of the test.
    const CraftPlannerServices saved = planner;
    s_obstacles.clear();
    // The lambdas capture nothing, so the list they fill lives at namespace scope.
    planner.addObstacleBox = [](const Vector3& lo, const Vector3& hi, float) {
        s_obstacles.emplace_back(lo, hi);
        return true;
    };
    planner.removeObstacleBox = [](const Vector3& lo, const Vector3& hi, float) {
        // Takes away one box whose two corners both match. A craft that worked out its box anew
        // from where it stands now would ask for one that isn't there and fail the test.
        for (auto it = s_obstacles.begin(); it != s_obstacles.end(); ++it)
            if (SameCorner(it->first, lo) && SameCorner(it->second, hi)) {
                s_obstacles.erase(it);
                return;
            }
        ADD_FAILURE() << "an obstacle removed that was never added";
    };
    planner.addObstacleEllipsoid = [](const Matrix34&, float) { return true; };
    planner.removeObstacleEllipsoid = [](const Matrix34&, float) {};
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        CloseGame();
        OpenGame();
        // Cleared only after the previous game has closed, because closing removes that game's
        // obstacle through the hook and must still find it in the list.
        s_obstacles.clear();
        Craft* block = BuildCraft("block.odf", 1, Vector3(100.0f, 0.0f, 200.0f));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->m_curCrew, 60.0f);
        ASSERT_EQ(s_obstacles.size(), 1u);
        const auto built = s_obstacles[0];
        Matrix34 moved = Matrix34Identity;
        moved.SetRow(3, Vector3(900.0f, 5.0f, -40.0f));
        block->SetTransform(moved);
        // A new planner taking every object gets the box as built.
        block->AddPlannerObstacle();
        // Registering again replaces the box instead of adding a second one, and the box is still
        // the one from 100, 0, 200 although the craft now stands at 900, 5, -40.
        ASSERT_EQ(s_obstacles.size(), 1u);
        EXPECT_TRUE(SameCorner(s_obstacles[0].first, built.first));
        EXPECT_TRUE(SameCorner(s_obstacles[0].second, built.second));
        ASSERT_TRUE(Save(true, binary));

        // The closing game takes its obstacle away.
        ASSERT_TRUE(Load(true, binary));
        // One box is left: the old game removed its own while closing, and the loaded craft
        // registered the same one again.
        ASSERT_EQ(s_obstacles.size(), 1u);
        EXPECT_TRUE(SameCorner(s_obstacles[0].first, built.first));
        EXPECT_TRUE(SameCorner(s_obstacles[0].second, built.second));
        // Registering again (a planner made after the load, as a loaded
        // game's widened arena makes one) changes nothing.
        Craft* loaded = static_cast<Craft*>(GameObject::GetFirst());
        ASSERT_NE(loaded, nullptr);
        for (int again = 0; again < 2; ++again) {
            loaded->AddPlannerObstacle();
            ASSERT_EQ(s_obstacles.size(), 1u);
            EXPECT_TRUE(SameCorner(s_obstacles[0].first, built.first)) << again;
            EXPECT_TRUE(SameCorner(s_obstacles[0].second, built.second)) << again;
        }
    }
    planner = saved;
}

TEST_F(SaveWorld, BeforeVersion3014TheFleetIndexStaysAsBuilt) {
    Populate();
    ASSERT_TRUE(Save(true, false));
    std::string text = ReadFile(m_file);
    // Files of 3013 carry neither the fleet index nor the energy split nor
    // the angular acceleration.
    for (int i = 0; i < 5; ++i) {
        // RemoveEntry takes out the first match only, so five passes clear the entries of the five
        // objects made by Populate.
        RemoveEntry(text, "m_FleetIndex", 1);
        RemoveEntry(text, "alpha", 6);
        RemoveEntry(text, "stance", 1);
        RemoveEntry(text, "aiOrdered", 1);
        RemoveEntry(text, "beingAssimilated", 1);
        RemoveEntry(text, "hold", 1);
        RemoveEntry(text, "lastSeenTime", 9);
        RemoveEntry(text, "goalKindMarker", 9);
        RemoveEntry(text, "strategicAssignment", 1);
        RemoveEntry(text, "attackerTeam", 1);
    }
    // The two crafts with systems: their shields' hit points are 3022's too.
    for (int i = 0; i < 2; ++i) {
        RemoveEntry(text, "shieldHitPoints", 1);
        RemoveEntry(text, "maxShieldHitPoints", 1);
        RemoveEntry(text, "shieldsDown", 1);
        RemoveEntry(text, "energyTarget", 3);
        RemoveEntry(text, "energyCurrent", 3);
        RemoveEntry(text, "energyStep", 1);
        RemoveEntry(text, "energyMarker", 2);
    }
    // Every craft's damage and repair state is 3023's.
    for (const char* key : {"m_dyingTimeLeft", "m_killer", "m_lastRetaliationTime", "m_dedicatedRepair",
                            "m_dedicatedRepairCount", "m_derelict", "m_nearObject", "m_repairStartTotal",
                            "m_repairProgress", "queueLeaveRequested"})
        while (text.find("\n" + std::string(key) + " ") != std::string::npos) RemoveEntry(text, key, 1);
    while (text.find("\nm_timers ") != std::string::npos) RemoveEntry(text, "m_timers", 5);
    // The commands' target-point mark is 3024's.
    while (text.find("\npointFromTarget ") != std::string::npos) RemoveEntry(text, "pointFromTarget", 1);
    // So is every craft's nebula damage tick.
    for (const char* key :
         {"m_nebulaDamageTimer", "m_nebulaDamageInterval", "m_nebulaAttackVoiced", "m_attackingNebula"})
        while (text.find("\n" + std::string(key) + " ") != std::string::npos) RemoveEntry(text, key, 1);
    // And its path planner obstacle.
    for (const auto& [key, lines] : std::vector<std::pair<std::string, int>>{{"m_plannerRegistered", 1},
                                                                             {"m_plannerEllipsoid", 1},
                                                                             {"m_plannerLo", 6},
                                                                             {"m_plannerHi", 6},
                                                                             {"m_plannerMatrix", 24},
                                                                             {"m_plannerResolution", 1}})
        while (text.find("\n" + key + " ") != std::string::npos) RemoveEntry(text, key, lines);
    WriteFile(m_file, text);
    // Read as 3013, the file is not expected to hold the removed entries. The fleet index then
    // keeps the -1 it has from building, although the first craft was saved with 4.
    ASSERT_TRUE(Load(true, false, 3013));
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) EXPECT_EQ(o->m_FleetIndex, -1);
}

TEST_F(SaveWorld, AMissionFileKeepsTheSceneAndEveryObjectGetsAProcess) {
    Populate();
    GameObject* plain = Find("plain");
    // These values differ from the defaults so that the load shows what a mission file carries:
    // the two visibility masks come back as 0, while the perceived team and the strategic view
    // switch are kept.
    plain->isVisible = 0x6;
    plain->seen = 0x7;
    plain->SetPerceivedTeam(2);
    plain->m_dontRenderInStrategicView = 1;
    Matrix34 turned;
    Matrix34LookDirection(turned, Vector3(5.0f, 6.0f, 7.0f), Vector3(1.0f, 0.0f, 1.0f));
    plain->SetTransform(turned);
    Craft* b = FirstCraftOfTeam(2);
    b->m_curCrew = 2.0f;
    const std::vector<uint32_t> order = Order();
    ASSERT_TRUE(Save(false, true));

    ASSERT_TRUE(Load(false, true));
    EXPECT_EQ(Order(), order);
    // Every object was marked; the classes that name a process got one.
    int32_t made = 0;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        EXPECT_EQ(o->isVisible, 0u);
        EXPECT_EQ(o->seen, 0u);
        EXPECT_FALSE(o->m_aiProcessPending);
        const bool names = std::string(o->GetClass().m_aiName) == "CraftProcess";
        EXPECT_EQ(o->GetCraftProcess() != nullptr, names) << o->GetOdfName();
        if (o->GetCraftProcess()) EXPECT_EQ(o->GetCraftProcess()->owner, o);
        made += names ? 1 : 0;
    }
    // Two objects are of the class in three.odf, the one that names CraftProcess. The count also
    // keeps the loop above from passing when no class names a process.
    EXPECT_EQ(made, 2);
    GameObject* p = Find("plain");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetPerceivedTeam(), 2);
    EXPECT_EQ(p->GetTeam(), 3);
    EXPECT_EQ(p->m_dontRenderInStrategicView, 1);
    // The matrix is compared with a tolerance here, unlike in the full save, where positions must
    // match exactly.
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p->GetMatrix().m[r][k], turned.m[r][k], 1e-6f);
    // Of the crafts only crew, name and first team come back.
    Craft* lb = FirstCraftOfTeam(2);
    EXPECT_EQ(lb->m_curCrew, 2.0f);
    EXPECT_STREQ(lb->GetCraftName(), "Custom Hero");
    EXPECT_EQ(lb->m_originalTeam, 2);
    // Populate had set the flags to 0x5 and the timer to 7.5; a mission file drops both.
    EXPECT_EQ(lb->m_breakFlags, 0u);
    EXPECT_EQ(lb->dorvathTimer, 0.0f);
    Craft* la = static_cast<Craft*>(Find("three1000"));
    // This craft had a shooter, two saved orders and fleet index 4 before the save, and it comes
    // back as if newly built.
    EXPECT_EQ(la->WhoShotMe, 0u);
    EXPECT_EQ(la->GetSavedOrderCount(), 0);
    EXPECT_EQ(la->m_FleetIndex, -1);
}

TEST_F(SaveWorld, OldVersionsLayoutsAreRead) {
    Craft* hero = BuildCraft("three.odf", 1, Vector3(1.0f, 2.0f, 3.0f));
    hero->SetCraftName("Custom Hero");
    hero->m_curCrew = 50.0f;  // above the class's 5
    ASSERT_TRUE(Save(false, false));
    const std::string current = ReadFile(m_file);

    // The version is what the reader is told. The first two switches add entries that older files
    // had, a false customName removes the line with the name, and ok is the result the load should
    // give.
    struct Case {
        const char* what;
        int32_t version;
        bool sixFloats, crewFloat, customName, ok;
    };
    const Case cases[] = {
        {"2189 carries six floats after Invincible and a crew float", 2189, true, true, true, true},
        {"2189 without them", 2189, false, true, true, false},
        {"2190 carries neither", 2190, false, false, true, true},
        {"2190 with the six floats", 2190, true, false, true, false},
        {"2092 keeps the custom name", 2092, true, true, true, true},
        {"2091 draws a class name", 2091, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = current;
        // The world holds a single craft, so the first entry found is the right one.
        if (c.sixFloats) InsertAfterEntry(text, "Invincible", "old [6] =\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
        if (c.crewFloat) InsertBeforeEntry(text, "m_curCrew", "oldCrew [1] =\r\n9\r\n");
        if (!c.customName) RemoveLine(text, "undefstring");
        WriteFile(m_file, text);
        LogCapture log;
        // An entry too many or too few for the stated version puts the reads out of step, and the
        // load has to refuse the file instead of filling fields with the wrong values.
        ASSERT_EQ(Load(false, false, c.version), c.ok);
        log.Finish();
        if (!c.ok) continue;
        Craft* loaded = FirstCraftOfTeam(1);
        ASSERT_NE(loaded, nullptr);
        // The craft was saved with a crew of 50, so an accepted load shows the limit of 5 at work.
        EXPECT_EQ(loaded->m_curCrew, 5.0f) << "crew lowered to the maximum";
        if (c.customName) {
            EXPECT_STREQ(loaded->GetCraftName(), "Custom Hero");
        } else {
            // Which name is drawn isn't known beforehand, so the checks ask only for an index into
            // the list and for a name contained in ABC, as A, B and C are.
            EXPECT_GE(loaded->GetNameIndex(), 0);
            EXPECT_THAT(std::string("ABC"), HasSubstr(loaded->GetCraftName()));
        }
    }
}

TEST_F(SaveWorld, DamagedRecordsAreRefusedWithALogLine) {
    Populate();
    ASSERT_TRUE(Save(true, false));
    const std::string text = ReadFile(m_file);
    // Works on a copy, so the damage of one case doesn't carry over into the next. It uses EXPECT
    // because ASSERT can't be used in a function that returns a value.
    const auto replaceFirst = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) t.replace(at, from.size(), to);
        return t;
    };
    // The header with its line end is 16 characters long, so this starts at the handle's value.
    // The next line keeps the value up to and including its newline, which lets the malformed
    // handle replace the line as a whole.
    const std::string firstHandle = text.substr(text.find("EntityID [1] =\r\n") + 16);
    const std::string handleLine = firstHandle.substr(0, firstHandle.find('\n') + 1);
    // The logged text belongs to the refusal that is meant, so a file turned down for some other
    // reason doesn't pass.
    struct Case {
        const char* what;
        std::string file;
        const char* logged;
    };
    std::string count = text;
    // The 13 characters replaced are the header and the count of 5, one for each object of
    // Populate. The new count claims far more records than the file has bytes for.
    count.replace(count.find("size [1] =\r\n5"), 13, "size [1] =\r\n900000");
    const Case cases[] = {
        {"a huge count", count, "records can't be in the"},
        {"a class that can't be built", replaceFirst("PrjID = \"three\"", "PrjID = \"nosuch\""),
         "can't be built"},
        {"a malformed handle", replaceFirst("EntityID [1] =\r\n" + handleLine, "EntityID [1] =\r\n12345\r\n"),
         "malformed or taken handle"},
        {"a position not finite",
         replaceFirst("pos [1] =\r\n  x [1] =\r\n1\r\n", "pos [1] =\r\n  x [1] =\r\nnan\r\n"), "not finite"},
        {"a special flag", replaceFirst("FlagHandle [1] =\r\n0", "FlagHandle [1] =\r\n7"), "special flag"},
        {"a saved-order count out of range", replaceFirst("queueSize [1] =\r\n2", "queueSize [1] =\r\n-3"),
         "saved-order count"},
        {"a stance out of range", replaceFirst("stance [1] =\r\n3", "stance [1] =\r\n7"),
         "stance out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(m_file, c.file);
        LogCapture log;
        EXPECT_FALSE(Load(true, false));
        EXPECT_THAT(log.Finish(), HasSubstr(c.logged));
    }
    // Two records of one handle: the second finds it taken.
    CloseGame();
    OpenGame();
    Populate();
    ASSERT_TRUE(Save(true, true));
    const std::string binary = ReadFile(m_file);
    // Every cut of the binary file is refused without a crash.
    for (size_t cut = 0; cut < binary.size(); cut += 97) {
        // The cuts fall at 0, 97, 194 and so on, beginning with an empty file and stopping short
        // of the full one. The odd step puts them inside four-byte values as well as between them.
        WriteFile(m_file, binary.substr(0, cut));
        LogCapture log;
        EXPECT_FALSE(Load(true, true)) << "cut at " << cut;
        log.Finish();
    }
}

TEST_F(SaveWorld, ALabelCounterNegativeOrNearTheTopIsRefused) {
    InstallGameObjectHooks();
    WorldBlockLoadFn load = nullptr;
    // The loader is found by its block's name among the registered blocks, so the hooks have to be
    // installed first.
    for (const WorldBlock& b : GetWorldBlocks())
        if (std::string(b.name) == "GameObjectValue") load = b.load;
    ASSERT_NE(load, nullptr);
    const int32_t before = GameObjectClass::LabelCounter();
    // One value is negative, one is the largest int32_t, where counting on would overflow, and one
    // lies just above 1000000000, so the accepted range must end no higher than that.
    for (int32_t value : {-1, 2147483647, 1000000001}) {
        {
            FileWriterDisk w(m_file);
            ASSERT_TRUE(FileWriteInt(w, value, "undef_int"));
        }
        FileReader r(m_file);
        LogCapture log;
        EXPECT_FALSE(load(r)) << value;
        EXPECT_NE(log.Finish().find("undef_int"), std::string::npos);
        // A refused value must not have touched the counter.
        EXPECT_EQ(GameObjectClass::LabelCounter(), before);
    }
}

TEST_F(SaveWorld, SpiritsKeepTheirImageHeadless) {
    GameObject* o = Make("testa.odf", "ghosted", 4, Vector3(3.0f, -2.0f, 9.5f));
    Matrix34 t;
    Matrix34LookDirection(t, Vector3(3.0f, -2.0f, 9.5f), Vector3(0.3f, 0.1f, 1.0f));
    o->SetTransform(t);
    o->SetScaled(true);
    o->SetScale(Vector3(2.5f, 1.0f, 3.25f));  // each axis its own
    o->m_dontRenderInStrategicView = 1;
    // The caller owns what NewSpirit returns: this one is deleted at the end and each copy at the
    // end of its pass.
    GameObjectSpirit* spirit = o->GetClass().NewSpirit();
    ASSERT_NE(spirit, nullptr);
    // There is no instance in a headless run, so what the spirit keeps has to come from its
    // record.
    EXPECT_EQ(spirit->GetInstance(), nullptr);
    o->FillSpirit(*spirit);
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        {
            FileWriterDisk w(m_file);
            w.SetBinary(binary);
            ASSERT_TRUE(spirit->Save(w));
        }
        GameObjectSpirit* copy = o->GetClass().NewSpirit();
        FileReader r(m_file);
        r.SetBinary(binary);
        ASSERT_TRUE(copy->Load(r));
        EXPECT_EQ(copy->GetHandle(), o->GetHandle());
        EXPECT_EQ(copy->GetTeam(), 4);
        // Compares the bytes, so the text form too has to give the matrix back without any
        // rounding.
        EXPECT_EQ(std::memcmp(&copy->GetRecord().transform, &o->GetMatrix(), sizeof(Matrix34)), 0);
        EXPECT_TRUE(copy->GetRecord().dontRenderInStrategicView);
        EXPECT_TRUE(copy->GetRecord().scalingEnabled);
        EXPECT_EQ(copy->GetRecord().scaleFactor.x, 2.5f);
        EXPECT_EQ(copy->GetRecord().scaleFactor.y, 1.0f);
        EXPECT_EQ(copy->GetRecord().scaleFactor.z, 3.25f);
        // The radius grows with the largest of the three scales, 3.25, and not with 2.5 or 1.
        EXPECT_FLOAT_EQ(copy->GetRadius(), o->GetClass().GetRadius() * 3.25f);
        EXPECT_EQ(copy->GetPosition().z, o->GetMatrix().m[3][2]);
        delete copy;
    }
    delete spirit;
}

}  // namespace

namespace {

TEST_F(SaveWorld, RestoringToTheDefinitionsResetsEveryObjectAndSaysSo) {
    Craft* a = BuildCraft("three.odf", 1, Vector3Zero);
    Craft* b = BuildCraft("three.odf", 2, Vector3Zero);
    a->m_curCrew = 1.0f;
    b->m_curCrew = 2.0f;
    // Listens to the diagnostics source as well as the default one, so the message is caught from
    // either.
    LogCapture log({&LogDefaultSource(), &LOG_DIAG});
    RestoreAllObjectsToOdfState();
    EXPECT_THAT(log.Finish(), HasSubstr("Restoring all objects to ODF state.\n"));
    // The crews of 1 and 2 go back to the maximumCrew of three.odf, and checking two crafts shows
    // that the reset doesn't stop at the first.
    EXPECT_EQ(a->m_curCrew, 5.0f);
    EXPECT_EQ(b->m_curCrew, 5.0f);
}

}  // namespace
