/*
 * Keeps polylines of world points in one doubly linked global list; constructors join it and the
 * destructor leaves it, so label search, saving and mass deletion are plain walks over it. Edits
 * to the points clear the running lengths, which are built again when a distance along the path is
 * next asked for; SetLastPoint mends the last entry instead. Loading maps the pointer id stored
 * with a path to the new object, so that saved references to it can be resolved. Asteroid, nebula
 * and clamping work goes through callbacks of the tactical services, each tested for null before
 * use.
 */
#include "net/AiPath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/LittleEndian.h"
#include "core/LLog.h"
#include "services/WorldSave.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "net/TacticalServices.h"

// Head and tail are null together when the list is empty; Link and the destructor are the places
// that change them and the count.
AiPath* AiPath::s_first = nullptr;
AiPath* AiPath::s_last = nullptr;
int32_t AiPath::s_count = 0;

namespace {

// Files after this version hold one vector entry per point.
constexpr int32_t kVersionPointPerEntry = 3001;
// Files up to this version have no nebula type; they give 1.
constexpr int32_t kVersionNoNebulaType = 2065;
// An anchor this near point 0 lies on it (a text save rounds both alike,
// but a clamp into the map may not).
constexpr float kAnchorReach = 0.01f;

// The caller owns the copy and frees it with delete[]. Null stays null, which is what marks a path
// as unnamed.
char* CopyLabel(const char* label) {
    if (!label) return nullptr;
    const size_t n = std::strlen(label);
    char* copy = new char[n + 1];
    std::memcpy(copy, label, n + 1);
    return copy;
}

float Distance(const Vector3& a, const Vector3& b) { return static_cast<float>((b - a).Length()); }

float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

bool Refuse(const char* what) {
    LLOG(LogDefaultSource(), LOG_WARN, "AiPath::Load(): %s\n", what);
    return false;
}

}  // namespace

AiPath::AiPath() { Link(); }

// The path has no points yet, so its anchor stays at the origin until the first point arrives.
AiPath::AiPath(const char* label) : pathType(TYPE_PLAIN), m_pLabel(CopyLabel(label)) { Link(); }

AiPath::AiPath(const Vector3& point) : pathType(TYPE_PLAIN), m_points{point}, m_anchor(point) { Link(); }

AiPath::AiPath(const Vector3& start, const Vector3& goal, const char* label)
    : pathType(TYPE_PLAIN), m_points{start, goal}, m_pLabel(CopyLabel(label)), m_anchor(start) {
    Link();
}

// The copy gets its own label buffer and its own place at the end of the list; the neighbour
// pointers are deliberately not taken over. A copy of a named path is a second path of that name,
// and Find goes on returning the one earlier in the list.
AiPath::AiPath(const AiPath& other)
    : pathType(other.pathType),
      asteroid_belt_speed(other.asteroid_belt_speed),
      m_nebula_type(other.m_nebula_type),
      m_points(other.m_points),
      m_pLabel(CopyLabel(other.m_pLabel)),
      m_lengths(other.m_lengths),
      m_visible(other.m_visible),
      m_anchor(other.m_anchor) {
    Link();
}

// The field and nebula callbacks run first, while the path still has its points, its label and its
// place in the list. The null buffer means that no nebula settings are kept.
AiPath::~AiPath() {
    const TacticalServices& services = GetTacticalServices();
    if (pathType == TYPE_ASTEROID_BELT && services.deleteAsteroidFieldsAlong)
        services.deleteAsteroidFieldsAlong(this);
    if (services.deleteNebulasAlong) services.deleteNebulasAlong(this, nullptr);
    (m_prev ? m_prev->m_next : s_first) = m_next;
    (m_next ? m_next->m_prev : s_last) = m_prev;
    --s_count;
    delete[] m_pLabel;
}

// Appends at the tail. Saving walks from the head and loading links paths as it reads them, so the
// relative order survives a save, and with it which of two equal labels Find returns.
void AiPath::Link() {
    m_prev = s_last;
    (s_last ? s_last->m_next : s_first) = this;
    s_last = this;
    ++s_count;
}

