// Hull decal lists and ghosts headless: what is saved, how lists chain and
// go with their craft, which objects leave ghosts and when they go.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "net/GameSetup.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/ObjectFixture.h"
#include "object/Spirit.h"
#include "object/WorldEffectHooks.h"
#include "rules/Team.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/UserProfile.h"
#include "services/WorldSave.h"
#include "support/LogCapture.h"
#include "world/DecalManager.h"
#include "world/Ghost.h"
#include "world/WorldWiring.h"

namespace {

// Bit 1, so team 1 is the viewer. SetUp hands this mask out as the local team's, and Sight writes
// it into the visibility fields. Build puts its objects on team 2 by default, so they belong to
// another team than the one looking.
constexpr uint32_t kLocal = 1u << 1;  // the local team's bit

// Stands in for the terrain's nebula sets.
class NebulaSetObject : public TestObject {
public:
    using TestObject::TestObject;
    // The flag is the one thing that sets this object apart from a plain TestObject, so whatever
    // the ghost code does differently with it comes from the flag.
    bool IsNebulaSet() const override { return true; }
};
class NebulaSetClass : public TestObjectClass {
public:
    // The label is the same text as classLabel in cloud.odf, which is how Build("cloud.odf")
    // arrives at this class. Both constructors set it, so a derived class record carries it as
    // well.
    NebulaSetClass() { label = "testnebulaset"; }
    NebulaSetClass(const GameObjectClass& base, ParameterDB& file) : TestObjectClass(base, file) {
        label = "testnebulaset";
    }
    // Has to return this type: NewObject is overridden here, and a class record of another type
    // would not make NebulaSetObjects.
    ObjectClass* DeriveFromOdf(ParameterDB& file) override { return new NebulaSetClass(*this, file); }
    GameObject* NewObject(bool outside) override { return NewPooledObject<NebulaSetObject>(*this, outside); }
};

// Fixture for hull decals and ghosts with no drawing engine. SetUp puts the world's hooks and a
// local session in place. A test then builds objects, sets their visibility bits by hand with
// Sight and runs single ghost cycles with Step, or fills the decal manager directly with AddList.
// Save and Load pass a feature's own save function a real file under the test's tree, in text or
// binary, and Text reads the raw bytes back for comparison.
class DecalGhostWorld : public ObjectWorld {
protected:
    // The cruiser and the base differ only in is_starbase, so a difference in their ghosts comes
    // from that setting. The decal file gives two names, which makes 0 and 1 the valid name
    // indices; a test below uses 5 as one outside them.
    std::vector<std::pair<std::string, std::string>> ExtraFiles() override {
        return {
            {"odf/ships/cruiser.odf", "classLabel = \"craft\"\nhasHull = 1\nhullLevel = 100\n"},
            {"odf/ships/base.odf", "classLabel = \"craft\"\nis_starbase = 1\nhasHull = 1\nhullLevel = 100\n"},
            {"odf/other/decal.odf", "decalNames = \"burn\" \"scorch\"\n"},
            {"odf/ships/cloud.odf", "classLabel = \"testnebulaset\"\n"},
        };
    }
    void SetUp() override {
        ObjectWorld::SetUp();
        // Copied before InstallWorldHooks changes the globals, so that TearDown can put the
        // earlier values back.
        m_hooks = GetWorldEffectHooks();
        m_teamServices = GetTeamServices();
        InstallWorldHooks();
        GetGameObjectServices().localTeamMask = [] { return kLocal; };
        m_transport.CreateGameSetup(true, 0, 0);
        Transport::SetSessionTransport(&m_transport);
        GetDecalManager().ReadNames();
        m_cameraKind = g_cameraKind;
        // Ghosts are not made under the cut-scene camera, so each test starts from the tactical
        // one. The old value is kept because the camera kind is a global.
        g_cameraKind = CAMERA_KIND_TACTICAL;
    }
    // The features close while the object world is still up. The session pointer is cleared
    // because it points at a member of this fixture, which dies with it. The hooks and team
    // services are put back last, so objects that go in ObjectWorld::TearDown still find the ones
    // they were built under.
    void TearDown() override {
        g_cameraKind = m_cameraKind;
        GetDecalManager().GameClose();
        GetDecalManager().SystemClose();
        GetGhostFeature().GameClose();
        Transport::SetSessionTransport(nullptr);
        ObjectWorld::TearDown();
        GetWorldEffectHooks() = m_hooks;
        GetTeamServices() = m_teamServices;
    }
    // Row 3 of the matrix is the position. An unknown class file records a failure and gives
    // nullptr instead of crashing, so callers check the result before they use it.
    GameObject* Build(const char* file, int32_t team = 2, const Vector3& at = Vector3Zero) {
        GameObjectClass* c = GameObjectClass::BuildRuntimeClassByName(file);
        EXPECT_NE(c, nullptr) << file;
        Matrix34 t = Matrix34Identity;
        t.SetRow(3, at);
        return c ? c->BuildObject(t, team, 0, nullptr, false, 0, 0.0f, 2, -1) : nullptr;
    }
    std::string Path(bool binary) { return (m_tree.Root() / (binary ? "s.bin" : "s.txt")).string(); }
    // fn is anything that takes the writer and returns bool: a feature's static save function or a
    // lambda. The writer goes out of scope on return, so the file is closed before a caller reads
    // it with Text.
    template <typename Fn>
    bool Save(const std::string& path, bool binary, Fn fn) {
        FileWriterDisk w(path);
        w.SetSavedGame(true);
        w.SetBinary(binary);
        return fn(w);
    }
    // Mirror of Save. The binary flag has to match the one the file was written with, and the
    // version is set by hand to the current one so that the loaders expect the newest layout.
    template <typename Fn>
    bool Load(const std::string& path, bool binary, Fn fn) {
        FileReader r(path);
        r.SetSavedGame(true);
        r.SetBinary(binary);
        r.SetVersion(kSaveCurrentVersion);
        return fn(r);
    }
    // Opened in binary mode so that line ends stay as written. Comparisons are then byte for byte,
    // and offsets into the string are offsets into the file.
    static std::string Text(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Overwrites both masks whole, so other teams' bits are lost. (true, false) is an object
    // dropping from sight, (false, true) one coming back, and equal values mean no change.
    static void Sight(GameObject& o, bool before, bool now) {
        o.wasVisible = before ? kLocal : 0;
        o.isVisible = now ? kLocal : 0;
    }
    static size_t Ghosts() { return GetGhostFeature().GetGhosts().size(); }
    // A set, so the order of the ghosts doesn't matter. It would also hide two ghosts of one
    // object, which is why the tests check the count from Ghosts as well.
    static std::set<EntityHandle> Handles() {
        std::set<EntityHandle> out;
        for (const GameObjectSpirit* g : GetGhostFeature().GetGhosts()) out.insert(g->GetHandle());
        return out;
    }
    // Relies on a ghost carrying the handle of the object it was made from. Gives nullptr when the
    // object has no ghost.
    static const GameObjectSpirit* GhostOf(const GameObject& o) {
        for (const GameObjectSpirit* g : GetGhostFeature().GetGhosts())
            if (g->GetHandle() == o.GetHandle()) return g;
        return nullptr;
    }
    static void Step() { GetGhostFeature().Simulate(0.1f); }

    NebulaSetClass m_nebulaPrototype;
    TransportLocal m_transport;
    WorldEffectHooks m_hooks;
    TeamServices m_teamServices;
    int32_t m_cameraKind = 0;
};

// The time doubles as the z position, so a record can be recognised by either field after a load.
// The size is not set here: loaded records are expected to have kLoadedDecalSize.
DecalManager::DecalRecord Record(float time, int32_t name) {
    DecalManager::DecalRecord d;
    d.creationTime = time;
    d.direction = Vector3(0, 0, -1);
    d.position = Vector3(1, 2, time);
    d.nameIndex = name;
    return d;
}

TEST_F(DecalGhostWorld, NoListsSaveOnlyAZeroCount) {
    // The order matters as well as the content, since records refer to a name by its index.
    EXPECT_EQ(GetDecalManager().Names(), (std::vector<std::string>{"burn", "scorch"}));
    const std::string path = Path(false);
    ASSERT_TRUE(Save(path, false, &DecalManager::SaveDecals));
    const std::string text = Text(path);
    EXPECT_NE(text.find("numberDecalLists"), std::string::npos);
    // The craft handle is written once per list, so its absence shows that nothing follows the
    // zero count.
    EXPECT_EQ(text.find("decalCraftHandle"), std::string::npos);
    ASSERT_TRUE(Load(path, false, &DecalManager::LoadDecals));
    EXPECT_EQ(GetDecalManager().ListCount(), 0);
}

TEST_F(DecalGhostWorld, HandlesSharingTheirLowBitsChainInOrderThroughASave) {
    DecalManager& m = GetDecalManager();
    // a ends in 0x41 and b in 0x81: both leave 1 in their low six bits, so they share bucket 1. c
    // leaves 2 and goes elsewhere. c is added between the two, so the order a, b has to come from
    // the chain itself.
    const EntityHandle a = 0x80010041u, b = 0x80020081u, c = 0x80000002u;
    m.AddList(a).records = {Record(1.0f, 0), Record(2.0f, 1)};
    m.AddList(c).records = {Record(3.0f, 1)};
    m.AddList(b).records = {Record(4.0f, 0)};
    // The lists are not rebuilt between the passes: the binary pass saves what the text pass
    // loaded, so a loss in the first would show up in the second too.
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        const std::string path = Path(binary);
        ASSERT_TRUE(Save(path, binary, &DecalManager::SaveDecals));
        const std::string before = Text(path);
        // Emptied first, so that the lists found afterwards can only have come from the file.
        m.GameClose();
        ASSERT_EQ(m.ListCount(), 0);
        ASSERT_TRUE(Load(path, binary, &DecalManager::LoadDecals));
        EXPECT_EQ(m.ListCount(), 3);
        const std::vector<DecalManager::DecalList>& bucket = m.Bucket(1);
        ASSERT_EQ(bucket.size(), 2u);
        EXPECT_EQ(bucket[0].craft, a);
        EXPECT_EQ(bucket[1].craft, b);
        ASSERT_EQ(bucket[0].records.size(), 2u);
        EXPECT_EQ(bucket[0].records[1].creationTime, 2.0f);
        EXPECT_EQ(bucket[0].records[1].nameIndex, 1);
        EXPECT_EQ(bucket[0].records[1].position.z, 2.0f);
        EXPECT_EQ(bucket[0].records[1].size, DecalManager::kLoadedDecalSize);
        // Saving again and comparing bytes covers the fields and the list order that are not
        // checked one by one above.
        ASSERT_TRUE(Save(path, binary, &DecalManager::SaveDecals));
        EXPECT_EQ(Text(path), before);
    }
}

TEST_F(DecalGhostWorld, BadCountsAndCutFilesAreRefused) {
    DecalManager& m = GetDecalManager();
    m.AddList(0x80000005u).records = {Record(1.0f, 0), Record(2.0f, 0)};
    const std::string path = Path(true);
    ASSERT_TRUE(Save(path, true, &DecalManager::SaveDecals));
    const std::string whole = Text(path);
    // Writes bare integers with the same writer the saves use and returns the resulting bytes. It
    // reuses the path of the good save, whose bytes are already held in whole. The values read as
    // list count, craft handle, decal count: {1, 5, 1000} is one list for handle 5 that claims
    // 1000 decals with no bytes behind them.
    auto ints = [&](std::vector<int32_t> values) {
        EXPECT_TRUE(Save(path, true, [&](FileWriter& w) {
            for (int32_t v : values)
                if (!FileWriteInt(w, v, "n")) return false;
            return true;
        }));
        return Text(path);
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* logged;
    } cases[] = {
        {"cut in a record", whole.substr(0, whole.size() - 6), ""},
        {"list count past the file", ints({0x7fffffff, 5, 0}), "lists can't fit"},
        {"negative decal count", ints({1, 5, -1}), "decals of list 0 can't fit"},
        {"decal count past the file", ints({1, 5, 1000}), "decals of list 0 can't fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m.GameClose();
        // The temporary stream closes at the end of the statement, so the file is complete before
        // Load opens it.
        std::ofstream(path, std::ios::binary) << c.bytes;
        LogCapture log;
        EXPECT_FALSE(Load(path, true, &DecalManager::LoadDecals));
        // An empty text is found at position 0 in any log, so for the cut record only the refusal
        // counts.
        EXPECT_NE(log.Finish().find(c.logged), std::string::npos);
    }
}

TEST_F(DecalGhostWorld, AnUnresolvedListStaysUnappliedAndAListGoesWithItsCraft) {
    DecalManager& m = GetDecalManager();
    m.AddList(0x80000007u).records = {Record(1.0f, 0)};
    // The handle belongs to no object here. The list is kept, and -1 shows that its decal was
    // never put on a hull.
    m.GameOpenPostLoad();
    ASSERT_EQ(m.ListCount(), 1);
    EXPECT_EQ(m.Bucket(7)[0].records[0].decalHandle, -1);

    GameObject* craft = Build("cruiser.odf");
    ASSERT_NE(craft, nullptr);
    // Name index 5 against the two names of decal.odf.
    m.AddList(craft->GetHandle()).records = {Record(1.0f, 5)};
    {
        // Headless there is no hull to cut; a name outside the list is
        // named in the log before that.
        LogCapture log;
        m.GameOpenPostLoad();
        EXPECT_NE(log.Finish().find("outside the 2 names"), std::string::npos);
    }
    ASSERT_EQ(m.ListCount(), 2);
    craft->Remove();
    // The list must be gone once the craft is deleted, and only that one: the unresolved list in
    // bucket 7 stays. The craft pointer is dead after this line.
    GameObject::DeleteAllObjects();
    EXPECT_EQ(m.ListCount(), 1);
    EXPECT_EQ(m.Bucket(7).size(), 1u);
    // Removing a craft without a list changes nothing.
    GameObject* other = Build("cruiser.odf");
    m.RemoveCraftDecals(*static_cast<Craft*>(other));
    EXPECT_EQ(m.ListCount(), 1);
}

TEST(DecalBox, TheBoxIsASquareOfTheSizeAcrossTheDirectionForEveryDirection) {
    // All of unit length, e.g. 0.48² + 0.6² + 0.64² = 1. Both ways along each axis are included
    // because a cross product with a fixed helper axis vanishes when the direction lies along it;
    // the slanted ones mix the components.
    const Vector3 directions[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0},        {0, -1, 0},
                                  {0, 0, 1}, {0, 0, -1}, {0.6f, -0.8f, 0}, {-0.48f, 0.6f, -0.64f}};
    for (const Vector3& d : directions) {
        SCOPED_TRACE(testing::Message() << d.x << " " << d.y << " " << d.z);
        DecalManager::DecalRecord r;
        r.direction = d;
        r.position = Vector3(3, -2, 7);
        r.size = 4.0f;
        // Four sides around the direction. No plane lies across it, so the depth is not part of
        // this check.
        Plane p[4];
        DecalManager::BoxPlanes(r, p);
        for (int i = 0; i < 4; ++i) {
            const Vector3 n(p[i].a, p[i].b, p[i].c);
            // A unit normal makes the plane equation give a true distance, which the check of the
            // centre needs.
            EXPECT_NEAR(n.Length(), 1.0, 1e-5);
            EXPECT_NEAR(double(n.x) * d.x + double(n.y) * d.y + double(n.z) * d.z, 0.0, 1e-5);
            // The centre lies half the size inside each side.
            const double at =
                double(n.x) * r.position.x + double(n.y) * r.position.y + double(n.z) * r.position.z + p[i].d;
            // 4 / 2 = 2. The sign counts too: a positive value means the normals point into the
            // box.
            EXPECT_NEAR(at, 2.0, 1e-4);
        }
        // Opposite sides face each other, neighbours are square.
        EXPECT_NEAR(double(p[0].a) + p[2].a + p[0].b + p[2].b + p[0].c + p[2].c, 0.0, 1e-6);
        // Sides 0 and 2 are the opposite pair and 1 is next to 0, so the order of the planes in
        // the array is fixed here as well.
        EXPECT_NEAR(double(p[0].a) * p[1].a + double(p[0].b) * p[1].b + double(p[0].c) * p[1].c, 0.0, 1e-5);
    }
}

TEST_F(DecalGhostWorld, AStarbaseLeavesAGhostTheCycleItDropsFromSight) {
    GameObject* base = Build("base.odf");
    GameObject* ship = Build("cruiser.odf");
    GameObject* rock = Make("testa.odf", "rock", 2);
    GameObject* cloud = Build("cloud.odf");
    ASSERT_TRUE(base && ship && rock && cloud);
    // Makes sure the cloud really reports the flag; without that, the lack of a ghost below would
    // prove nothing about nebula sets.
    ASSERT_TRUE(cloud->IsNebulaSet());
    Sight(*base, true, true);
    Sight(*ship, true, true);
    Sight(*rock, false, false);
    // Neither staying in sight nor staying out of it is a change, so nothing is left behind.
    Step();
    EXPECT_EQ(Ghosts(), 0u);
    // All four drop out of sight: the starbase and the structure leave one
    // each, the plain craft and the nebula set none.
    Sight(*base, true, false);
    Sight(*ship, true, false);
    Sight(*rock, true, false);
    Sight(*cloud, true, false);
    Step();
    ASSERT_EQ(Ghosts(), 2u);
    EXPECT_EQ(Handles(), (std::set<EntityHandle>{base->GetHandle(), rock->GetHandle()}));
    // Still unseen: no second ghost of either.
    Sight(*base, false, false);
    Sight(*rock, false, false);
    // The ship's and the cloud's bits were not touched and still read as dropping out of sight, so
    // this step also shows a second time that they leave none.
    Step();
    EXPECT_EQ(Ghosts(), 2u);
    // Seen again: its ghost goes in that cycle.
    Sight(*base, false, true);
    Step();
    ASSERT_EQ(Ghosts(), 1u);
    EXPECT_EQ(GetGhostFeature().GetGhosts().front()->GetHandle(), rock->GetHandle());
}

TEST_F(DecalGhostWorld, NoGhostsWithTheFlagOffOrInACutscene) {
    GameObject* base = Build("base.odf");
    ASSERT_NE(base, nullptr);
    g_cameraKind = CAMERA_KIND_CUTSCENE;
    Sight(*base, true, false);
    Step();
    EXPECT_EQ(Ghosts(), 0u);
    g_cameraKind = CAMERA_KIND_TACTICAL;
    // The bits are still those set before the cut-scene step, so the camera kind is the only thing
    // that changed between no ghost and one.
    Step();
    ASSERT_EQ(Ghosts(), 1u);
    // Saved, then loaded into a game whose set-up has ghosts off: gone in
    // the first cycle, and none made.
    const std::string path = Path(false);
    ASSERT_TRUE(Save(path, false, &Ghost::SaveGhosts));
    GetGhostFeature().GameClose();
    ASSERT_TRUE(Load(path, false, &Ghost::LoadGhosts));
    // Loading does not look at the setting: the ghost comes back and is dropped only by the next
    // step.
    ASSERT_EQ(Ghosts(), 1u);
    m_transport.GetGameSetup()->SetGhostDisplay(false);
    Sight(*base, true, false);
    Step();
    EXPECT_EQ(Ghosts(), 0u);
    // No set-up at all: none either.
    m_transport.GetGameSetup()->SetGhostDisplay(true);
    // The flag is back on and the base's bits still say it just dropped from sight, so the missing
    // session is the one reason left for no ghost.
    Transport::SetSessionTransport(nullptr);
    Step();
    EXPECT_EQ(Ghosts(), 0u);
}

TEST_F(DecalGhostWorld, GhostsRoundTripAndBadOnesFailTheLoad) {
    GameObject* base = Build("base.odf", 3, Vector3(10, 20, 30));
    GameObject* rock = Make("testa.odf", "rock", 4, Vector3(-5, 0, 7));
    ASSERT_TRUE(base && rock);
    Sight(*base, true, false);
    Sight(*rock, true, false);
    Step();
    ASSERT_EQ(Ghosts(), 2u);
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        const std::string path = Path(binary);
        ASSERT_TRUE(Save(path, binary, &Ghost::SaveGhosts));
        const std::string before = Text(path);
        // No Step runs in this loop, so after the close any ghosts can only come from the file,
        // although the objects' bits would still give new ones.
        GetGhostFeature().GameClose();
        ASSERT_TRUE(Load(path, binary, &Ghost::LoadGhosts));
        ASSERT_EQ(Ghosts(), 2u);
        // Looked up by the live object's handle, so this also checks that the handle survives the
        // save.
        const GameObjectSpirit* second = GhostOf(*rock);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->GetTeam(), 4);
        EXPECT_EQ(second->GetPosition().z, 7.0f);
        EXPECT_STREQ(second->GetClass().GetOdfId().GetName(), "testa.odf");
        ASSERT_TRUE(Save(path, binary, &Ghost::SaveGhosts));
        EXPECT_EQ(Text(path), before);
    }
    // An unknown class or a count past the file's end fails the load.
    const std::string path = Path(false);
    ASSERT_TRUE(Save(path, false, &Ghost::SaveGhosts));
    std::string text = Text(path);
    // The class name is overwritten in place: "nosuc" has the five letters of "testa", so the rest
    // of the file keeps its length and only the name lookup can fail. The count case keeps the
    // text up to NumGhosts and then claims 100000 ghosts with nothing after it.
    const size_t at = text.find("testa");
    ASSERT_NE(at, std::string::npos);
    struct Case {
        const char* what;
        std::string bytes;
        const char* logged;
    } cases[] = {
        {"unknown class", text.substr(0, at) + "nosuc" + text.substr(at + 5), "can't be found"},
        {"cut short", text.substr(0, text.size() - 20), ""},
        {"count past the file", text.substr(0, text.find("NumGhosts")) + "NumGhosts [1] =\r\n100000\r\n",
         "can't fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GetGhostFeature().GameClose();
        std::ofstream(path, std::ios::binary) << c.bytes;
        LogCapture log;
        EXPECT_FALSE(Load(path, false, &Ghost::LoadGhosts));
        EXPECT_NE(log.Finish().find(c.logged), std::string::npos);
    }
}

