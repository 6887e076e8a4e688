// The Q3D model file: header, materials, the node list with its tree, node
// animations and texture-coordinate animation references. Model files are
// outside input: every count is checked against what is left, a cut-off
// record fails the whole model, and a failed model leaves nothing behind.
#include <strings.h>

#include <cstring>
#include <unordered_map>

#include "core/LDebugCommand.h"
#include "render/Quarn3D_TextureMaterial.h"
#include "scene/Quarn3D_Animation.h"
#include "scene/Quarn3D_Database.h"
#include "scene/Quarn3D_LODControlNode.h"
#include "scene/Quarn3D_MeshServices.h"
#include "scene/Quarn3D_Light.h"
#include "scene/Quarn3D_MeshServices.h"
#include "scene/Quarn3D_ModelNodes.h"
#include "scene/Quarn3D_Node.h"
#include "scene/Quarn3D_Stream.h"

namespace {

constexpr char kMagic[10] = {'Q', 'u', 'a', 'r', 'n', '3', 'D', '_', 'S', 'W'};
// Each entry is exactly ten characters, the length ReadHeader compares. WriteHeader writes the
// second one; the other two are accepted for reading.
const char* const kAcceptedMagics[] = {"VantrellDB", "Quarn3D_SW", "Brask3D_SW"};

// Only versions below this count towards the oldest-version statistic.
constexpr float kOldestStatisticLimit = 1.93f;
// Starts at the current version, so the statistic reports that until an older file lowers it.
float s_oldestVersion = Quarn3D_Stream::kCurrentVersion;

// Shortest encodings, for checking counts against what is left.
constexpr uint64_t kMinLightingMaterialBytes = 2 + 3 * 12 + 4 + 1;
// The type word and the matrix. Name and parent fields are left out, so this is a floor for every
// version: 1,000 nodes need at least 50,000 bytes left.
constexpr uint64_t kMinNodeBytes = 2 + 48;
// Name string, key count, duration, type byte and timed byte. The serial id is left out because
// files before 1.96 lack it.
constexpr uint64_t kMinAnimationBytes = 2 + 2 + 4 + 1 + 1;
constexpr uint64_t kMinTextureMaterialBytes = 2 + 2 + 4 + 3;
// The leading byte and two strings; the word added at 1.8 is left out because older files lack it.
constexpr uint64_t kMinAnimationReferenceBytes = 1 + 2 + 2;

// For message arguments: names and stream strings may be null, and a null passed for %s is
// undefined.
const char* OrEmpty(const char* s) { return s ? s : ""; }

// A string read from the stream, freed on scope exit.
struct OwnedString {
    // Must come from new[], since the destructor uses delete[]. ReadNode starts with null and
    // assigns later; assigning over a non-null pointer would leak the first string.
    char* text;
    explicit OwnedString(char* t) : text(t) {}
    ~OwnedString() { delete[] text; }
    OwnedString(const OwnedString&) = delete;
    OwnedString& operator=(const OwnedString&) = delete;
};

}  // namespace

float Quarn3D_Stream::GetOldestVersionRead() { return s_oldestVersion; }
void Quarn3D_Stream::ResetOldestVersionRead() { s_oldestVersion = kCurrentVersion; }

void Quarn3D_PrintOldestQ3D(LStr& out) {
    out.Format("Oldest Q3D Version loaded: %f", double(Quarn3D_Stream::GetOldestVersionRead()));
}

std::string Quarn3D_OldestQ3DCommand(const char* /*argument*/) {
    LStr line;
    Quarn3D_PrintOldestQ3D(line);
    return line.c_str();
}

namespace {
const DebugCommandRegistrar s_oldestQ3DCommand(":OldestQ3D", &Quarn3D_OldestQ3DCommand);
}  // namespace

// Header -------------------------------------------------------------------------

