/*
 * Builds, stores and queries trees that halve a box along x, y and z in turn, so that a ray,
 * sphere or segment is tested against the objects near it instead of the whole set. The builders
 * reduce object bounds to a shared 0..255 lattice under one lock, and Build sorts the object
 * numbers into nodes. A tree refers to its objects by number alone, so a query needs the same
 * objects in the same order as the build. Node numbers start at 1 and 0 means no node. Queries
 * derive cell boxes from the root box while descending.
 */
#include "scene/Quarn3D_AxisAlignedBSP.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "core/LConfigValue.h"
#include "core/LMemory.h"
#include "scene/Quarn3D_FaceGroup.h"
#include "scene/Quarn3D_SceneLink.h"
#include "scene/Quarn3D_Stream.h"

// A list shorter than this becomes a leaf, so with 20 a node of 19 faces is stored whole and one
// of 20 is split if its cell still can be.
LCONFIG_DEFINE_INT(g_triBSPMaxObjs, 20, true);
// A face across the split plane stays at the node when its overlap times this factor exceeds the
// cell's volume, so 10 keeps those covering more than a tenth. A larger factor keeps more faces
// high in the tree and makes fewer duplicates.
LCONFIG_DEFINE_INT(g_triBSPRefineFactor, 10, true);
LCONFIG_DEFINE_INT(g_instanceBSPMaxObjs, 2, true);
LCONFIG_DEFINE_INT(g_blobBSPMaxObjs, 25, true);
// Used for both kinds of sphere tree, instances and plain spheres, since both go through
// BuildOverSpheres.
LCONFIG_DEFINE_INT(g_instanceBSPRefineFactor, 8, true);