AiPath* AiPath::Find(const char* label) {
    if (!label) return nullptr;
    for (AiPath* p = s_first; p; p = p->m_next)
        if (p->m_pLabel && std::strcmp(p->m_pLabel, label) == 0) return p;
    return nullptr;
}

void AiPath::SetLabel(const char* label) {
    // Copied before the old label is freed, so label may point into the path's own label. A null
    // label turns the path into an unnamed one, which DeleteUnnamedAiPath will then delete.
    char* copy = CopyLabel(label);
    delete[] m_pLabel;
    m_pLabel = copy;
}

void AiPath::AppendPoint(const Vector3& point) {
    const bool wasEmpty = m_points.empty();
    m_points.push_back(point);
    AnchorOnFirstIfNew(wasEmpty);
    DropLengths();
}

void AiPath::InsertPoint(int32_t index, const Vector3& point) {
    const int32_t count = GetPointCount();
    // With 3 points, index 7 becomes 3 and appends, and index -2 becomes 0 and goes first. The
    // anchor stays where it was unless the path was empty.
    const int32_t at = std::clamp(index, 0, count);
    m_points.insert(m_points.begin() + at, point);
    AnchorOnFirstIfNew(count == 0);
    DropLengths();
}

void AiPath::RemovePoint(int32_t index) {
    if (index < 0 || index >= GetPointCount()) return;
    m_points.erase(m_points.begin() + index);
    DropLengths();
}

void AiPath::AppendPoints(const AiPath& other) {
    // A path appended to itself doubles once.
    const std::vector<Vector3> points = other.m_points;
    const bool wasEmpty = m_points.empty();
    m_points.insert(m_points.end(), points.begin(), points.end());
    AnchorOnFirstIfNew(wasEmpty);
    DropLengths();
}

void AiPath::SetLastPoint(const Vector3& point) {
    if (m_points.empty()) return;
    m_points.back() = point;
    const size_t n = m_points.size();
    // Without a full set of lengths there is nothing to mend; BuildLengths will make them later.
    // Otherwise the earlier sums do not depend on the last point, so one addition is enough and a
    // long path is not measured again.
    if (m_lengths.size() != n) return;
    m_lengths[n - 1] = n == 1 ? 0.0f : m_lengths[n - 2] + Distance(m_points[n - 2], point);
}

void AiPath::ReplacePoints(const std::vector<Vector3>& points) {
    const bool wasEmpty = m_points.empty();
    m_points = points;
    AnchorOnFirstIfNew(wasEmpty);
    DropLengths();
}

// Compares squares to avoid a root: the limit is 0.01 x 0.01 = 0.0001. An empty path answers
// false.
bool AiPath::AnchorOnFirstPoint() const {
    return !m_points.empty() &&
           Vector3DistanceSquared(m_points.front(), m_anchor) <= kAnchorReach * kAnchorReach;
}

void AiPath::MovePoint(int32_t i, const Vector3& p) {
    if (i < 0 || i >= GetPointCount()) return;
    // Tested before the point is written; afterwards point 0 would already have left the anchor
    // and the two would come apart.
    if (i == 0 && AnchorOnFirstPoint()) m_anchor = p;
    m_points[static_cast<size_t>(i)] = p;
    DropLengths();
}

void AiPath::MoveBy(const Vector3& delta) {
    // Decided before the loop shifts point 0, for the same reason as in MovePoint.
    if (AnchorOnFirstPoint()) m_anchor = m_anchor + delta;
    for (Vector3& p : m_points) p = p + delta;
    DropLengths();
}

// Entry i is the distance from point 0 to point i along the path. Points at x = 0, 10 and 30 give
// 0, 10 and 30. Entries already present are taken as valid, so a change to the points has to call
// DropLengths.
void AiPath::BuildLengths() {
    if (!m_lengths.empty() || m_points.empty()) return;
    m_lengths.resize(m_points.size());
    m_lengths[0] = 0.0f;
    for (size_t i = 1; i < m_points.size(); ++i)
        m_lengths[i] = m_lengths[i - 1] + Distance(m_points[i - 1], m_points[i]);
}

float AiPath::GetLength() {
    BuildLengths();
    return m_lengths.empty() ? 0.0f : m_lengths.back();
}

