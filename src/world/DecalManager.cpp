/*
 * Carries hull decals across a saved game. LoadDecals fills the buckets through AddList with plain
 * records, and GameOpenPostLoad later looks up each list's craft and has ApplyDecal cut the decals
 * into its render instance. The names must have been read by then, since a record holds only an
 * index into them. Saving and loading are static and work on the one manager that GetDecalManager
 * returns.
 */
#include "world/DecalManager.h"

#include <cmath>

#include "core/LLog.h"
#include "core/Plane.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "scene/Quarn3D_Instance.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "services/OdfId.h"
#include "services/ParameterDB.h"

namespace {

double Dot(const Vector3& a, const Vector3& b) {
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// The axis least along the direction: the one of its smallest component
// by size. Compared as signed numbers, a direction along a negative axis
// would pick that axis itself, and the box would have no sides.
Vector3 AuxiliaryAxis(const Vector3& d) {
    // Ties fall through to a usable axis. For (0, 0, -1) the sizes are 0, 0 and 1, neither test
    // holds and y is chosen, which is square to the direction.
    const Vector3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    if (ax < ay) return az < ax ? z : x;
    return az < ay ? z : y;
}

// A record is a creation time, two vectors and an index: 32 bytes at the
// least in either encoding, a list a handle and a count.
constexpr int64_t kRecordBytes = 32;
constexpr int64_t kListBytes = 8;

}  // namespace

DecalManager& GetDecalManager() {
    static DecalManager s_manager;
    return s_manager;
}

namespace {
// Builds the manager while the program's statics are initialised instead of at its first use.
struct RegisterDecalManager {
    RegisterDecalManager() { GetDecalManager(); }
} s_registerDecalManager;
}  // namespace

void DecalManager::ReadNames() {
    m_names.clear();
    OdfId id;
    id.SetName("decal");
    ParameterDB file(id);
    file.GetStringList("decalNames", m_names);
}

void DecalManager::SystemOpen() { ReadNames(); }

void DecalManager::SystemClose() { m_names.clear(); }

DecalManager::DecalList& DecalManager::AddList(EntityHandle craft) {
    // The mask picks the bucket, which works because 64 is a power of two: handle 0x47 goes to
    // bucket 7. The returned reference holds only until the same bucket changes again.
    std::vector<DecalList>& bucket = m_buckets[craft & (kBuckets - 1)];
    bucket.emplace_back();
    bucket.back().craft = craft;
    ++m_listCount;
    return bucket.back();
}

void DecalManager::GameOpenPostLoad() {
    for (std::vector<DecalList>& bucket : m_buckets)
        for (DecalList& list : bucket) {
            auto* craft = dynamic_cast<Craft*>(GetEntityPointerManager().Lookup(list.craft));
            // A list whose handle finds no craft stays in its bucket, with its records' decal
            // handles untouched.
            if (!craft) continue;
            for (DecalRecord& record : list.records) record.decalHandle = ApplyDecal(*craft, record);
        }
}

void DecalManager::GameClose() {
    for (std::vector<DecalList>& bucket : m_buckets) bucket.clear();
    m_listCount = 0;
}

void DecalManager::RemoveCraftDecals(const Craft& craft) {
    std::vector<DecalList>& bucket = m_buckets[craft.GetHandle() & (kBuckets - 1)];
    for (auto it = bucket.begin(); it != bucket.end(); ++it)
        if (it->craft == craft.GetHandle()) {
            bucket.erase(it);
            --m_listCount;
            // The erase invalidates the iterator, so the search must stop here.
            return;
        }
}

void DecalManager::BoxPlanes(const DecalRecord& record, Plane planes[4]) {
    const Vector3& d = record.direction;
    const Vector3 u = Vector3Normalized(Vector3Cross(d, AuxiliaryAxis(d)));
    const Vector3 v = Vector3Normalized(Vector3Cross(d, u));
    const float a = float(Dot(u, record.position));
    const float b = float(Dot(v, record.position));
    const float half = 0.5f * record.size;
    // The two axes span the square and a, b are the centre's distances along them. With direction
    // (0, 0, 1), position (10, 20, 0) and size 8, half is 4 and the planes keep x from 6 to 14 and
    // y from 16 to 24. Nothing bounds the depth along the direction.
    planes[0] = Plane(u.x, u.y, u.z, half - a);
    planes[1] = Plane(v.x, v.y, v.z, half - b);
    planes[2] = Plane(-u.x, -u.y, -u.z, half + a);
    planes[3] = Plane(-v.x, -v.y, -v.z, half + b);
}

int32_t DecalManager::ApplyDecal(Craft& craft, DecalRecord& record) {
    // The negative test must come before the cast, which would turn -1 into a huge index. Indexes
    // come from the saved game while the names come from the current decal.odf, so the two can
    // disagree.
    if (record.nameIndex < 0 || size_t(record.nameIndex) >= m_names.size()) {
        LERROR(
            "DecalManager: craft %08x has a decal of name %d, outside the %d names of decal.odf: skipped\n",
            unsigned(craft.GetHandle()), int(record.nameIndex), int(m_names.size()));
        return -1;
    }
    Quarn3D_Instance* instance = craft.GetRenderInstance();
    if (!instance) return -1;
    Plane planes[4];
    BoxPlanes(record, planes);
    return instance->AddDecal(planes, 4, record.direction, m_names[size_t(record.nameIndex)].c_str(), nullptr,
                              record.creationTime);
}

bool DecalManager::SaveDecals(FileWriter& w) {
    const DecalManager& m = GetDecalManager();
    // The loader reads exactly this many lists, so the count has to match the buckets. AddList,
    // RemoveCraftDecals and GameClose each keep it in step.
    if (!FileWriteInt(w, m.m_listCount, "numberDecalLists")) return false;
    for (const std::vector<DecalList>& bucket : m.m_buckets)
        for (const DecalList& list : bucket) {
            if (!FileWriteInt(w, int32_t(list.craft), "decalCraftHandle") ||
                !FileWriteInt(w, int32_t(list.records.size()), "numOfDecals"))
                return false;
            for (const DecalRecord& d : list.records)
                if (!FileWriteFloat(w, d.creationTime, "decal_creation_time") ||
                    !FileWriteVector(w, d.direction, "decal_direction") ||
                    !FileWriteVector(w, d.position, "decal_position") ||
                    !FileWriteInt(w, d.nameIndex, "decal_name_index"))
                    return false;
        }
    return true;
}

bool DecalManager::LoadDecals(FileReader& r) {
    DecalManager& m = GetDecalManager();
    int32_t lists = 0;
    if (!FileReadInt(r, lists)) return false;
    // Bounds the count by the bytes left before it is used: with 80 bytes left, at most 10 lists
    // pass.
    if (lists < 0 || lists > r.Remaining() / kListBytes) {
        LERROR("CraftDecals: %d decal lists can't fit the %lld bytes left: the saved game is refused\n",
               int(lists), static_cast<long long>(r.Remaining()));
        return false;
    }
    for (int32_t i = 0; i < lists; ++i) {
        int32_t handle = 0, count = 0;
        if (!FileReadInt(r, handle) || !FileReadInt(r, count)) return false;
        if (count < 0 || count > r.Remaining() / kRecordBytes) {
            LERROR(
                "CraftDecals: %d decals of list %d can't fit the %lld bytes left: the saved game is "
                "refused\n",
                int(count), int(i), static_cast<long long>(r.Remaining()));
            return false;
        }
        DecalList& list = m.AddList(EntityHandle(handle));
        // Sized only after the count has passed the check above, so a damaged count can't ask for
        // a huge allocation. The new records keep a decal handle of -1 and the default size, as
        // neither is in the file.
        list.records.resize(size_t(count));
        for (DecalRecord& d : list.records)
            if (!FileReadFloat(r, d.creationTime) || !FileReadVector(r, d.direction) ||
                !FileReadVector(r, d.position) || !FileReadInt(r, d.nameIndex))
                return false;
    }
    return true;
}