namespace {

// Serialises every build: the lattice boxes and the build parameters are shared.
std::mutex& BuildLock() {
    // Allocated once and never deleted, so it stays usable while other static objects are being
    // destroyed at exit.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Scratch lattice boxes, indexed by object number. A builder fills them before calling Build,
// BuildNode reads them, and the builder releases them before it drops the build lock.
std::vector<BSPBox>& GlobalBoxes() {
    static std::vector<BSPBox>* boxes = new std::vector<BSPBox>;
    return *boxes;
}

LMemoryPool& TreePool() {
    static LMemoryPool* pool = new LMemoryPool(int32_t(sizeof(Quarn3D_AxisAlignedBSP)), 100);
    return *pool;
}

// Constructs an empty tree in pool memory. It must go back through Free, not delete, and null
// means the pool had no memory to give.
Quarn3D_AxisAlignedBSP* TakeTree() {
    void* memory = TreePool().Alloc();
    if (!memory) return nullptr;
    return new (memory) Quarn3D_AxisAlignedBSP;
}

// Both hook sets are replaced whole by the setters below. Each use tests its pointer first:
// without a hook, instance trees are not built, instance rays hit nothing and face collections
// stay empty.
Quarn3D_InstanceTreeHooks s_instanceHooks;
Quarn3D_TriangleDistanceHooks s_distanceHooks;

float Axis(const Vector3& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }
void SetAxis(Vector3& v, int a, float value) { (a == 0 ? v.x : a == 1 ? v.y : v.z) = value; }

// The face lattice scale, rounded to float. Kept out of line: GCC 12 at -O2
// vectorised the caller's per-axis loop and dropped the rounding on x and y,
// so optimised and debug builds wrote different trees.
[[gnu::noinline]] float FaceLatticeScale(float lo, float hi) { return float(256.0 / (double(hi) - lo)); }

// Truncation toward zero, kept to its low 8 bits.
uint8_t Lattice(double value) { return uint8_t(int64_t(value)); }

}  // namespace

void Quarn3D_SetInstanceTreeHooks(const Quarn3D_InstanceTreeHooks& hooks) { s_instanceHooks = hooks; }
void Quarn3D_SetTriangleDistanceHooks(const Quarn3D_TriangleDistanceHooks& hooks) { s_distanceHooks = hooks; }

// ---- cells ----------------------------------------------------------------------

int BSPCell::Extent(int axis) const {
    // The upper bits of the level count finished x, y, z rounds and the low two bits give the axis
    // split next. At level 5 one round is done and x has been halved again, so the extents are 64,
    // 128 and 128.
    const int k = level >> 2;
    const int a = level & 3;
    switch (axis) {
        case 0:
            return a >= 1 ? 256 >> (k + 1) : 256 >> k;
        case 1:
            return a == 2 ? 256 >> (k + 1) : 256 >> k;
        default:
            return 256 >> k;
    }
}

// Skips levels whose low two bits are 3, as there is no fourth axis: 0, 1, 2, 4, 5, 6, 8 and so
// on.
static uint8_t NextLevel(uint8_t level) {
    const int next = level + 1;
    return uint8_t((next & 3) == 3 ? next + 1 : next);
}

// The lower half keeps the corner; the deeper level alone halves its extent.
BSPCell BSPCell::Lower() const {
    BSPCell c = *this;
    c.level = NextLevel(level);
    return c;
}

BSPCell BSPCell::Upper() const {
    BSPCell c = *this;
    c.level = NextLevel(level);
    // The split axis has not been halved yet in this round, so half its extent is 256 >> (k + 1):
    // 128 at level 0 and 64 at level 4.
    const int half = 256 >> ((level >> 2) + 1);
    switch (Axis()) {
        case 0:
            c.x = uint8_t(x + half);
            break;
        case 1:
            c.y = uint8_t(y + half);
            break;
        default:
            c.z = uint8_t(z + half);
            break;
    }
    return c;
}

void Quarn3D_AxisAlignedBSP::CellBox(const BSPCell& cell, Vector3& lo, Vector3& hi) const {
    // Maps lattice units back to world space, 256 units to the root box's size on each axis. With
    // a root from 0 to 10, a cell at 128 with extent 64 covers 5 to 7.5.
    for (int a = 0; a < 3; ++a) {
        const double size = double(Axis(rootMax, a)) - Axis(rootMin, a);
        SetAxis(lo, a, float(Axis(rootMin, a) + size * cell.Min(a) / 256.0));
        SetAxis(hi, a, float(Axis(rootMin, a) + size * (cell.Min(a) + cell.Extent(a)) / 256.0));
    }
}

// ---- box tests ------------------------------------------------------------------

int OutcodeOfPoint(const Vector3& p, const Vector3& mn, const Vector3& mx) {
    // One bit per face the point lies beyond, low faces in 1, 2, 4 and high faces in 8, 16, 32;
    // below x and above z gives 33. A point on a face counts as inside, giving 0.
    int code = 0;
    if (p.x < mn.x) code += 1;
    if (p.y < mn.y) code += 2;
    if (p.z < mn.z) code += 4;
    if (p.x > mx.x) code += 8;
    if (p.y > mx.y) code += 16;
    if (p.z > mx.z) code += 32;
    return code;
}

// Compares the cube around the sphere, not the sphere itself, so it may accept a box that only a
// corner of the cube reaches. That is enough for choosing cells, as it never rejects a box the
// sphere touches.
bool SphereOverlapsBox(const Vector3& c, float r, const Vector3& mn, const Vector3& mx) {
    for (int a = 0; a < 3; ++a) {
        const float lo = std::max(float(Axis(c, a) - r), Axis(mn, a));
        const float hi = std::min(float(Axis(c, a) + r), Axis(mx, a));
        if (lo > hi) return false;
    }
    return true;
}

bool BoxesOverlap(const Vector3& aMin, const Vector3& aMax, const Vector3& bMin, const Vector3& bMax) {
    for (int a = 0; a < 3; ++a)
        if (std::max(Axis(aMin, a), Axis(bMin, a)) > std::min(Axis(aMax, a), Axis(bMax, a))) return false;
    return true;
}

// Scales about the origin, not the box's centre. The factors must not be negative, or the minimum
// would end up above the maximum.
void ScaleBox(Vector3& boxMin, Vector3& boxMax, float x, float y, float z) {
    boxMin = Vector3(boxMin.x * x, boxMin.y * y, boxMin.z * z);
    boxMax = Vector3(boxMax.x * x, boxMax.y * y, boxMax.z * z);
}

// ---- building -------------------------------------------------------------------

bool Quarn3D_AxisAlignedBSP::Build(int objectCount, int maxObjs, int refineFactor) {
    // Needs the lattice boxes filled for every object and the build lock held by the caller. No
    // objects is a success that leaves root at 0, which the queries treat as an empty tree.
    nodes.clear();
    objectIndices.clear();
    root = 0;
    // Object numbers are kept in 16 bits, so 0..65535 is the whole range.
    if (objectCount > 65536) {
        QUARN3D_ERROR("Axis-aligned tree over %d objects refused: at most 65536 fit", objectCount);
        return false;
    }
    m_maxObjs = maxObjs;
    m_refineFactor = refineFactor;
    m_buildFailed = false;
    std::vector<uint16_t> list(static_cast<size_t>(objectCount));
    for (int i = 0; i < objectCount; ++i) list[size_t(i)] = uint16_t(i);
    root = BuildNode(list, BSPCell{});
    // A failure deep in the recursion only sets the flag, so the partly built nodes are thrown
    // away here and no half tree gets out.
    if (m_buildFailed) {
        nodes.clear();
        objectIndices.clear();
        root = 0;
        return false;
    }
    return true;
}

// Returns the new node's number, which is its array position plus one, or 0 for an empty list. The
// list is consumed: objects handed to children are removed and the rest stay as this node's own.
uint16_t Quarn3D_AxisAlignedBSP::BuildNode(std::vector<uint16_t>& list, const BSPCell& cell) {
    if (list.empty() || m_buildFailed) return 0;
    // Node numbers are 16 bits wide and 0 is taken, which leaves 65535.
    if (nodes.size() >= 65535) {
        QUARN3D_ERROR("Axis-aligned tree refused: more than 65535 nodes");
        m_buildFailed = true;
        return 0;
    }
    nodes.push_back(BSPNode{});
    // Kept as a position, not a reference, because the recursive calls below grow the array and
    // may move it.
    const size_t self = nodes.size() - 1;
    const uint16_t number = uint16_t(nodes.size());

    // Appends the objects to the shared index array and packs where they start and how many there
    // are into one word, the count in the low 10 bits. A start of 5 with 3 objects gives 5 << 10 |
    // 3 = 5123.
    auto store = [&](const std::vector<uint16_t>& own) {
        if (own.empty()) {
            nodes[self].word = BSPNode::kNoObjects << 10;
            return;
        }
        if (own.size() > BSPNode::kMaxCount || objectIndices.size() >= BSPNode::kNoObjects) {
            QUARN3D_ERROR("Axis-aligned tree refused: %zu objects at one node (at most 1023)", own.size());
            m_buildFailed = true;
            return;
        }
        nodes[self].word = uint32_t(objectIndices.size()) << 10 | uint32_t(own.size());
        objectIndices.insert(objectIndices.end(), own.begin(), own.end());
    };

    // The level limit ends the recursion when many objects share one small spot and no split can
    // separate them.
    if (int(list.size()) < m_maxObjs || cell.level >= BSPCell::kMaxLevel) {
        store(list);
        return number;
    }

    const std::vector<BSPBox>& boxes = GlobalBoxes();
    const int a = cell.Axis();
    // First lattice step of the upper half, the same value as the upper cell's minimum.
    const int s = cell.Min(a) + cell.Extent(a) / 2;
    const uint32_t volume = cell.Volume();
    std::vector<uint16_t> lowerList, upperList;
    lowerList.reserve(list.size());
    upperList.reserve(list.size());
    size_t i = 0;
    while (i < list.size()) {
        const BSPBox& b = boxes[list[i]];
        // Box bounds are inclusive. With s = 128, a box 100..127 goes down only, 128..140 up only,
        // and 100..128 lies on both sides.
        const bool lower = b.min[a] < s;
        const bool upper = b.max[a] >= s;
        if (lower && upper) {
            // Lattice volume of the part of the box inside this cell. The box is clipped first
            // because it may reach into neighbouring cells; 100..130 in a cell 0..255 spans 31
            // steps, both ends counted.
            uint32_t overlap = 1;
            for (int k = 0; k < 3; ++k) {
                const int cellMin = cell.Min(k);
                const int cellMax = cellMin + cell.Extent(k) - 1;
                const int span = std::min<int>(b.max[k], cellMax) - std::max<int>(b.min[k], cellMin) + 1;
                overlap *= uint32_t(std::max(span, 0));
            }
            // Large straddlers stay here so that they are not copied into both children at every
            // further split. The overlap is at most 2^24, so the product fits 32 bits for factors
            // up to 255.
            if (uint32_t(m_refineFactor) * overlap > volume) {
                ++i;
                continue;
            }
        }
        // A small straddler goes into both lists, so one object number can appear in several nodes
        // and queries must cope with meeting it again.
        if (lower) lowerList.push_back(list[i]);
        if (upper) upperList.push_back(list[i]);
        // Fills the gap with the last entry instead of shifting the list. The index does not
        // advance, because the moved entry has not been looked at yet.
        list[i] = list.back();
        list.pop_back();
    }
    store(list);
    // The parent took its number before either child is built, so children always have higher
    // numbers. ReadAxisAlignedBSP refuses records that break this.
    const uint16_t lo = BuildNode(lowerList, cell.Lower());
    const uint16_t hi = BuildNode(upperList, cell.Upper());
    nodes[self].lower = lo;
    nodes[self].upper = hi;
    return number;
}

// Lattice boxes of spheres, the root box widened by extent x 0.001 (an axis
// without extent takes the face trees' constant margin).
static bool SphereBoxes(Quarn3D_AxisAlignedBSP& tree, const Vector3* centres, const float* radii, int count) {
    // Needs at least one sphere, which both callers check before they get here.
    Vector3 mn = centres[0] - Vector3(radii[0], radii[0], radii[0]);
    Vector3 mx = centres[0] + Vector3(radii[0], radii[0], radii[0]);
    for (int i = 1; i < count; ++i) {
        const Vector3 r(radii[i], radii[i], radii[i]);
        const Vector3 lo = centres[i] - r, hi = centres[i] + r;
        mn = Vector3(std::min(mn.x, lo.x), std::min(mn.y, lo.y), std::min(mn.z, lo.z));
        mx = Vector3(std::max(mx.x, hi.x), std::max(mx.y, hi.y), std::max(mx.z, hi.z));
    }
    double scale[3];
    for (int a = 0; a < 3; ++a) {
        const float extent = Axis(mx, a) - Axis(mn, a);
        // The margin keeps the outermost bounds inside the lattice. For an extent of 10 the box
        // grows to 10.02 and the far side lands at about 255.7, stored as 255; without it 256
        // would wrap to 0 in eight bits.
        const float margin = extent > 0.0f ? float(extent * 0.001) : 0.01f;
        SetAxis(mn, a, Axis(mn, a) - margin);
        SetAxis(mx, a, Axis(mx, a) + margin);
        scale[a] = 256.0 / (double(Axis(mx, a)) - Axis(mn, a));
    }
    tree.rootMin = mn;
    tree.rootMax = mx;
    std::vector<BSPBox>& boxes = GlobalBoxes();
    boxes.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        for (int a = 0; a < 3; ++a) {
            const double c = Axis(centres[i], a);
            boxes[size_t(i)].min[a] = Lattice((c - radii[i] - Axis(mn, a)) * scale[a]);
            boxes[size_t(i)].max[a] = Lattice((c + radii[i] - Axis(mn, a)) * scale[a]);
        }
    }
    return true;
}