TEST_F(DecalGhostWorld, AnEndedGrantLeavesGhostsOfWhatOnlyItShowed) {
    GameObject* seenByBoth = Make("testa.odf", "a", 2);
    GameObject* onlyGranted = Make("testa.odf", "b", 2);
    GameObject* ship = Build("cruiser.odf");
    ASSERT_TRUE(seenByBoth && onlyGranted && ship);
    // Team 1 views team 3's sight; team 3 alone sees b and the ship.
    seenByBoth->isVisible = (1u << 1) | (1u << 3);
    onlyGranted->isVisible = 1u << 3;
    ship->isVisible = 1u << 3;
    AddViewGrant(1, 3);
    // No Step follows: ending the grant makes the ghosts by itself. Object a has bits 1 and 3
    // (mask 10) and stays in team 1's own sight. b and the ship have only bit 3 (mask 8) and are
    // lost to it, but a plain craft leaves no ghost, so b's is the only one.
    RemoveViewGrant(1, 3);
    ASSERT_EQ(Ghosts(), 1u);
    EXPECT_EQ(GetGhostFeature().GetGhosts().front()->GetHandle(), onlyGranted->GetHandle());
}

}  // namespace

namespace {

// The registry's features in the order of its table (greater class names
// first, the handle table last when a game closes), as far as they exist.
std::vector<std::string> InTableOrder(const std::vector<const char*>& table) {
    // Filters the table by what is registered, keeping the table's order. ListedOf does the
    // reverse and keeps the registry's order. Both then hold the same names, so comparing them
    // tests the order alone. A registered feature missing from the table is passed over by both.
    std::vector<std::string> present;
    for (int32_t i = 0; i < GameFeatureCount(); ++i) present.push_back(GameFeatureAt(i)->GetFeatureName());
    std::vector<std::string> out;
    for (const char* name : table)
        if (std::find(present.begin(), present.end(), name) != present.end()) out.push_back(name);
    return out;
}
std::vector<std::string> ListedOf(const std::vector<const char*>& table) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < GameFeatureCount(); ++i) {
        const std::string name = GameFeatureAt(i)->GetFeatureName();
        for (const char* t : table)
            if (name == t) out.push_back(name);
    }
    return out;
}