int Quarn3D_Stream::ReadHeader() {
    // One byte longer than what is read, and all zero, so the characters stay terminated.
    char magic[11] = {};
    Read(magic, 10);
    bool known = false;
    if (!m_failed) {
        for (const char* accepted : kAcceptedMagics)
            if (strncmp(magic, accepted, 10) == 0) known = true;
    }
    if (!known) {
        QUARN3D_ERROR("Invalid .Q3D header: '%s'", GetName());
        return 1;
    }
    const float version = ReadFloat();
    if (m_failed) {
        QUARN3D_ERROR("Invalid .Q3D header: '%s'", GetName());
        return 1;
    }
    m_version = version;
    // Counted before the range checks, so a file refused as too old still lowers the statistic. A
    // 1.5 file counts; a 1.95 file does not, since it is not below 1.93.
    if (version < kOldestStatisticLimit && version < s_oldestVersion) s_oldestVersion = version;
    // Float constants: against a double, a version-1.4 file lies below 1.4.
    if (!(version >= kOldestVersion)) {
        // A NaN version lands here too: comparisons with NaN are false, so the negated test
        // catches what version < kOldestVersion would let through.
        QUARN3D_ERROR("Q3D '%s' version too old - cannot read", GetName());
        return 1;
    }
    if (version > kCurrentVersion) {
        QUARN3D_ERROR("Q3D '%s' version too new - cannot read", GetName());
        return 1;
    }
    return 0;
}

// Writes m_version as it stands, so whatever is written next must follow that version's layout.
// kMagic has no terminator, hence the explicit length.
void Quarn3D_Stream::WriteHeader() {
    WriteBlock(kMagic, 10);
    WriteFloat(m_version);
}

// Model ----------------------------------------------------------------------------

Quarn3D_Database* Quarn3D_Stream::ReadDatabase(const char* name, float scale) {
    if (ReadHeader() != 0) return nullptr;
    Quarn3D_Database* db = new Quarn3D_Database(name, scale);
    // The section readers add to m_database, so it must be set before the first of them runs.
    m_database = db;
    const float v = m_version;
    // Every failure from here on leaves through this lambda. The node records hold bare pointers,
    // so they are emptied before the database is deleted.
    const auto fail = [&]() -> Quarn3D_Database* {
        QUARN3D_WARNING(".Q3D '%s' contains errors.", GetName());
        m_nodeRecords.clear();
        m_database = nullptr;
        delete db;
        return nullptr;
    };

    if (v < 1.7f) {
        const uint16_t count = ReadU16();
        // The product is 64-bit and cannot overflow: 65,535 records at 11 bytes ask for 720,885. A
        // failure inside the loop ends it and is caught by a later m_failed test.
        if (!HasLeft(kMinTextureMaterialBytes * count)) return fail();
        for (int i = 0; i < count && !m_failed; ++i) ReadTextureMaterial();
    }
    {
        const uint16_t count = ReadU16();
        if (!HasLeft(kMinLightingMaterialBytes * count)) return fail();
        for (int i = 0; i < count && !m_failed; ++i) ReadLightingMaterial();
    }
    // m_failed is tested first, so no node tree is read from a stream that broke in the materials.
    if (m_failed || ReadNodeTree(scale) != 0) return fail();

    // Must come before the animations: ReadNodeAnimation compares its target with
    // m_hardpointsNode, and with null there it would let hardpoints be animated.
    if (auto* n = static_cast<Quarn3D_Node*>(db->FindElement("hardpoints", QUARN3D_ELEMENT_NODE))) {
        db->m_hardpointsNode = n;
        n->SetFlags(Quarn3D_Node::FLAG_HIDDEN | Quarn3D_Node::FLAG_HIDE_CHILDREN);
    }
    if (auto* n = static_cast<Quarn3D_Node*>(db->FindElement("damage", QUARN3D_ELEMENT_NODE))) {
        db->m_damageNode = n;
        n->ClearFlags(Quarn3D_Node::FLAG_HIDDEN | Quarn3D_Node::FLAG_HIDE_CHILDREN);
    }
    auto* lights = static_cast<Quarn3D_Node*>(db->FindElement("lights", QUARN3D_ELEMENT_NODE));
    if (!lights) lights = static_cast<Quarn3D_Node*>(db->FindElement("light", QUARN3D_ELEMENT_NODE));
    db->m_lightsNode = lights;

    {
        const uint16_t count = ReadU16();
        if (!HasLeft(kMinAnimationBytes * count)) return fail();
        for (int i = 0; i < count && !m_failed; ++i) ReadNodeAnimation();
    }
    if (v >= 1.96f) {
        const uint32_t next = ReadU32();
        // A stored next id at or below a node's id would hand that id out twice.
        int32_t highest = 0;
        for (Quarn3D_Node* n = db->GetFirstNode(); n; n = db->GetNextNode(n))
            if (n->GetSerialId() > highest) highest = n->GetSerialId();
        // Clamped first, then lifted above the highest id in use: a stored 5 with a highest id of
        // 9 gives 10, and 3,000,000,000 becomes INT32_MAX. The test on highest keeps highest + 1
        // from overflowing.
        int32_t id = next > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(next);
        if (id <= highest && highest < INT32_MAX) id = highest + 1;
        db->SetNextSerialId(id);
    }
    if (v >= 1.6f) {
        const uint16_t count = ReadU16();
        if (!HasLeft(kMinAnimationReferenceBytes * count)) return fail();
        for (int i = 0; i < count && !m_failed; ++i) ReadAnimationReference();
    }
    // Catches failures in the animation and reference loops, which stop without reporting to this
    // method.
    if (m_failed) return fail();

    // A model without nodes has no root and skips both steps.
    if (Quarn3D_Node* root = db->GetRootNode()) {
        root->FinishLoading();
        db->ComputeBounds();
    }
    m_nodeRecords.clear();
    return db;
}