// Common end of the two sphere builders. Returns null when no tree could be allocated or Build
// refused, and the caller owns the tree otherwise.
static Quarn3D_AxisAlignedBSP* BuildOverSpheres(const Vector3* centres, const float* radii, int count,
                                                int maxObjs) {
    std::lock_guard<std::mutex> guard(BuildLock());
    Quarn3D_AxisAlignedBSP* tree = TakeTree();
    if (tree) {
        SphereBoxes(*tree, centres, radii, count);
        if (!tree->Build(count, maxObjs, g_instanceBSPRefineFactor)) {
            Quarn3D_AxisAlignedBSP::Free(tree);
            tree = nullptr;
        }
    }
    // Swapping with an empty vector gives the memory back, which clear would keep reserved.
    std::vector<BSPBox>().swap(GlobalBoxes());
    return tree;
}

Quarn3D_AxisAlignedBSP* BuildFaceTree(const Quarn3D_FaceGroup& group, const Vector3* positions,
                                      int positionCount) {
    const int faceCount = group.GetFaceCount();
    const int cornerCount = group.GetCornerCount();
    // Null here means there is nothing to build over. A group with corners but no faces still
    // gives a tree, an empty one whose root is 0.
    if (cornerCount == 0 || positionCount == 0) return nullptr;
    // Corners and faces are both checked up front because the loops below index the positions and
    // lattice values without further tests.
    for (const Quarn3D_FaceGroup::Corner& c : group.corners)
        if (c.positionIndex < 0 || c.positionIndex >= positionCount) {
            QUARN3D_ERROR("Face tree refused: a corner's position index is outside the mesh");
            return nullptr;
        }
    for (const Quarn3D_FaceGroup::Face& f : group.faces)
        for (int k = 0; k < 3; ++k)
            if (f.c[k] < 0 || f.c[k] >= cornerCount) {
                QUARN3D_ERROR("Face tree refused: a face's corner is outside the group");
                return nullptr;
            }

    std::lock_guard<std::mutex> guard(BuildLock());
    std::vector<BSPBox>& boxes = GlobalBoxes();
    boxes.resize(size_t(faceCount));

    Vector3 mn = positions[group.corners[0].positionIndex];
    Vector3 mx = mn;
    for (int i = 1; i < cornerCount; ++i) {
        const Vector3& p = positions[group.corners[size_t(i)].positionIndex];
        mn = Vector3(std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z));
        mx = Vector3(std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z));
    }
    double scale[3];
    for (int a = 0; a < 3; ++a) {
        // The constant part gives a flat mesh some thickness: with all points at one z, the box is
        // still 0.02 deep and the scale's divisor is not zero. The proportional part keeps the far
        // side below step 256, as for spheres.
        const float m = float((double(Axis(mx, a)) - Axis(mn, a)) * 0.001 + 0.01);
        SetAxis(mn, a, Axis(mn, a) - m);
        SetAxis(mx, a, Axis(mx, a) + m);
        scale[a] = FaceLatticeScale(Axis(mn, a), Axis(mx, a));
    }
    // Each corner is put on the lattice once, three bytes per corner, since several faces can
    // share it.
    std::vector<uint8_t> q(size_t(cornerCount) * 3);
    for (int i = 0; i < cornerCount; ++i) {
        const Vector3& p = positions[group.corners[size_t(i)].positionIndex];
        for (int a = 0; a < 3; ++a)
            q[size_t(i) * 3 + size_t(a)] = Lattice((double(Axis(p, a)) - Axis(mn, a)) * scale[a]);
    }
    for (int f = 0; f < faceCount; ++f) {
        const Quarn3D_FaceGroup::Face& face = group.faces[size_t(f)];
        BSPBox& b = boxes[size_t(f)];
        for (int a = 0; a < 3; ++a) {
            const uint8_t v0 = q[size_t(face.c[0]) * 3 + size_t(a)];
            const uint8_t v1 = q[size_t(face.c[1]) * 3 + size_t(a)];
            const uint8_t v2 = q[size_t(face.c[2]) * 3 + size_t(a)];
            // The three corners bound the whole triangle, so their smallest and largest steps are
            // its box.
            b.min[a] = std::min({v0, v1, v2});
            b.max[a] = std::max({v0, v1, v2});
        }
    }
    Quarn3D_AxisAlignedBSP* tree = TakeTree();
    if (tree) {
        tree->rootMin = mn;
        tree->rootMax = mx;
        if (!tree->Build(faceCount, g_triBSPMaxObjs, g_triBSPRefineFactor)) {
            Quarn3D_AxisAlignedBSP::Free(tree);
            tree = nullptr;
        }
    }
    std::vector<BSPBox>().swap(boxes);
    return tree;
}

