/*
 * Builds small .q3d model files in memory, loads them through the model reader and checks the
 * resulting elements, the reported messages and the refusals. ModelBytes writes each record in the
 * layout of the version it was given, and the tests write the list counts between the records
 * themselves, so each count must match the records that follow it. The fixture's Read keeps the
 * loaded database in model, which TearDown deletes. A test that loads several files therefore
 * deletes and clears model between them. Reports collect in one shared list, which some loops
 * clear so that each case sees only its own messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "SceneFixture.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "scene/Quarn3D_Animation.h"
#include "scene/Quarn3D_LODControlNode.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_MeshServices.h"
#include "scene/Quarn3D_Stream.h"

namespace {

// Composes small model files record by record, in the layout of one version.
class ModelBytes {
public:
    // The header is ten raw magic bytes followed by the version as a float, so magic needs at
    // least ten characters. The stream gets the same version because the record writers below
    // choose their layout from it.
    explicit ModelBytes(float version, const char* magic = "Quarn3D_SW") : s(version) {
        s.WriteBlock(magic, 10);
        s.WriteFloat(version);
    }
    float v() const { return s.GetVersion(); }

    void LightingMaterial(const char* name, uint32_t kind, uint32_t flags) {
        s.WriteString(name);
        s.WriteColor({0.1f, 0.2f, 0.3f});
        s.WriteColor({1, 1, 1});
        s.WriteColor({0.5f, 0.5f, 0.5f});
        s.WriteFloat(24.0f);
        // The kind takes one byte up to and including 1.98 and four bytes after that. Test
        // versions are float literals like the ones here, so 1.98f compares equal and takes the
        // one-byte branch.
        if (v() <= 1.98f)
            s.WriteU8(uint8_t(kind));
        else
            s.WriteU32(kind);
        // Flags take four bytes from 1.99 and one byte from 1.9. Before 1.9 nothing is written and
        // the argument is ignored.
        if (v() >= 1.99f)
            s.WriteU32(flags);
        else if (v() >= 1.9f)
            s.WriteU8(uint8_t(flags));
    }
    // A node record; parent is a name before 1.96 and an id from 1.96 on.
    void Node(const char* name, uint16_t type, const char* parentName, uint32_t id, uint32_t parentId,
              const Matrix34& m = Matrix34Identity) {
        // From 1.96 the name and id come before the type, and parentName is ignored. Earlier the
        // type comes first, and id and parentId are ignored. Only the part common to all nodes is
        // written, so a light must be followed at once by its own body.
        if (v() >= 1.96f) {
            s.WriteString(name);
            s.WriteU32(id);
        }
        s.WriteU16(type);
        if (v() < 1.96f) {
            s.WriteString(name);
            s.WriteString(parentName);
        } else {
            s.WriteU32(parentId);
        }
        s.WriteMatrix(m);
    }
    // Follows a node record of type 2. The leading 2 selects the kind that the tests read back as
    // LIGHT_POINT, and the last float is the falloff.
    void PointLightBody(float range) {
        s.WriteU8(2);
        s.WriteColor({1, 0.5f, 0.25f});
        s.WriteFloat(range);
        s.WriteFloat(3.0f);
    }
    // Writes one animation with a fixed duration of 2. Type code 0 stores matrix keys, 4 stores
    // vector keys and any other code stores one float per key. From 1.96 the id is 900 for each
    // animation, whatever its target.
    void Animation(const char* target, uint8_t typeCode, int keys, bool times) {
        s.WriteString(target);
        if (v() >= 1.96f) s.WriteU32(900);
        s.WriteU16(uint16_t(keys));
        s.WriteFloat(2.0f);
        s.WriteU8(typeCode);
        s.WriteU8(times ? 1 : 0);
        for (int k = 0; k < keys; ++k) {
            if (typeCode == 0)
                s.WriteMatrix(Matrix34Identity);
            else if (typeCode == 4)
                s.WriteVector3({1, 1, 1});
            else
                s.WriteFloat(1.0f);
        }
        // The times come after all the keys and only when the flag byte above is 1. Three keys get
        // 0, 0.5 and 1.
        for (int k = 0; times && k < keys; ++k) s.WriteFloat(float(k) * 0.5f);
    }

    Quarn3D_MemoryStream s;
};

class ModelFileTest : public SceneFixture {
protected:
    // Deletes whatever the last Read left in model. A test that deletes the model itself must also
    // set it to null, or it would be deleted twice here.
    void TearDown() override {
        if (model) delete model;
        SceneFixture::TearDown();
    }
    // Overwrites model without deleting the old one, so an earlier database must be deleted first.
    // A refused file leaves model null. The name "fixture" is the one that appears in the expected
    // messages.
    Quarn3D_Database* Read(ModelBytes& b, float scale = 1.0f) {
        std::vector<uint8_t>& bytes = b.s.Bytes();
        model = Quarn3D_ReadModelMemory(bytes.data(), bytes.size(), scale, "fixture");
        return model;
    }
    // Matches any part of any collected line. Messages from earlier loads count too unless
    // SceneReports was cleared.
    bool Reported(const std::string& text) const {
        for (const std::string& line : SceneReports())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // Needs a loaded model. The cast is not checked, but the lookup is restricted to node
    // elements.
    Quarn3D_Node* Node(const char* name) {
        return static_cast<Quarn3D_Node*>(model->FindElement(name, QUARN3D_ELEMENT_NODE));
    }

    Quarn3D_Database* model = nullptr;
};

// Empty lists for a version: materials, nodes, animations, next id, references.
void EmptyBody(ModelBytes& b) {
    // Versions below 1.7 start with one more 16-bit count. A 1.4 body is thus four counts, 8
    // bytes, while a 2.06 body is three counts, a 32-bit next id and a reference count, 12 bytes.
    if (b.v() < 1.7f) b.s.WriteU16(0);
    b.s.WriteU16(0);
    b.s.WriteU16(0);
    b.s.WriteU16(0);
    if (b.v() >= 1.96f) b.s.WriteU32(1);
    if (b.v() >= 1.6f) b.s.WriteU16(0);
}

// Pins both ends of the accepted range: 1.4 and 2.06 load, while 1.39 and 2.07 are refused with
// different messages. Three magics are accepted, each tried with one version.
TEST_F(ModelFileTest, HeaderVersionsAndMagics) {
    struct Case {
        float version;
        const char* magic;
        bool accepted;
        const char* message;
    };
    const Case cases[] = {
        {2.06f, "Quarn3D_SW", true, nullptr},
        {1.4f, "VantrellDB", true, nullptr},
        {1.5f, "Brask3D_SW", true, nullptr},
        {2.07f, "Quarn3D_SW", false, "Q3D 'fixture' version too new - cannot read"},
        {1.39f, "Quarn3D_SW", false, "Q3D 'fixture' version too old - cannot read"},
        {2.06f, "Quarn3D_XX", false, "Invalid .Q3D header: 'fixture'"},
    };
    for (const Case& c : cases) {
        // Without this a message from an earlier case could satisfy the check for this one.
        SceneReports().clear();
        ModelBytes b(c.version, c.magic);
        EmptyBody(b);
        Quarn3D_Database* db = Read(b);
        EXPECT_EQ(db != nullptr, c.accepted) << c.version;
        if (c.message) {
            EXPECT_TRUE(Reported(c.message)) << c.message;
        }
        if (!c.accepted) {
            // A refused file must not leave a half-built database linked behind the first one.
            EXPECT_EQ(Quarn3D_GetFirstDatabase()->GetNextInList(), nullptr);
        }
        // For a refused case this deletes null, which does nothing. The reset keeps TearDown from
        // deleting an accepted model again.
        delete model;
        model = nullptr;
    }
    // A zero byte ends the magic comparison.
    ModelBytes z(2.06f, "Brask3D_SW");
    // The magic becomes "Brask3D", a zero, then "xW". Matching the first seven characters is not
    // enough, so the file must be refused.
    z.s.Bytes()[7] = 0;
    z.s.Bytes()[8] = 'x';
    EmptyBody(z);
    EXPECT_EQ(Read(z), nullptr);
}

TEST_F(ModelFileTest, OldestVersionStatistic) {
    // The statistic is static and outlives a test, so it is reset both here and at the end.
    Quarn3D_Stream::ResetOldestVersionRead();
    ModelBytes newer(1.95f);
    EmptyBody(newer);
    ASSERT_NE(Read(newer), nullptr);
    // Loading a 1.95 file is expected to leave the figure at 2.06, whereas the 1.5 file below
    // becomes the new value. The figure is therefore not simply the lowest version loaded.
    EXPECT_EQ(Quarn3D_Stream::GetOldestVersionRead(), 2.06f);
    delete model;
    model = nullptr;
    ModelBytes old(1.5f);
    EmptyBody(old);
    ASSERT_NE(Read(old), nullptr);
    EXPECT_EQ(Quarn3D_Stream::GetOldestVersionRead(), 1.5f);
    LStr line;
    Quarn3D_PrintOldestQ3D(line);
    EXPECT_STREQ(line.c_str(), "Oldest Q3D Version loaded: 1.500000");
    EXPECT_EQ(Quarn3D_OldestQ3DCommand(nullptr), "Oldest Q3D Version loaded: 1.500000");
    Quarn3D_Stream::ResetOldestVersionRead();
}

// Stores one material per version and checks what the reader makes of its kind and flags. The rows
// that end as kind 2 expect flag 0x20, although the file stored 0 or had no flags field. In the
// 1.85 row the 7 is never written.
TEST_F(ModelFileTest, LightingMaterialKindsAndFlagsByVersion) {
    struct Case {
        float version;
        uint32_t kindStored;
        uint32_t flagsStored;
        int32_t kind;
        uint32_t flags;
    };
    const Case cases[] = {
        {1.4f, 2, 0, 1, 0},           // byte minus one
        {1.85f, 2, 7, 2, 0x20},       // no flags field
        {1.95f, 1, 9, 1, 1},          // one flag byte, stored as 1
        {1.98f, 2, 0, 2, 0x20},       // kind one byte
        {1.99f, 1, 0x104, 1, 0x104},  // kind and flags four bytes
    };
    for (const Case& c : cases) {
        ModelBytes b(c.version);
        if (b.v() < 1.7f) b.s.WriteU16(0);
        b.s.WriteU16(1);
        b.LightingMaterial("hull", c.kindStored, c.flagsStored);
        b.s.WriteU16(0);
        b.s.WriteU16(0);
        if (b.v() >= 1.96f) b.s.WriteU32(1);
        b.s.WriteU16(0);
        ASSERT_NE(Read(b), nullptr) << c.version;
        auto* m = static_cast<Quarn3D_LightingMaterial*>(
            model->FindElement("hull", QUARN3D_ELEMENT_LIGHTING_MATERIAL));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->m_kind, c.kind) << c.version;
        EXPECT_EQ(m->m_flags, c.flags) << c.version;
        // LightingMaterial writes a specular value of 24 in each version, and the reader must turn
        // it into level 2 each time.
        EXPECT_EQ(m->m_specularLevel, 2);
        delete model;
        model = nullptr;
    }
}

// Uses 1.95, where parents are given by name. A plain record named GEOMETRY_HIGH must become a
// detail node, BREAK must hide its children, and a record without a name must be found as
// "Undefined". Names are written in capitals and looked up in lower case.
TEST_F(ModelFileTest, NodeKindsNamesAndMatrices) {
    ModelBytes b(1.95f);
    b.s.WriteU16(0);
    b.s.WriteU16(6);
    b.Node("ship", 0, nullptr, 0, 0);
    b.Node("GEOMETRY_HIGH", 0, "ship", 0, 0);
    b.Node("BREAK", 0, "ship", 0, 0);
    // This axis is 0.02 too long, so it is normalized back to 1 and reported. The node "near" is
    // off by only 0.005 and must keep its value unchanged.
    Matrix34 wide = Matrix34Identity;
    wide.m[0][0] = 1.02f;
    wide.m[3][1] = 5.0f;
    b.Node("wide", 0, "BREAK", 0, 0, wide);
    Matrix34 near = Matrix34Identity;
    near.m[1][1] = 1.005f;
    b.Node("near", 0, "GEOMETRY_HIGH", 0, 0, near);
    b.Node(nullptr, 0, "ship", 0, 0);
    b.s.WriteU16(0);
    b.s.WriteU16(0);
    ASSERT_NE(Read(b, 2.0f), nullptr);
    EXPECT_EQ(Node("geometry_high")->GetNodeType(), QUARN3D_NODE_LOD);
    EXPECT_TRUE(Node("break")->GetFlags() & Quarn3D_Node::FLAG_HIDE_CHILDREN);
    EXPECT_EQ(Node("wide")->GetParent(), Node("break"));
    EXPECT_EQ(Node("wide")->GetLocalMatrix().m[0][0], 1.0f);
    EXPECT_EQ(Node("wide")->GetLocalMatrix().m[3][1], 10.0f);  // positions take the scale
    EXPECT_EQ(Node("near")->GetLocalMatrix().m[1][1], 1.005f);
    EXPECT_TRUE(Reported("q3d fixture contains non-orthogonal matrix - transform will be normalized."));
    EXPECT_NE(Node("Undefined"), nullptr);
    EXPECT_EQ(model->GetRootNode(), Node("ship"));
}

// Loads with a scale of 2. The lamp's position z goes from 3 to 6, but its range of 40 and falloff
// of 3 must stay as stored. Nodes named "lights" and "hardpoints" must also be picked up by the
// database.
TEST_F(ModelFileTest, ScaleLeavesLightRangesAndNamedNodesGetFlags) {
    ModelBytes b(2.06f);
    b.s.WriteU16(0);
    b.s.WriteU16(4);
    b.Node("ship", 0, nullptr, 10, 0);
    b.Node("lights", 0, nullptr, 11, 10);
    Matrix34 at = Matrix34Identity;
    at.SetRow(3, {1, 2, 3});
    b.Node("lamp", 2, nullptr, 12, 11, at);
    b.PointLightBody(40.0f);
    b.Node("hardpoints", 0, nullptr, 13, 10);
    b.s.WriteU16(0);
    b.s.WriteU32(14);
    b.s.WriteU16(0);
    ASSERT_NE(Read(b, 2.0f), nullptr);
    auto* lamp = static_cast<Quarn3D_Light*>(Node("lamp"));
    EXPECT_EQ(lamp->GetLightType(), Quarn3D_Light::LIGHT_POINT);
    EXPECT_EQ(lamp->m_range, 40.0f);
    EXPECT_EQ(lamp->m_falloff, 3.0f);
    EXPECT_EQ(lamp->m_color.g, 0.5f);
    EXPECT_EQ(lamp->GetLocalMatrix().GetRow(3).z, 6.0f);
    EXPECT_EQ(model->m_lightsNode, Node("lights"));
    EXPECT_EQ(model->m_hardpointsNode, Node("hardpoints"));
    // Both low flag bits must be set, so a test for a nonzero result would be too weak.
    EXPECT_EQ(Node("hardpoints")->GetFlags() & 3u, 3u);
    EXPECT_EQ(lamp->GetSerialId(), 12);
}

// The same three-node chain is written leaf first and then root first. Parent ids must resolve in
// both orders, so a record may refer to a parent that appears later in the file.
TEST_F(ModelFileTest, ChildFirstParentsResolveAndTheRootIsTheLastTopRecord) {
    for (bool childFirst : {true, false}) {
        ModelBytes b(1.96f);
        b.s.WriteU16(0);
        b.s.WriteU16(3);
        if (childFirst) {
            b.Node("leaf", 0, nullptr, 3, 2);
            b.Node("mid", 0, nullptr, 2, 1);
            b.Node("top", 0, nullptr, 1, 0);
        } else {
            b.Node("top", 0, nullptr, 1, 0);
            b.Node("mid", 0, nullptr, 2, 1);
            b.Node("leaf", 0, nullptr, 3, 2);
        }
        b.s.WriteU16(0);
        // The next id is taken from the file and not worked out from the highest node id, which is
        // 3 here.
        b.s.WriteU32(77);
        b.s.WriteU16(0);
        ASSERT_NE(Read(b), nullptr);
        EXPECT_EQ(Node("leaf")->GetParent(), Node("mid"));
        EXPECT_EQ(Node("mid")->GetParent(), Node("top"));
        EXPECT_EQ(model->GetRootNode(), Node("top")) << childFirst;
        EXPECT_EQ(model->GetNextSerialId(), 77);
        EXPECT_EQ(model->FindNodeById(2), Node("mid"));
        delete model;
        model = nullptr;
    }
}

// Node a names b as its parent and b names a, so neither hangs from a root and the load must fail
// instead of looping.
TEST_F(ModelFileTest, CyclesAndTooDeepTreesFailTheFile) {
    {
        ModelBytes b(2.06f);
        b.s.WriteU16(0);
        b.s.WriteU16(2);
        b.Node("a", 0, nullptr, 1, 2);
        b.Node("b", 0, nullptr, 2, 1);
        b.s.WriteU16(0);
        b.s.WriteU32(3);
        b.s.WriteU16(0);
        EXPECT_EQ(Read(b), nullptr);
        EXPECT_TRUE(Reported(".Q3D 'fixture' contains errors."));
    }
    // Checks the depth limit from both sides: a chain of 37 nodes loads and one of 38 is refused.
    for (int levels : {37, 38}) {
        SceneReports().clear();
        ModelBytes b(2.06f);
        b.s.WriteU16(0);
        b.s.WriteU16(uint16_t(levels));
        // Each node's parent is the one before it, and n1 gets parent 0, which makes it the root.
        for (int i = 1; i <= levels; ++i) b.Node(("n" + std::to_string(i)).c_str(), 0, nullptr, i, i - 1);
        b.s.WriteU16(0);
        b.s.WriteU32(100);
        b.s.WriteU16(0);
        EXPECT_EQ(Read(b) != nullptr, levels == 37) << levels;
        delete model;
        model = nullptr;
    }
}

// Of six animations only the two with keys on "turret" may survive. "hp_gun" lies below the
// hardpoints node and "mount" above it, "nobody" names no node, and the last one has no keys.
TEST_F(ModelFileTest, NodeAnimationsBindAndHardpointAnimationsAreRefused) {
    ModelBytes b(2.06f);
    b.s.WriteU16(0);
    b.s.WriteU16(5);
    b.Node("ship", 0, nullptr, 1, 0);
    b.Node("turret", 0, nullptr, 2, 1);
    b.Node("mount", 0, nullptr, 3, 1);
    b.Node("hardpoints", 0, nullptr, 4, 3);
    b.Node("hp_gun", 0, nullptr, 5, 4);
    b.s.WriteU16(6);
    b.Animation("turret", 0, 3, true);
    b.Animation("turret", 4, 2, false);
    b.Animation("hp_gun", 0, 2, false);
    b.Animation("mount", 5, 2, false);  // an ancestor of the hardpoints
    b.Animation("nobody", 0, 2, false);
    b.Animation("turret", 0, 0, false);
    b.s.WriteU32(6);
    b.s.WriteU16(0);
    ASSERT_NE(Read(b), nullptr);
    EXPECT_TRUE(Reported(
        "'fixture' : Found animated hardpoint 'hp_gun' - not currently supported due to sync issues."));
    EXPECT_TRUE(Reported(
        "'fixture' : Found animated hardpoint 'mount' - not currently supported due to sync issues."));
    std::vector<Quarn3D_AnimationChannel*> channels;
    // The checks below rely on channels being listed in the order in which the file stores their
    // animations.
    for (auto* e = model->GetFirstElement(QUARN3D_ELEMENT_ANIMATION_CHANNEL); e; e = model->GetNextElement(e))
        channels.push_back(static_cast<Quarn3D_AnimationChannel*>(e));
    ASSERT_EQ(channels.size(), 2u);
    Quarn3D_Node* turret = Node("turret");
    // A channel points straight into the node: matrix keys drive the local matrix and vector keys
    // drive the scale. The targets are therefore compared by address.
    EXPECT_EQ(channels[0]->m_reference.m_target, &turret->GetLocalMatrixForWrite());
    EXPECT_EQ(channels[1]->m_reference.m_target, turret->GetScaleForWrite());
    Quarn3D_AnimationData* first = channels[0]->m_reference.m_data;
    EXPECT_EQ(first->m_kind, Quarn3D_AnimationData::KIND_STEP);
    EXPECT_EQ(first->m_duration, 2.0f);
    EXPECT_EQ(first->GetSerialId(), 900);
    ASSERT_EQ(first->GetTimes().size(), 3u);
    EXPECT_EQ(first->GetTimes()[2], 1.0f);
    EXPECT_TRUE(channels[1]->m_reference.m_data->GetTimes().empty());
    // The refused and empty animations left no data behind.
    int data = 0;
    for (auto* e = model->GetFirstElement(QUARN3D_ELEMENT_ANIMATION_DATA); e; e = model->GetNextElement(e))
        ++data;
    EXPECT_EQ(data, 2);
}

// Each of the three references must fail for its own reason: no animation name, no target name,
// and a target that cannot be used. In the last one "ship" exists but is a plain node, so a
// matching name alone is not enough.
TEST_F(ModelFileTest, AnimationReferencesNeedAMeshAndAUVAnimation) {
    auto* global = new Quarn3D_Database("Global", 1.0f);
    // The global database must be in place before the load, because "spin3" exists only there and
    // not in the file.
    Quarn3D_Scene().globalDatabase = global;
    Quarn3D_CreateAnimationData(global, "spin3", 2, Quarn3D_AnimationData::TYPE_VECTOR3);
    ModelBytes b(2.06f);
    b.s.WriteU16(0);
    b.s.WriteU16(1);
    b.Node("ship", 0, nullptr, 1, 0);
    b.s.WriteU16(0);
    b.s.WriteU32(2);
    b.s.WriteU16(3);
    const char* refs[3][2] = {{"ship", nullptr}, {nullptr, "spin3"}, {"ship", "spin3"}};
    for (auto& r : refs) {
        b.s.WriteU8(0);
        b.s.WriteString(r[0]);
        b.s.WriteString(r[1]);
        b.s.WriteU32(0);
    }
    ASSERT_NE(Read(b), nullptr);
    EXPECT_TRUE(Reported("Quarn3D_Stream::ReadAnimationReference(): null animation id in database fixture"));
    EXPECT_TRUE(
        Reported("Quarn3D_Stream::ReadAnimationReference(): null destination id in database fixture"));
    EXPECT_TRUE(
        Reported("Quarn3D_Stream::ReadAnimationReference(): Can't find node ship for animation spin3 in "
                 "database fixture"));
    EXPECT_EQ(model->GetFirstElement(QUARN3D_ELEMENT_ANIMATION_CHANNEL), nullptr);
    // Cleared before the delete so that the scene never holds a pointer to a deleted database.
    Quarn3D_Scene().globalDatabase = nullptr;
    delete global;
}

// Cuts the file at each length from 0 to one byte short. Each cut must be refused, report
// something and leave no database behind, even when only part of the last count is missing.
TEST_F(ModelFileTest, EveryPrefixOfAModelIsRefused) {
    ModelBytes b(2.06f);
    b.s.WriteU16(1);
    b.LightingMaterial("team_hull", 2, 0);
    b.s.WriteU16(3);
    b.Node("ship", 0, nullptr, 1, 0);
    b.Node("light", 2, nullptr, 2, 1);
    b.PointLightBody(10.0f);
    b.Node("arm", 0, nullptr, 3, 1);
    b.s.WriteU16(1);
    b.Animation("arm", 0, 2, true);
    b.s.WriteU32(4);
    b.s.WriteU16(0);
    const std::vector<uint8_t> whole = b.s.Bytes();
    {
        // Loading the whole file first shows that the refusals below come from the cuts and not
        // from the contents.
        Quarn3D_Database* db = Quarn3D_ReadModelMemory(whole.data(), whole.size(), 1.0f, "whole");
        ASSERT_NE(db, nullptr);
        delete db;
    }
    for (size_t n = 0; n < whole.size(); ++n) {
        SceneReports().clear();
        EXPECT_EQ(Quarn3D_ReadModelMemory(whole.data(), n, 1.0f, "cut"), nullptr) << n;
        EXPECT_FALSE(SceneReports().empty()) << n;
        EXPECT_EQ(Quarn3D_GetFirstDatabase()->GetNextInList(), nullptr) << n;
    }
}

// Writes a file to disk, reads it back both directly and through memory, and then loads it as a
// model.
TEST_F(ModelFileTest, HeaderWriterAndFileStreams) {
    const std::string path = testing::TempDir() + "header_model.q3d";
    {
        Quarn3D_BinaryFileStream out;
        ASSERT_EQ(out.OpenWrite(path.c_str()), 0);
        EXPECT_EQ(out.GetVersion(), 2.06f);
        out.WriteHeader();
        for (int i = 0; i < 4; ++i) out.WriteU16(0);
        out.WriteU32(1);
        out.WriteU16(0);
        out.Close();
    }
    for (bool inMemory : {false, true}) {
        Quarn3D_BinaryFileStream in;
        ASSERT_EQ(in.OpenRead(path.c_str(), inMemory), 0);
        EXPECT_EQ(in.ReadHeader(), 0);
        EXPECT_EQ(in.GetVersion(), 2.06f);
        // The body written above is 4 x 2 + 4 + 2 = 14 bytes, so ReadHeader must have consumed
        // exactly the header.
        EXPECT_EQ(in.Remaining(), 14);
        in.Close();
        EXPECT_TRUE(in.AtEnd());
    }
    Quarn3D_Database* db = Quarn3D_ReadModelFile(path.c_str(), 1.0f, "header_model");
    ASSERT_NE(db, nullptr);
    EXPECT_STREQ(db->GetName(), "header_model");
    delete db;
    // A caller's buffer is only rewound on close.
    const uint8_t bytes[3] = {1, 2, 3};
    Quarn3D_BinaryFileStream ext;
    ext.OpenMemory(bytes, 3, "ext");
    // Bytes 1 and 2 read as 0x0201, low byte first. Only one byte is left for the next read, so it
    // returns 0 and marks the stream failed. After Close the first byte can be read again.
    EXPECT_EQ(ext.ReadU16(), 0x0201);
    EXPECT_EQ(ext.ReadU16(), 0);
    EXPECT_TRUE(ext.Failed());
    ext.Close();
    EXPECT_EQ(ext.ReadU8(), 1);
    EXPECT_EQ(Quarn3D_ReadModelFile("/nonexistent/x.q3d", 1.0f, "x"), nullptr);
}

}  // namespace