Vector3 AiPath::PointAtDistance(float s, int32_t& hint) {
    const int32_t count = GetPointCount();
    if (count == 0) {
        hint = 0;
        return Vector3();
    }
    BuildLengths();
    int32_t h = std::clamp(hint, 0, count - 1);
    const auto at = [this](int32_t i) { return m_lengths[static_cast<size_t>(i)]; };
    // The walk goes forward only: a distance at or before the hinted point gives that point
    // itself. To look further back, the caller has to pass a smaller hint.
    if (s <= at(h)) {
        hint = h;
        return m_points[static_cast<size_t>(h)];
    }
    while (h + 1 < count) {
        // Segments shorter than 0.001 are stepped over, which keeps the division below away from
        // zero. With lengths 0, 10, 30, s = 15 and hint 0, the walk stops at h = 1.
        if (s < at(h + 1) && at(h + 1) - at(h) >= 0.001f) break;
        ++h;
    }
    hint = h;
    if (h == count - 1) return m_points[static_cast<size_t>(h)];
    // Continuing that example, e = (15 - 10) / (30 - 10) = 0.25, so the result is 0.75 of point 1
    // plus 0.25 of point 2, x = 15.
    const float e = (s - at(h)) / (at(h + 1) - at(h));
    return m_points[static_cast<size_t>(h)] * (1.0f - e) + m_points[static_cast<size_t>(h) + 1] * e;
}

float AiPath::SegmentLength(int32_t i, float factor) const {
    if (i < 0 || i + 1 >= GetPointCount()) return 0.0f;
    return Distance(m_points[static_cast<size_t>(i)], m_points[static_cast<size_t>(i) + 1]) * factor;
}

// Projects the point onto the segment and clamps to its ends. For a segment from (0,0,0) to
// (10,0,0) and the point (4,3,0), the fraction is 40 / 100 = 0.4, the nearest point (4,0,0) and
// the result 9. An empty path gives the point itself and 0.
float AiPath::NearestOnSegment(const Vector3& point, int32_t i, float& fraction, Vector3& nearest) const {
    const int32_t count = GetPointCount();
    if (count == 0) {
        fraction = 0.0f;
        nearest = point;
        return 0.0f;
    }
    if (i < 0 || i + 1 >= count) {
        // No such segment: the nearest existing point stands for it.
        fraction = 0.0f;
        nearest = m_points[static_cast<size_t>(std::clamp(i, 0, count - 1))];
    } else {
        const Vector3& a = m_points[static_cast<size_t>(i)];
        const Vector3 seg = m_points[static_cast<size_t>(i) + 1] - a;
        const float len2 = Dot(seg, seg);
        // len2 is a squared length. So short a segment counts as its end point, which avoids
        // dividing by nearly zero.
        if (len2 < 0.001f) {
            fraction = 1.0f;
            nearest = m_points[static_cast<size_t>(i) + 1];
        } else {
            fraction = std::clamp(Dot(point - a, seg) / len2, 0.0f, 1.0f);
            nearest = a + seg * fraction;
        }
    }
    const Vector3 d = point - nearest;
    return Dot(d, d);
}

float AiPath::NearestOnPath(const Vector3& point, Vector3& nearest, int32_t& segment, float& fraction) const {
    const int32_t count = GetPointCount();
    if (count == 0) return FLT_MAX;
    // Segment 0 is asked for even on a one-point path, where NearestOnSegment falls back to that
    // point. The loop then starts at 1.
    float best = NearestOnSegment(point, 0, fraction, nearest);
    segment = 0;
    for (int32_t i = 1; i + 1 < count; ++i) {
        float f = 0.0f;
        Vector3 n;
        const float d = NearestOnSegment(point, i, f, n);
        // Strictly smaller, so on a tie the earlier segment stays, for instance at a corner shared
        // by two segments.
        if (d < best) {
            best = d;
            segment = i;
            fraction = f;
            nearest = n;
        }
    }
    return best;
}