Quarn3D_AxisAlignedBSP* BuildInstanceTree(Quarn3D_Instance* const* instances, int count) {
    if (count <= 0 || !s_instanceHooks.worldSphere) return nullptr;
    std::vector<Vector3> centres(static_cast<size_t>(count));
    std::vector<float> radii(static_cast<size_t>(count));
    // One instance without a sphere refuses the whole tree. Leaving it out would shift the numbers
    // after it, and the ray query uses those numbers as positions in the caller's array.
    for (int i = 0; i < count; ++i)
        if (!s_instanceHooks.worldSphere(instances[i], &centres[size_t(i)], &radii[size_t(i)]))
            return nullptr;
    return BuildOverSpheres(centres.data(), radii.data(), count, g_instanceBSPMaxObjs);
}

Quarn3D_AxisAlignedBSP* BuildSphereTree(const float* spheres, int count) {
    if (count <= 0) return nullptr;
    std::vector<Vector3> centres(static_cast<size_t>(count));
    std::vector<float> radii(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Four floats per sphere, the radius first and then x, y, z. WalkSphere reads the same
        // layout.
        radii[size_t(i)] = spheres[i * 4];
        centres[size_t(i)] = Vector3(spheres[i * 4 + 1], spheres[i * 4 + 2], spheres[i * 4 + 3]);
    }
    return BuildOverSpheres(centres.data(), radii.data(), count, g_blobBSPMaxObjs);
}