// Reads all fields before asking for the texture, so the stream stands at the next record either
// way. A texture that cannot be made, or an unset service, costs a warning and not the model.
void Quarn3D_Stream::ReadTextureMaterial() {
    OwnedString material(ReadString());
    OwnedString texture(ReadString());
    const float f = ReadFloat();
    const int a = ReadU8();
    const int b = ReadU8();
    const int c = ReadU8();
    if (m_failed) return;
    const Quarn3D_MeshServices& services = Quarn3D_GetMeshServices();
    if (services.createTextureMaterial && services.createTextureMaterial(m_database, OrEmpty(material.text),
                                                                         OrEmpty(texture.text), f, a, b, c)) {
        m_database->SetHoldsTextureMaterials();
        return;
    }
    QUARN3D_WARNING("Cannot find texture '%s'", OrEmpty(texture.text));
}

void Quarn3D_Stream::ReadLightingMaterial() {
    const float v = m_version;
    OwnedString name(ReadString());
    const Quarn3D_Color ambient = ReadColor();
    const Quarn3D_Color diffuse = ReadColor();
    const Quarn3D_Color specular = ReadColor();
    const float power = ReadFloat();
    // Up to 1.4 the stored byte is one higher than the kind: byte 3 means kind 2, byte 0 means -1.
    // Up to 1.98 the byte is the kind itself, and after that it is a 32-bit word.
    int32_t kind;
    if (v <= 1.4f)
        kind = int32_t(ReadU8()) - 1;
    else if (v <= 1.98f)
        kind = ReadU8();
    else
        kind = int32_t(ReadU32());
    // Files before 1.9 carry no flags. From 1.9 a byte collapses to 0 or 1, so 7 gives 1; from
    // 1.99 the whole word is taken.
    uint32_t flags = 0;
    if (v >= 1.99f)
        flags = ReadU32();
    else if (v >= 1.9f)
        flags = ReadU8() != 0 ? 1u : 0u;
    if (m_failed) return;
    new Quarn3D_LightingMaterial(m_database, name.text, kind, ambient, diffuse, specular, power, flags);
}

int Quarn3D_Stream::ReadNodeTree(float scale) {
    m_nodeRecords.clear();
    const uint16_t count = ReadU16();
    if (!HasLeft(kMinNodeBytes * count)) return 1;
    m_nodeRecords.reserve(count);
    // One bad node ends the reading. Nodes already made stay in the database, and the failure
    // return makes ReadDatabase delete it.
    for (int i = 0; i < count; ++i)
        if (ReadNode(scale) != 0) return 1;
    // From 1.96 a parent id may name a node further on in the file, so linking waits until every
    // node has been read.
    return ResolveNodeTree();
}

