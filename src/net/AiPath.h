// Paths: polylines of points in world space. Missions, the editor and
// scripts name paths (patrol routes, asteroid belts, nebula chains) that are
// looked up by label; the path planner returns unnamed paths that the
// command record or process holding them owns. Every path, named or not, is
// linked into one global list in creation order while it exists; saved
// games store the named ones ("[AiPaths]"), full saved games every one.
//
// Threads: main thread only. State: simulation state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Vector3.h"

class FileReader;
class FileWriter;

class AiPath {
public:
    enum : int32_t {
        TYPE_PLAIN = 0,
        TYPE_PATROLLED = 2,
        TYPE_ASTEROID_BELT = 3,
        TYPE_TERRAIN = 4,
        TYPE_DEFAULT = 5,  // loaded before its type is read, and planned paths
    };
    // A stored label longer than this is refused.
    static constexpr int32_t kMaxStoredLabel = 65000;

    AiPath();
    explicit AiPath(const char* label);
    explicit AiPath(const Vector3& point);
    AiPath(const Vector3& start, const Vector3& goal, const char* label);
    AiPath(const AiPath& other);
    AiPath& operator=(const AiPath&) = delete;
    ~AiPath();

    // The first path in list order whose label equals label exactly.
    static AiPath* Find(const char* label);
    static AiPath* First() { return s_first; }
    AiPath* Next() const { return m_next; }
    static int32_t Count() { return s_count; }

    const char* GetLabel() const { return m_pLabel; }
    void SetLabel(const char* label);

    int32_t GetPointCount() const { return static_cast<int32_t>(m_points.size()); }
    const Vector3& GetPoint(int32_t i) const { return m_points[static_cast<size_t>(i)]; }
    const std::vector<Vector3>& GetPoints() const { return m_points; }
    void AppendPoint(const Vector3& point);
    // Before index; at or past the end appends, below 0 goes first.
    void InsertPoint(int32_t index, const Vector3& point);
    // An index outside the points is ignored.
    void RemovePoint(int32_t index);
    void AppendPoints(const AiPath& other);
    void ReplacePoints(const std::vector<Vector3>& points);
    // Point i moved to p (an index outside the points is ignored); point 0
    // takes the anchor with it when the two coincide.
    void MovePoint(int32_t i, const Vector3& p);
    // Every point moved by delta, the anchor too when it lies on point 0.
    void MoveBy(const Vector3& delta);

    // Hidden paths are neither drawn nor picked by the editor.
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    // Where the path is placed: its first point when it got one, kept
    // when point 0 is later removed or replaced.
    const Vector3& GetAnchor() const { return m_anchor; }
    void SetAnchor(const Vector3& anchor) { m_anchor = anchor; }
    bool AnchorOnFirstPoint() const;
    // Replaces the last point (nothing on an empty path); kept lengths
    // stay, only the last one follows the new point.
    void SetLastPoint(const Vector3& point);

    float GetLength();
    // The point at distance s along the path, walking from the segment
    // index hint, which keeps where the walk stopped (a stale hint is
    // clamped). The last point past the end; the origin for an empty path.
    Vector3 PointAtDistance(float s, int32_t& hint);
    // |P[i + 1] - P[i]| x factor; 0 for a segment that does not exist.
    float SegmentLength(int32_t i, float factor) const;
    // Squared distance from point to segment i, with the fraction along it
    // and the nearest point.
    float NearestOnSegment(const Vector3& point, int32_t i, float& fraction, Vector3& nearest) const;
    // The smallest squared distance over all segments (a one-point path: to
    // its point; an empty path: the largest float, outputs untouched).
    float NearestOnPath(const Vector3& point, Vector3& nearest, int32_t& segment, float& fraction) const;

    // Lays asteroid fields along a belt path (type 3 only).
    void LayAsteroidBelt();
    // Frees the nebulas generated along the path; with a buffer, each one's
    // settings record is copied into it first.
    void DeleteNebulas(void* settingsBuffer);

    bool Save(FileWriter& writer) const;
    bool Load(FileReader& reader);

    int32_t pathType = TYPE_DEFAULT;
    float asteroid_belt_speed = 0.01f;
    int32_t m_nebula_type = 6;

private:
    void Link();
    // The first point of an empty path anchors it.
    void AnchorOnFirstIfNew(bool wasEmpty) {
        if (wasEmpty && !m_points.empty()) m_anchor = m_points.front();
    }
    void DropLengths() { m_lengths.clear(); }
    void BuildLengths();

    AiPath* m_prev = nullptr;
    AiPath* m_next = nullptr;
    std::vector<Vector3> m_points;
    char* m_pLabel = nullptr;
    std::vector<float> m_lengths;  // empty: not computed
    bool m_visible = true;
    Vector3 m_anchor{0.0f, 0.0f, 0.0f};

    static AiPath* s_first;
    static AiPath* s_last;
    static int32_t s_count;
};

// Deletes *path when it has no label and sets *path null; a named path is
// left alone (it belongs to the global list).
void DeleteUnnamedAiPath(AiPath** path);
// Every path still in the global list (the mission shutting down).
void DeleteAllAiPaths();

// "[AiPaths]": the count, then the named paths, or every path when the
// writer is a full saved game. Loading creates each path and stops at the
// first failure.
bool SaveAiPaths(FileWriter& writer);
bool LoadAiPaths(FileReader& reader);
// Puts the two into the world block "AiPaths" of the save files, and the
// named paths into the script-handle export.
void InstallAiPathsSaveBlock();