void Quarn3D_AxisAlignedBSP::Free(Quarn3D_AxisAlignedBSP* tree) {
    if (!tree) return;
    // The tree was constructed in pool memory, so its destructor is run by hand to release the
    // vectors before the block returns to the pool.
    tree->~Quarn3D_AxisAlignedBSP();
    TreePool().Free(tree);
}

void ReleaseBSPPool() {
    // Waits for a running build, which holds the lock from taking its tree until it is filled.
    std::lock_guard<std::mutex> guard(BuildLock());
    TreePool().FreeAll();
}

// ---- records --------------------------------------------------------------------

void Quarn3D_AxisAlignedBSP::Write(Quarn3D_Stream& stream) const {
    // The record is the root box, the node count and 8 bytes per node, the index count and 2 bytes
    // per index, then the root. ReadAxisAlignedBSP must read the same order; three nodes and five
    // indices take 68 bytes.
    const float box[6] = {rootMin.x, rootMin.y, rootMin.z, rootMax.x, rootMax.y, rootMax.z};
    for (float f : box) stream.WriteFloat(f);
    stream.WriteU32(uint32_t(nodes.size()));
    for (const BSPNode& n : nodes) {
        stream.WriteU16(n.lower);
        stream.WriteU16(n.upper);
        stream.WriteU32(n.word);
    }
    stream.WriteU32(uint32_t(objectIndices.size()));
    for (uint16_t i : objectIndices) stream.WriteU16(i);
    stream.WriteU16(root);
}

// Reads three generations of the record into the current node form, then checks the links and
// ranges before returning the tree. A negative objectLimit skips the check of object numbers,
// which leaves matching the tree to its objects to the caller.
Quarn3D_AxisAlignedBSP* ReadAxisAlignedBSP(Quarn3D_Stream& stream, int objectLimit) {
    // Counts are bounded by what the node format can address, so a bad count
    // cannot ask for gigabytes before the stream runs dry.
    constexpr uint32_t kMaxNodes = 65535;
    constexpr uint32_t kMaxIndices = BSPNode::kNoObjects;
    const float v = stream.GetVersion();
    Quarn3D_AxisAlignedBSP* tree = TakeTree();
    if (!tree) return nullptr;
    // Every refusal after this point goes through here so that the tree goes back to the pool.
    auto refuse = [&](const char* why) -> Quarn3D_AxisAlignedBSP* {
        QUARN3D_ERROR("Tree record in '%s' refused: %s", stream.GetName(), why);
        Quarn3D_AxisAlignedBSP::Free(tree);
        return nullptr;
    };
    float box[6];
    for (float& f : box) f = stream.ReadFloat();
    tree->rootMin = Vector3(box[0], box[1], box[2]);
    tree->rootMax = Vector3(box[3], box[4], box[5]);
    if (v >= 1.993f) {
        const uint32_t n = stream.ReadU32();
        if (n > kMaxNodes) return refuse("node count too large");
        tree->nodes.resize(n);
        for (BSPNode& node : tree->nodes) {
            node.lower = stream.ReadU16();
            node.upper = stream.ReadU16();
            const uint32_t word = stream.ReadU32();
            // Records before 2.04 hold the start in the upper 16 bits and the count in the low 10.
            // A start of 5 with 3 objects is 0x00050003 there and becomes 5123 here.
            node.word = v < 2.04f ? ((word >> 16) << 10) | (word & 0x3FFu) : word;
            if (stream.Failed()) return refuse("cut off");
        }
    } else {
        // The oldest records keep nodes with children and nodes with objects in two separate
        // arrays, which are joined here with the object nodes last.
        const uint32_t m = stream.ReadU32();
        if (m > kMaxNodes) return refuse("node count too large");
        std::vector<BSPNode> interior(m);
        for (BSPNode& node : interior) {
            int16_t child[2];
            for (int16_t& c : child) c = int16_t(stream.ReadU16());
            uint32_t number[2];
            // A negative child points into the second array and is moved past the first: with m =
            // 10, a child of -3 gives ~(-3) = 2 and so number 12. Other values are already numbers
            // in the first array.
            for (int k = 0; k < 2; ++k)
                number[k] = child[k] < 0 ? m + uint32_t(uint16_t(~child[k])) : uint32_t(child[k]);
            if (number[0] > kMaxNodes || number[1] > kMaxNodes) return refuse("child outside the tree");
            node.lower = uint16_t(number[0]);
            node.upper = uint16_t(number[1]);
            node.word = BSPNode::kNoObjects << 10;
            if (stream.Failed()) return refuse("cut off");
        }
        const uint32_t l = stream.ReadU32();
        // Added in 64 bits so that a huge count cannot wrap round and pass the limit.
        if (uint64_t(m) + l > kMaxNodes) return refuse("node count too large");
        tree->nodes = std::move(interior);
        for (uint32_t i = 0; i < l; ++i) {
            const uint32_t count = stream.ReadU16();
            const uint32_t first = stream.ReadU16();
            if (count > BSPNode::kMaxCount) return refuse("too many objects at a node");
            tree->nodes.push_back(BSPNode{0, 0, first << 10 | count});
            if (stream.Failed()) return refuse("cut off");
        }
    }
    const uint32_t indexCount = stream.ReadU32();
    if (indexCount > kMaxIndices) return refuse("index count too large");
    tree->objectIndices.resize(indexCount);
    for (uint16_t& i : tree->objectIndices) {
        i = stream.ReadU16();
        if (stream.Failed()) return refuse("cut off");
    }
    const int16_t rootValue = int16_t(stream.ReadU16());
    if (stream.Failed()) return refuse("cut off");
    // A built tree's root is 1, or 0 when it is empty. A negative value in the record is replaced
    // by its magnitude.
    tree->root = uint16_t(rootValue < 0 ? -int32_t(rootValue) : rootValue);

    const size_t nodeCount = tree->nodes.size();
    if (tree->root > nodeCount) return refuse("root outside the tree");
    for (const BSPNode& node : tree->nodes) {
        if (node.lower > nodeCount || node.upper > nodeCount) return refuse("child outside the tree");
        // Nodes without objects carry a marker as their start, which lies outside the array, so
        // only nodes with a count are tested.
        if (node.Count() && uint64_t(node.First()) + node.Count() > indexCount)
            return refuse("object list outside the index array");
    }
    // Only a real tree: nodes are numbered in pre-order, so a child's number
    // lies above its parent's, and no node has two parents. A loop or a
    // shared child would make every query walk the same nodes again and
    // again (exponential work within the depth limit).
    std::vector<uint8_t> hasParent(nodeCount + 1, 0);
    for (size_t i = 0; i < nodeCount; ++i) {
        const uint32_t number = uint32_t(i + 1);
        for (uint16_t child : {tree->nodes[i].lower, tree->nodes[i].upper}) {
            if (!child) continue;
            // The range check above has already run, so the child can index hasParent, which has
            // one extra slot because numbers start at 1.
            if (child <= number) return refuse("a child numbered at or below its parent");
            if (hasParent[child]) return refuse("a node with two parents");
            hasParent[child] = 1;
        }
    }
    if (tree->root && hasParent[tree->root]) return refuse("the root is another node's child");
    if (objectLimit >= 0)
        for (uint16_t i : tree->objectIndices)
            if (int(i) >= objectLimit) return refuse("object index outside the group");
    return tree;
}