TEST_F(DecalGhostWorld, TheFeaturePassesRunInTheRegistrysOrder) {
    const std::vector<const char*> run = {"WorkerBee",          "TacticalCamera",   "ShieldEffect",
                                          "PlaceholderFeature", "ParabolicCamera",  "NodeParticleEffect",
                                          "MapCamera",          "JukeBox",          "Ghost",
                                          "GameObjectFeature",  "ExplosionFeature", "EntityPointerManager",
                                          "DroneColony",        "DecalManager",     "DebugOutput",
                                          "CraftFeature",       "BuildingEffect"};
    // After the post-load pass: the run order of Simulate and Render.
    const std::vector<std::string> listed = ListedOf(run);
    // Names that are not registered drop out of both lists, so a missing feature would pass
    // unnoticed; these five are therefore asked for by name.
    for (const char* ours :
         {"Ghost", "DecalManager", "ExplosionFeature", "ShieldEffect", "NodeParticleEffect"})
        EXPECT_NE(std::find(listed.begin(), listed.end(), ours), listed.end()) << ours;
    EXPECT_EQ(listed, InTableOrder(run));
    // The close pass: the handle table last.
    CloseGame();
    std::vector<const char*> close = run;
    // Searching with a std::string compares text; two const char pointers would be compared by
    // address.
    close.erase(std::find(close.begin(), close.end(), std::string("EntityPointerManager")));
    close.push_back("EntityPointerManager");
    // Read after CloseGame, because the closing pass is what leaves the registry in this order.
    EXPECT_EQ(ListedOf(close), InTableOrder(close));
    // Opened again because TearDown still closes the features and the object world.
    OpenGame();
}

}  // namespace