void AiPath::LayAsteroidBelt() {
    if (pathType != TYPE_ASTEROID_BELT) return;
    static const char kFieldClass[] = "mafield2";
    const TacticalServices& services = GetTacticalServices();
    float spacing = 0.0f;
    if (!services.asteroidFieldSpacing || !services.asteroidFieldSpacing(kFieldClass, spacing)) {
        LLOG(LogDefaultSource(), LOG_WARN, "AiPath::LayAsteroidBelt(): no asteroid-field class %s\n",
             kFieldClass);
        return;
    }
    if (!services.pathPositionAt || !services.buildAsteroidField) return;
    const float points = static_cast<float>(GetPointCount());
    bool first = true;
    Vector3 last;
    // Counted in hundredths so the steps add up without drift.
    for (int32_t step = 0; float(step) * 0.01f + 0.01f < points; ++step) {
        Vector3 position;
        if (!services.pathPositionAt(*this, float(step) * 0.01f, position)) continue;
        // Measured from the last field laid, not from the last position tried. With a spacing of
        // 50 and positions 20 apart on a straight line, fields come at 0, 60 and 120.
        if (!first && Distance(position, last) <= spacing) continue;
        services.buildAsteroidField(kFieldClass, position, this);
        first = false;
        last = position;
    }
}

void AiPath::DeleteNebulas(void* settingsBuffer) {
    if (GetTacticalServices().deleteNebulasAlong)
        GetTacticalServices().deleteNebulasAlong(this, settingsBuffer);
}

// The order of the fields is the file format, and Load reads them in the same order. The first
// failed write stops the rest.
bool AiPath::Save(FileWriter& w) const {
    uint8_t id[4];
    LEPutU32(id, w.GetPointerId(this));
    const int32_t size = m_pLabel ? static_cast<int32_t>(std::strlen(m_pLabel)) : 0;
    bool ok = FileWriteSection(w, "[AiPath]") && FileWriteBytes(w, id, 4, "old_ptr") &&
              FileWriteInt(w, size, "size");
    // The size leaves out the terminator but the string is written with it: a label of 5
    // characters stores size 5 and then 6 characters.
    if (ok && size >= 1) ok = FileWriteString(w, m_pLabel, size + 1, "m_pLabel");
    ok = ok && FileWriteInt(w, GetPointCount(), "pointCount");
    for (size_t i = 0; ok && i < m_points.size(); ++i) ok = FileWriteVector(w, m_points[i], "pointList");
    uint8_t type[4];
    LEPutU32(type, static_cast<uint32_t>(pathType));
    return ok && FileWriteBytes(w, type, 4, "pathType") &&
           FileWriteFloat(w, asteroid_belt_speed, "asteroid_belt_speed") &&
           FileWriteInt(w, m_nebula_type, "m_nebula_type") && FileWriteBool(w, m_visible, "visible") &&
           FileWriteVector(w, m_anchor, "anchor");
}