// Links nodes by id for 1.96 and later. Older files were linked by name in ReadNode and go through
// just the depth check and the choice of root. Returns 0, or 1 for a loop or too deep a tree.
int Quarn3D_Stream::ResolveNodeTree() {
    Quarn3D_Database* db = m_database;
    if (m_version >= 1.96f) {
        // One pass over the database's nodes, not one per record: a file may
        // hold 65,535 of them. The first node with an id wins, as a search would.
        std::unordered_map<int32_t, Quarn3D_Node*> byId;
        byId.reserve(m_nodeRecords.size());
        // Id 0 means no id. ReadNode also stores it for ids too large for a signed integer, so
        // such nodes cannot be found as parents.
        for (Quarn3D_DatabaseElement* e = db->GetFirstElement(QUARN3D_ELEMENT_NODE); e;
             e = db->GetNextElement(e))
            if (e->GetSerialId() != 0) byId.emplace(e->GetSerialId(), static_cast<Quarn3D_Node*>(e));
        for (const NodeRecord& r : m_nodeRecords) {
            // Parent id 0 means top level. An id above INT32_MAX would turn negative in the cast
            // below, and no node is stored under such an id.
            if (r.parentId == 0 || r.parentId > uint32_t(INT32_MAX)) continue;
            auto found = byId.find(int32_t(r.parentId));
            // A parent id that names no node leaves the node at the top.
            if (found == byId.end()) continue;
            Quarn3D_Node* parent = found->second;
            // The walk up stops past the deepest nesting the file may have, so a
            // long chain costs no more than a legal tree.
            int depth = 0;
            // Looks for a loop before linking. If A already hangs under B and B now asks for A,
            // the walk up from A reaches B, the node being linked. A node naming itself is met at
            // the first step.
            for (const Quarn3D_Node* p = parent; p; p = p->GetParent(), ++depth) {
                if (p == r.node) {
                    QUARN3D_WARNING("Q3D '%s': node '%s' is its own ancestor", GetName(),
                                    OrEmpty(r.node->GetName()));
                    return 1;
                }
                if (depth >= Quarn3D_Database::kWalkFrames - 1) {
                    QUARN3D_WARNING("Q3D '%s': node '%s' nests deeper than %d levels", GetName(),
                                    OrEmpty(r.node->GetName()), Quarn3D_Database::kWalkFrames - 1);
                    return 1;
                }
            }
            // The masks are worked out once the whole tree stands: one update per
            // link would rescan every sibling of a wide node each time.
            parent->AddChild(r.node, false);
        }
    }
    // The walks hold the top level and 37 levels of nesting.
    for (const NodeRecord& r : m_nodeRecords) {
        // Needed even after the check during linking: putting C under B and then B under A deepens
        // C after its own check has passed. This counts ancestors, and at most kWalkFrames - 2 are
        // accepted.
        int depth = 0;
        for (Quarn3D_Node* p = r.node->GetParent(); p && depth < Quarn3D_Database::kWalkFrames;
             p = p->GetParent())
            ++depth;
        if (depth >= Quarn3D_Database::kWalkFrames - 1) {
            QUARN3D_WARNING("Q3D '%s': node '%s' nests deeper than %d levels", GetName(),
                            OrEmpty(r.node->GetName()), Quarn3D_Database::kWalkFrames - 1);
            return 1;
        }
    }
    // Starting at the top nodes covers every descendant. It runs after the depth check, which
    // bounds the recursion. Older files had their masks updated as each node was attached.
    if (m_version >= 1.96f)
        for (const NodeRecord& r : m_nodeRecords)
            if (!r.node->GetParent()) Quarn3D_Node::RecomputeChildTypeMasks(r.node);
    // The root is the last record still at the top once links are resolved:
    // taking it at read time would pick a child in files that list parents
    // first, and every walk would skip its ancestors.
    db->SetRootNode(nullptr);
    // With records A, B under A and C under A, the backward scan passes C and B and takes A.
    // Without records the root stays null.
    for (auto it = m_nodeRecords.rbegin(); it != m_nodeRecords.rend(); ++it) {
        if (!it->node->GetParent()) {
            db->SetRootNode(it->node);
            break;
        }
    }
    return 0;
}