// ---- ray query ------------------------------------------------------------------

// The point of a-b on the face the outcode names (x, then y, then z).
static bool ClipSegmentToBoxFace(const Vector3& a, const Vector3& b, int code, const Vector3& mn,
                                 const Vector3& mx, Vector3& out) {
    // Tries each face the start point lies beyond and accepts the first crossing that falls within
    // the box. When none does, the segment misses the box and the result is false.
    for (int axis = 0; axis < 3; ++axis) {
        const int lowBit = 1 << axis, highBit = 8 << axis;
        if (!(code & (lowBit | highBit))) continue;
        const float face = (code & lowBit) ? Axis(mn, axis) : Axis(mx, axis);
        const double da = double(Axis(b, axis)) - Axis(a, axis);
        // The segment runs parallel to this face and cannot cross it; dividing would fail.
        if (da == 0.0) continue;
        // For a.x = -2, b.x = 6 and a face at 0, t is 2 / 8 = 0.25.
        const double t = (double(face) - Axis(a, axis)) / da;
        Vector3 p(float(a.x + t * (double(b.x) - a.x)), float(a.y + t * (double(b.y) - a.y)),
                  float(a.z + t * (double(b.z) - a.z)));
        // Set exactly to the face, because rounding could leave the point just outside and the
        // outcode test would then reject it.
        SetAxis(p, axis, face);
        if (OutcodeOfPoint(p, mn, mx) == 0) {
            out = p;
            return true;
        }
    }
    return false;
}

bool Quarn3D_AxisAlignedBSP::Raycast(BSPRay& ray, BSPRaycastCallback& callback) const {
    if (root == 0) return false;
    const Vector3 d = ray.end - ray.start;
    // The segment ends at the best fraction so far, so parts of the tree beyond an earlier hit are
    // not entered.
    const Vector3 e(float(ray.start.x + double(d.x) * ray.bestFraction),
                    float(ray.start.y + double(d.y) * ray.bestFraction),
                    float(ray.start.z + double(d.z) * ray.bestFraction));
    const int cs = OutcodeOfPoint(ray.start, rootMin, rootMax);
    const int ce = OutcodeOfPoint(e, rootMin, rootMax);
    // A shared bit means both ends lie beyond the same face, so the segment cannot reach the box.
    if (cs & ce) return false;
    Vector3 entry = ray.start, exit = e;
    // Each end outside the box is moved to where the segment meets it, with the second call
    // running backwards from the far end. WalkRay needs both points inside the root box.
    if (cs && !ClipSegmentToBoxFace(ray.start, e, cs, rootMin, rootMax, entry)) return false;
    if (ce && !ClipSegmentToBoxFace(e, ray.start, ce, rootMin, rootMax, exit)) return false;
    return WalkRay(BSPCell{}, root, ray, entry, exit, callback);
}