bool AiPath::Load(FileReader& r) {
    uint8_t id[4];
    int32_t size = 0;
    if (!FileReadSection(r, "[AiPath]") || !FileReadBytes(r, id, 4) || !FileReadInt(r, size)) return false;
    // Checked before the allocation, so a damaged size cannot ask for a huge buffer.
    if (size < 0 || size > kMaxStoredLabel || size > r.Remaining()) return Refuse("bad label size");
    char* label = nullptr;
    if (size >= 1) {
        label = new char[static_cast<size_t>(size) + 1];
        if (!FileReadString(r, label, size + 1)) {
            delete[] label;
            return false;
        }
        // Ends the string whatever the file held in its last character.
        label[size] = 0;
    }
    delete[] m_pLabel;
    m_pLabel = label;

    int32_t count = 0;
    if (!FileReadInt(r, count)) return false;
    // A point takes 12 bytes, three floats, so with 120 bytes left a count above 10 is refused
    // before memory is taken for it.
    if (count < 0 || count > r.Remaining() / 12) return Refuse("point count past the end of the file");
    m_points.assign(static_cast<size_t>(count), Vector3());
    DropLengths();
    // Newer files are read point by point, older ones as one block of count * 12 bytes straight
    // into the vector.
    if (r.GetVersion() > kVersionPointPerEntry) {
        for (Vector3& p : m_points)
            if (!FileReadVector(r, p)) return false;
    } else if (count > 0 && !FileReadVectors(r, m_points.data(), count * 12)) {
        return false;
    }
    // A map's named paths are kept inside the playable area. An unnamed path
    // is a command's own state, restored as it was saved: a follow order's
    // point is an offset from the leader, and a planned route starts where
    // its craft stood.
    if (m_pLabel && GetTacticalServices().clampToPlayableBox)
        for (Vector3& p : m_points) GetTacticalServices().clampToPlayableBox(p);

    uint8_t type[4];
    if (!FileReadBytes(r, type, 4) || !FileReadFloat(r, asteroid_belt_speed)) return false;
    pathType = static_cast<int32_t>(LEGetU32(type));
    if (r.GetVersion() > kVersionNoNebulaType) {
        if (!FileReadInt(r, m_nebula_type)) return false;
    } else {
        m_nebula_type = 1;
    }
    if (r.GetVersion() >= kSaveFirstPathFlags) {
        Vector3 anchor;
        if (!FileReadBool(r, m_visible) || !FileReadVector(r, anchor)) return false;
        if (!std::isfinite(anchor.x) || !std::isfinite(anchor.y) || !std::isfinite(anchor.z))
            return Refuse("the anchor is no finite point");
        // Kept in the map as the points are, so it still lies on point 0.
        if (m_pLabel && GetTacticalServices().clampToPlayableBox)
            GetTacticalServices().clampToPlayableBox(anchor);
        m_anchor = anchor;
    } else {
        // Older files: shown, anchored at the first point.
        m_visible = true;
        m_anchor = m_points.empty() ? Vector3Zero : m_points.front();
    }
    // Mapped only once whole, so no record is pointed at a path that failed.
    r.MapPointer(LEGetU32(id), this, "AIPath");
    return true;
}

// The label decides ownership, so a holder such as the AiCmdInfo destructor can call this for
// whatever path it has. For a named path the caller's pointer is left as it was.
void DeleteUnnamedAiPath(AiPath** path) {
    if (!path || !*path || (*path)->GetLabel()) return;
    delete *path;
    *path = nullptr;
}

// Each delete unlinks the head, so First moves on until the list is empty. Pointers to paths held
// elsewhere dangle afterwards.
void DeleteAllAiPaths() {
    while (AiPath* p = AiPath::First()) delete p;
}

bool SaveAiPaths(FileWriter& w) {
    const bool all = w.IsSavedGame();
    int32_t count = 0;
    // Uses the same condition as the writing loop below; the two must stay alike, because loading
    // reads exactly as many paths as the count says.
    for (const AiPath* p = AiPath::First(); p; p = p->Next())
        if (all || p->GetLabel()) ++count;
    if (!FileWriteSection(w, "[AiPaths]") || !FileWriteInt(w, count, "count")) return false;
    for (const AiPath* p = AiPath::First(); p; p = p->Next())
        if ((all || p->GetLabel()) && !p->Save(w)) return false;
    return true;
}

bool LoadAiPaths(FileReader& r) {
    int32_t count = 0;
    if (!FileReadSection(r, "[AiPaths]") || !FileReadInt(r, count)) return false;
    // A path takes more than one byte, so a count above the bytes left cannot be real.
    if (count < 0 || count > r.Remaining()) {
        LLOG(LogDefaultSource(), LOG_WARN, "LoadAiPaths(): bad path count %d\n", int(count));
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        // The constructor links the path, so a successful load needs no further storing. Paths
        // already in the list stay, and the new ones follow them.
        AiPath* path = new AiPath();
        if (!path->Load(r)) {
            LLOG(LogDefaultSource(), LOG_WARN, "LoadAiPaths(): path %d of %d can't be read\n", int(i),
                 int(count));
            // Takes the half-read path out of the list again; those read before it in this call
            // remain.
            delete path;
            return false;
        }
    }
    return true;
}

void ListNamedAiPaths(std::vector<ScriptHandlePath>& out) {
    for (const AiPath* p = AiPath::First(); p; p = p->Next())
        if (p->GetLabel()) out.push_back(ScriptHandlePath{p->GetLabel(), p->pathType, p->GetPointCount()});
}

void InstallAiPathsSaveBlock() {
    SetWorldBlock("AiPaths", &SaveAiPaths, &LoadAiPaths);
    GetSaveGameServices().listScriptPaths = &ListNamedAiPaths;
}