// From 1.96 a record runs name, id, type, parent id, matrix; before that type, name, parent name,
// matrix. The node's own data follows. A return of 1 fails the whole model.
int Quarn3D_Stream::ReadNode(float scale) {
    Quarn3D_Database* db = m_database;
    const float v = m_version;
    OwnedString name(nullptr);
    uint32_t serialId = 0;
    uint32_t parentId = 0;
    Quarn3D_Node* parent = nullptr;
    if (v >= 1.96f) {
        name.text = ReadString();
        serialId = ReadU32();
    }
    const uint16_t nodeType = ReadU16();
    if (v < 1.96f) {
        name.text = ReadString();
        OwnedString parentName(ReadString());
        if (parentName.text && !m_failed) {
            // The search finds nodes already read, so these files must list a parent before its
            // children; without a match the node stays at the top. After 1.9 a group is preferred,
            // then an LOD node, so a mesh sharing the name is passed over.
            if (v > 1.9f) {
                parent = db->FindNodeByType(parentName.text, QUARN3D_NODE_GROUP);
                if (!parent) parent = db->FindNodeByType(parentName.text, QUARN3D_NODE_LOD);
            } else {
                parent = static_cast<Quarn3D_Node*>(db->FindElement(parentName.text, QUARN3D_ELEMENT_NODE));
            }
        }
    } else {
        parentId = ReadU32();
    }
    const char* nodeName = name.text ? name.text : "Undefined";
    Matrix34 matrix = ReadMatrix();
    // Scales just the translation: with scale 2 an offset of (1, 0, 3) becomes (2, 0, 6). The
    // rotation rows stay as read, and mesh nodes are scaled separately after Read.
    matrix.SetRow(3, matrix.GetRow(3) * scale);
    if (m_failed) return 1;

    Quarn3D_Node* node = nullptr;
    switch (nodeType) {
        case QUARN3D_NODE_MESH:
            node = Quarn3D_CreateMeshNode(db, parent, nodeName);
            break;
        case QUARN3D_NODE_LIGHT: {
            // This byte comes before the light's own data because it decides the class. Any value
            // but LIGHT_POINT makes a directional light.
            const uint8_t kind = ReadU8();
            if (m_failed) return 1;
            if (kind == Quarn3D_Light::LIGHT_POINT)
                node = new Quarn3D_Point_Light(db, parent, nodeName);
            else
                node = new Quarn3D_Directional_Light(db, parent, nodeName);
            break;
        }
        case QUARN3D_NODE_SPRITE:
            node = Quarn3D_CreateSpriteNode(db, parent, nodeName);
            break;
        case QUARN3D_NODE_PARTICLE_EMITTER:
            node = ReadParticleEmitterNode(db, parent, nodeName);
            if (m_failed) {
                delete node;
                return 1;
            }
            break;
        // Groups, LOD nodes and unknown types end here, and the name picks the class: "Geometry_1"
        // matches, since eight letters are compared without regard to case.
        default:
            if (strncasecmp(nodeName, "geometry", 8) == 0)
                node = new Quarn3D_LODControlNode(db, parent, nodeName);
            else
                node = new Quarn3D_Node(db, parent, nodeName);
            break;
    }
    if (!node) {
        QUARN3D_WARNING("Node '%s' contains errors.", nodeName);
        return 1;
    }
    if (strcasecmp(nodeName, "break") == 0) node->SetFlags(Quarn3D_Node::FLAG_HIDE_CHILDREN);
    // For files before 1.96 parentId is still 0, because the constructor has already attached the
    // node to its parent.
    m_nodeRecords.push_back({node, parentId});
    node->SetTransformChecked(matrix);
    if (node->Read(*this) != 0 || m_failed) return 1;
    // Comes after Read, so that the mesh has its data to scale.
    if (scale != 1.0f && node->IsMesh()) node->Scale(scale, scale, scale);
    if (v >= 1.96f) node->SetSerialId(serialId > uint32_t(INT32_MAX) ? 0 : int32_t(serialId));
    return 0;
}