// Tests the node's own objects, then the halves the piece from entry to exit passes through, in
// ray order. Returns whether anything was hit; hit details travel through the ray and the
// callback.
bool Quarn3D_AxisAlignedBSP::WalkRay(const BSPCell& cell, uint32_t number, BSPRay& ray, const Vector3& entry,
                                     const Vector3& exit, BSPRaycastCallback& callback) const {
    if (number == 0 || number > nodes.size()) return false;
    const BSPNode& node = nodes[number - 1];
    bool own = false;
    if (node.Count()) {
        own = callback.TestObjects(ray, int(node.Count()), &objectIndices[node.First()]);
        // Any hit settles a plain query. A nearest query goes on, since a child may hold something
        // closer.
        if (own && !(ray.flags & BSPRay::FLAG_NEAREST)) return true;
    }
    // Level 30 is the deepest a built tree reaches; a deeper record is cyclic.
    if ((node.lower == 0 && node.upper == 0) || cell.level >= BSPCell::kMaxLevel) return own;
    const int a = cell.Axis();
    const BSPCell lowerCell = cell.Lower(), upperCell = cell.Upper();
    const float p =
        float(Axis(rootMin, a) + (double(Axis(rootMax, a)) - Axis(rootMin, a)) * upperCell.Min(a) / 256.0);
    // A point exactly on the plane belongs to the upper half, which matches the build, where step
    // s is the upper half's first.
    const bool entryUpper = p <= Axis(entry, a);
    const bool exitUpper = p <= Axis(exit, a);
    // Both ends on one side means the other half is never entered and can be skipped.
    if (entryUpper == exitUpper) {
        const bool r = entryUpper ? WalkRay(upperCell, node.upper, ray, entry, exit, callback)
                                  : WalkRay(lowerCell, node.lower, ray, entry, exit, callback);
        return own || r;
    }
    // Measured on the whole ray and not on the clipped piece, so rounding does not build up with
    // depth. The divisor is not zero because entry and exit differ along this axis.
    const double t = (double(p) - Axis(ray.start, a)) / (double(Axis(ray.end, a)) - Axis(ray.start, a));
    const Vector3 c(float(ray.start.x + t * (double(ray.end.x) - ray.start.x)),
                    float(ray.start.y + t * (double(ray.end.y) - ray.start.y)),
                    float(ray.start.z + t * (double(ray.end.z) - ray.start.z)));
    bool r;
    // The half holding the entry point is walked first, with the piece cut at the crossing point.
    // The far half is walked only when the near one reports no hit.
    if (entryUpper) {
        r = WalkRay(upperCell, node.upper, ray, entry, c, callback);
        if (!r) r = WalkRay(lowerCell, node.lower, ray, c, exit, callback);
    } else {
        r = WalkRay(lowerCell, node.lower, ray, entry, c, callback);
        if (!r) r = WalkRay(upperCell, node.upper, ray, c, exit, callback);
    }
    return own || r;
}

bool FaceGroupRaycastCallback::TestObjects(BSPRay& ray, int count, const uint16_t* objectIndices) {
    // The object numbers are face numbers of the group, so the node's list is passed on as it is.
    return m_group.RaycastFaceList(count, objectIndices, ray, m_positions);
}

// The group and positions must be the ones the tree was built from. A null tree is a miss.
bool RaycastFaceGroupTree(const Quarn3D_AxisAlignedBSP* tree, BSPRay& ray, const Quarn3D_FaceGroup& group,
                          const Vector3* positions) {
    if (!tree) return false;
    FaceGroupRaycastCallback callback(group, positions);
    return tree->Raycast(ray, callback);
}

// Keeps one visited byte per instance for a single query, so a callback must not be reused for a
// second ray.
InstanceListRaycastCallback::InstanceListRaycastCallback(Quarn3D_Instance* const* instances, int count)
    : m_instances(instances), m_visited(size_t(std::max(count, 0)), 0) {}

bool InstanceListRaycastCallback::TestObjects(BSPRay& ray, int count, const uint16_t* objectIndices) {
    bool hit = false;
    for (int i = 0; i < count; ++i) {
        const uint16_t k = objectIndices[i];
        // An instance can be listed in several nodes and would otherwise be raycast once for each.
        // Numbers beyond the caller's count are skipped.
        if (k >= m_visited.size() || m_visited[k]) continue;
        m_visited[k] = 1;
        if (s_instanceHooks.raycastSegment && s_instanceHooks.raycastSegment(m_instances[k], ray)) {
            if (!(ray.flags & BSPRay::FLAG_NEAREST)) return true;
            hit = true;
        }
    }
    return hit;
}

// Makes a fresh callback for each ray so that the visited marks start at 0. The instances must be
// in the order given to BuildInstanceTree.
bool RaycastInstanceTree(const Quarn3D_AxisAlignedBSP* tree, BSPRay& ray, Quarn3D_Instance* const* instances,
                         int count) {
    if (!tree) return false;
    InstanceListRaycastCallback callback(instances, count);
    return tree->Raycast(ray, callback);
}

// ---- sphere and face collection queries ------------------------------------------

bool Quarn3D_AxisAlignedBSP::SphereTouchesAny(const float* spheres, const Vector3& centre,
                                              float radius) const {
    // The sphere array must cover every object number in the tree, because WalkSphere does not
    // check them against a count.
    if (root == 0 || !SphereOverlapsBox(centre, radius, rootMin, rootMax)) return false;
    return WalkSphere(BSPCell{}, root, spheres, centre, radius);
}

// Looks at the node's own spheres before the children and stops at the first that passes, so the
// order of the nodes decides how early it ends but not the result.
bool Quarn3D_AxisAlignedBSP::WalkSphere(const BSPCell& cell, uint32_t number, const float* spheres,
                                        const Vector3& q, float radius) const {
    if (number == 0 || number > nodes.size()) return false;
    const BSPNode& node = nodes[number - 1];
    const double rr = double(radius) * radius;
    for (uint32_t i = 0; i < node.Count(); ++i) {
        const float* s = spheres + size_t(objectIndices[node.First() + i]) * 4;
        const Vector3 c(s[1], s[2], s[3]);
        if (Vector3DistanceSquared(c, q) < double(s[0]) * s[0] + rr) return true;
    }
    if (cell.level >= BSPCell::kMaxLevel) return false;
    Vector3 lo, hi;
    const BSPCell lowerCell = cell.Lower(), upperCell = cell.Upper();
    CellBox(lowerCell, lo, hi);
    // A child is entered only when it exists and the query's cube meets its cell. Objects are
    // listed in the cells they reach, so a cell the query misses can be skipped.
    if (node.lower && SphereOverlapsBox(q, radius, lo, hi) &&
        WalkSphere(lowerCell, node.lower, spheres, q, radius))
        return true;
    CellBox(upperCell, lo, hi);
    return node.upper && SphereOverlapsBox(q, radius, lo, hi) &&
           WalkSphere(upperCell, node.upper, spheres, q, radius);
}