Quarn3D_Node* Quarn3D_Stream::ReadParticleEmitterNode(Quarn3D_Database* database, Quarn3D_Node* parent,
                                                      const char* name) {
    OwnedString definition(ReadString());
    if (m_failed) return nullptr;
    return Quarn3D_CreateParticleEmitterNode(database, parent, name, definition.text);
}

// Once its keys are read, an animation with no keys, no matching node or a hardpoint target is
// dropped and the model still loads, because the stream already stands at the next record.
void Quarn3D_Stream::ReadNodeAnimation() {
    Quarn3D_Database* db = m_database;
    const float v = m_version;
    OwnedString target(ReadString());
    const uint32_t serialId = v >= 1.96f ? ReadU32() : 0;
    const uint16_t keyCount = ReadU16();
    const float duration = ReadFloat();
    uint8_t typeCode = ReadU8();
    const uint8_t timed = ReadU8();
    if (m_failed) return;
    // Unknown type codes are treated as matrices, which also fixes their key size at 48 bytes.
    if (typeCode != Quarn3D_AnimationData::TYPE_VECTOR3 && typeCode != Quarn3D_AnimationData::TYPE_FLOAT)
        typeCode = Quarn3D_AnimationData::TYPE_MATRIX;
    // The keys must fit in what is left before any storage is sized for them.
    const uint64_t valueBytes = typeCode == Quarn3D_AnimationData::TYPE_MATRIX    ? 48
                                : typeCode == Quarn3D_AnimationData::TYPE_VECTOR3 ? 12
                                                                                  : 4;
    // For example, 100 timed vector keys need (12 + 4) * 100 = 1,600 bytes.
    if (!HasLeft((valueBytes + (timed ? 4 : 0)) * keyCount)) return;
    Quarn3D_AnimationData* data = Quarn3D_CreateAnimationData(db, target.text, keyCount, typeCode);
    if (!data) return;
    if (v >= 1.96f) data->SetSerialId(serialId > uint32_t(INT32_MAX) ? 0 : int32_t(serialId));
    data->m_duration = duration;
    data->m_kind = Quarn3D_AnimationData::KIND_STEP;
    // The stream holds all values first and then all times, so this order must stay.
    if (!data->ReadValues(*this) || (timed ? !data->ReadTimes(*this) : false)) {
        delete data;
        return;
    }
    // Creation was told the key count but not whether times follow, so an untimed animation has
    // its list emptied here.
    if (!timed) data->GetTimes().clear();
    if (keyCount == 0) {
        delete data;
        return;
    }
    auto* node = static_cast<Quarn3D_Node*>(db->FindElement(target.text, QUARN3D_ELEMENT_NODE));
    if (!node) {
        delete data;
        return;
    }
    // The simulation reads hardpoint matrices, so nothing may move them with
    // the frame clock: not the hardpoints, and not an ancestor of them.
    if (Quarn3D_Node* hardpoints = db->m_hardpointsNode) {
        if (node->IsSelfOrDescendantOf(hardpoints) || hardpoints->IsSelfOrDescendantOf(node)) {
            QUARN3D_WARNING(
                "'%s' : Found animated hardpoint '%s' - not currently supported due to sync issues.",
                OrEmpty(db->GetName()), OrEmpty(node->GetName()));
            delete data;
            return;
        }
    }
    // The channel gets a bare address inside the node, so the node must outlive it. Vector and
    // float keys drive the scale, not the position.
    void* address = nullptr;
    switch (typeCode) {
        case Quarn3D_AnimationData::TYPE_MATRIX:
            address = &node->GetLocalMatrixForWrite();
            break;
        case Quarn3D_AnimationData::TYPE_VECTOR3:
        case Quarn3D_AnimationData::TYPE_FLOAT:
            address = node->GetScaleForWrite();
            break;
        default:
            QUARN3D_WARNING("'%s': unknown animation type on node %s\n", OrEmpty(db->GetName()),
                            OrEmpty(node->GetName()));
            delete data;
            return;
    }
    new Quarn3D_AnimationChannel(db, data, address, nullptr);
    // GetWorldMatrix skips parents flagged as identity, so with the flag left on, an animated node
    // would not move its children.
    node->ClearFlags(Quarn3D_Node::FLAG_IDENTITY);
}