// Shared walk of the two face collections: overlap decides which cells to enter and test decides
// which faces to keep. Missing children need no check here, as number 0 returns at once.
template <class Test, class Overlap>
void Quarn3D_AxisAlignedBSP::WalkCollect(const BSPCell& cell, uint32_t number, std::vector<int>& out,
                                         Test& test, Overlap& overlap) const {
    if (number == 0 || number > nodes.size()) return;
    const BSPNode& node = nodes[number - 1];
    for (uint32_t i = 0; i < node.Count(); ++i) {
        const int face = objectIndices[node.First() + i];
        // A face that crosses split planes turns up in several nodes, so it is added only if not
        // yet listed. The search is linear in the faces found so far.
        if (test(face) && std::find(out.begin(), out.end(), face) == out.end()) out.push_back(face);
    }
    if (cell.level >= BSPCell::kMaxLevel) return;
    Vector3 lo, hi;
    const BSPCell lowerCell = cell.Lower(), upperCell = cell.Upper();
    CellBox(lowerCell, lo, hi);
    if (overlap(lo, hi)) WalkCollect(lowerCell, node.lower, out, test, overlap);
    CellBox(upperCell, lo, hi);
    if (overlap(lo, hi)) WalkCollect(upperCell, node.upper, out, test, overlap);
}

void Quarn3D_AxisAlignedBSP::CollectFacesInSphere(std::vector<int>& out, const Quarn3D_FaceGroup& group,
                                                  const Vector3* positions, const Vector3& centre,
                                                  float radius) const {
    // Old contents are dropped first, so every early return leaves an empty list.
    out.clear();
    if (root == 0 || !SphereOverlapsBox(centre, radius, rootMin, rootMax)) return;
    if (!s_distanceHooks.pointTriangle) {
        QUARN3D_ERROR("Face collection needs the engine's triangle distances");
        return;
    }
    const double rr = double(radius) * radius;
    auto test = [&](int f) {
        // Protects the face lookup when the tree refers to more faces than the group has. The
        // position indices are not checked again here.
        if (f >= group.GetFaceCount()) return false;
        const Quarn3D_FaceGroup::Face& face = group.faces[size_t(f)];
        const Vector3& p0 = positions[group.corners[size_t(face.c[0])].positionIndex];
        const Vector3 e0 = positions[group.corners[size_t(face.c[1])].positionIndex] - p0;
        const Vector3 e1 = positions[group.corners[size_t(face.c[2])].positionIndex] - p0;
        float s, t;
        // The hook's result is compared with the squared radius, so it has to be a squared
        // distance. A face exactly at the radius is left out.
        return double(s_distanceHooks.pointTriangle(centre, p0, e0, e1, &s, &t)) < rr;
    };
    auto overlap = [&](const Vector3& lo, const Vector3& hi) {
        return SphereOverlapsBox(centre, radius, lo, hi);
    };
    WalkCollect(BSPCell{}, root, out, test, overlap);
}

void Quarn3D_AxisAlignedBSP::CollectFacesNearSegment(std::vector<int>& out, const Quarn3D_FaceGroup& group,
                                                     const Vector3* positions, const Vector3& a,
                                                     const Vector3& b, float radius) const {
    out.clear();
    const Vector3 r(radius, radius, radius);
    // Box around the segment grown by the radius: from x = 2 to x = -1 with radius 0.5 it covers
    // -1.5 to 2.5. A long diagonal therefore enters more cells than it passes, and the distance
    // test sorts out the extra faces.
    const Vector3 segMin = Vector3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)) - r;
    const Vector3 segMax = Vector3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)) + r;
    if (root == 0 || !BoxesOverlap(segMin, segMax, rootMin, rootMax)) return;
    if (!s_distanceHooks.segmentTriangle) {
        QUARN3D_ERROR("Face collection needs the engine's triangle distances");
        return;
    }
    const double rr = double(radius) * radius;
    // The full vector from a to b, not a unit direction, so its length carries the segment's end
    // to the hook.
    const Vector3 dir = b - a;
    auto test = [&](int f) {
        if (f >= group.GetFaceCount()) return false;
        const Quarn3D_FaceGroup::Face& face = group.faces[size_t(f)];
        const Vector3& p0 = positions[group.corners[size_t(face.c[0])].positionIndex];
        const Vector3 e0 = positions[group.corners[size_t(face.c[1])].positionIndex] - p0;
        const Vector3 e1 = positions[group.corners[size_t(face.c[2])].positionIndex] - p0;
        return double(s_distanceHooks.segmentTriangle(a, dir, p0, e0, e1)) < rr;
    };
    // Uses the one grown box for every cell, so the radius must not be added a second time here.
    auto overlap = [&](const Vector3& lo, const Vector3& hi) { return BoxesOverlap(segMin, segMax, lo, hi); };
    WalkCollect(BSPCell{}, root, out, test, overlap);
}