// A reference that cannot be resolved is reported and dropped; the model fails only if the stream
// itself does.
void Quarn3D_Stream::ReadAnimationReference() {
    Quarn3D_Database* db = m_database;
    ReadU8();
    OwnedString target(ReadString());
    OwnedString animation(ReadString());
    // Read and discarded, to bring the stream to the next record.
    if (m_version >= 1.8f) ReadU32();
    if (m_failed) return;
    const char* dbName = OrEmpty(db->GetName());
    if (!target.text) {
        QUARN3D_ERROR("Quarn3D_Stream::ReadAnimationReference(): null destination id in database %s", dbName);
        return;
    }
    if (!animation.text) {
        QUARN3D_ERROR("Quarn3D_Stream::ReadAnimationReference(): null animation id in database %s", dbName);
        return;
    }
    auto* node = static_cast<Quarn3D_Node*>(db->FindElement(target.text, QUARN3D_ELEMENT_NODE));
    if (!node || node->GetNodeType() != QUARN3D_NODE_MESH) {
        QUARN3D_ERROR(
            "Quarn3D_Stream::ReadAnimationReference(): Can't find node %s for animation %s in database %s",
            target.text, animation.text, dbName);
        return;
    }
    // The animation data comes from the shared global database and not from this model, so it must
    // be loaded there first.
    Quarn3D_Database* global = Quarn3D_Scene().globalDatabase;
    auto* data = global ? static_cast<Quarn3D_AnimationData*>(
                              global->FindElement(animation.text, QUARN3D_ELEMENT_ANIMATION_DATA))
                        : nullptr;
    if (!data) {
        QUARN3D_ERROR(
            "Quarn3D_Stream::ReadAnimationReference(): Can't find animation %s for node %s in database %s",
            animation.text, target.text, dbName);
        return;
    }
    // The channel's target is a Vector2, and a 48-byte matrix key, for one, would not fit it.
    if (data->GetTypeCode() != Quarn3D_AnimationData::TYPE_VECTOR2) {
        QUARN3D_ERROR(
            "Quarn3D_Stream::ReadAnimationReference(): In database %s, animation %s has unsupported type.  "
            "Only "
            "texture UV offset animations are supported",
            dbName, animation.text);
        return;
    }
    if (Vector2* offset = Quarn3D_MeshTexCoordOffset(node))
        new Quarn3D_AnimationChannel(db, data, offset, nullptr);
}

// Whole files -----------------------------------------------------------------------

Quarn3D_Database* Quarn3D_ReadModelFile(const char* path, float scale, const char* name) {
    Quarn3D_BinaryFileStream stream;
    if (stream.OpenRead(path, true) != 0) {
        QUARN3D_ERROR("Q3D '%s' cannot be opened", OrEmpty(path));
        return nullptr;
    }
    // May be null after a failed read; the stream is closed either way.
    Quarn3D_Database* db = stream.ReadDatabase(name, scale);
    stream.Close();
    return db;
}

// Runs the same header and count checks as a file, since both go through ReadDatabase. The data
// must stay valid until this returns.
Quarn3D_Database* Quarn3D_ReadModelMemory(const void* data, size_t size, float scale, const char* name) {
    Quarn3D_BinaryFileStream stream;
    stream.OpenMemory(data, size, name);
    Quarn3D_Database* db = stream.ReadDatabase(name, scale);
    stream.Close();
    return db;
}
