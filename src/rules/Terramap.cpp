/*
 * Holds the map's boxes as file-level state and answers containment, clamping, free-spot and
 * remapping questions from them. Loading runs in a fixed order: LoadBoxes replaces the main box
 * and derives a playable box from it, then LoadPlayableBox checks the saved playable box against
 * that main box. TakeSavedPlayable later hands the saved playable box over once. The hooks
 * installed at the end tie these steps to the world save blocks and let other services read the
 * main box.
 */
#include "rules/Terramap.h"

#include <cmath>

#include "core/LLog.h"
#include "rules/RtsConfig.h"
#include "services/WorldSave.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "net/TacticalServices.h"

namespace {
Terramap s_main;
// Points are mapped out of this box into s_main while s_remap is up.
Terramap s_remapSource;
Terramap s_second;
bool s_remap = false;
bool s_hasSecond = false;
// A saved game's playable box until the level's check takes it.
Terramap s_savedPlayable;
bool s_hasSavedPlayable = false;
constexpr const char* kPlayableKeys[6] = {"playMinX", "playMinY", "playMinZ",
                                          "playMaxX", "playMaxY", "playMaxZ"};

// The channel "Error".
LogSource& ErrorLog() { return LogDefaultSource(); }

// At or below low becomes low; otherwise at or above high becomes high.
float ClampAxis(float v, float low, float high) {
    // Low is tested first, so if a margin pushes low above high, say low 10 and high 5, then 7
    // gives 10 and 12 gives 5. NaN fails both tests and comes back unchanged.
    if (v <= low) return low;
    if (v >= high) return high;
    return v;
}

// Leaves the actual bounds alone, because s_savedPlayable carries only playable values and copying
// the whole object would wipe the target's map box.
void CopyPlayable(Terramap& to, const Terramap& from) {
    to.playMinX = from.playMinX;
    to.playMinY = from.playMinY;
    to.playMinZ = from.playMinZ;
    to.playMaxX = from.playMaxX;
    to.playMaxY = from.playMaxY;
    to.playMaxZ = from.playMaxZ;
}

// Values come in pairs per axis: minX, maxX, minY, maxY, minZ, maxZ. The two heights must be
// present and finite but are then dropped, since the height rule recomputes them. The box is
// written only after the checks pass, so a refusal leaves it as it was.
bool ReadBox(FileReader& r, Terramap& box) {
    float v[6];
    for (float& value : v)
        if (!FileReadFloats(r, &value, 4)) {
            LLOG(LogDefaultSource(), LOG_WARN, "Terramap: the map box is missing a value\n");
            return false;
        }
    // Has to precede the order test: comparisons with NaN are false, so a NaN bound would pass it.
    for (float value : v)
        if (!std::isfinite(value)) {
            LLOG(LogDefaultSource(), LOG_WARN, "Terramap: the map box holds a value that is not finite\n");
            return false;
        }
    if (v[0] > v[1] || v[4] > v[5]) {
        LLOG(LogDefaultSource(), LOG_WARN, "Terramap: the map box has a minimum above its maximum\n");
        return false;
    }
    box.minX = v[0];
    box.maxX = v[1];
    box.minZ = v[4];
    box.maxZ = v[5];
    box.ApplyHeightRule();
    return true;
}

// The order must match ReadBox, which tells the values apart by position alone.
bool WriteBox(FileWriter& w, const Terramap& box) {
    const float v[6] = {box.minX, box.maxX, box.minY, box.maxY, box.minZ, box.maxZ};
    for (float value : v)
        if (!FileWriteFloats(w, &value, 4, "undef_float")) return false;
    return true;
}
}  // namespace

Terramap& GetTerramap() { return s_main; }

bool Terramap::Contains(const Vector3& p) const {
    return p.x >= minX && p.x <= maxX && p.z >= minZ && p.z <= maxZ && p.y >= minY && p.y <= maxY;
}

bool Terramap::ContainsPlayable(const Vector3& p) const {
    return p.x >= playMinX && p.x <= playMaxX && p.z >= playMinZ && p.z <= playMaxZ && p.y >= playMinY &&
           p.y <= playMaxY;
}

bool Terramap::Contains2D(float x, float z) const { return x >= minX && x <= maxX && z >= minZ && z <= maxZ; }

// Heights depend on the x width only and are centred on zero: a box 25600 wide reaches from -12800
// to 12800. The x bounds must be set before the call.
void Terramap::ApplyHeightRule() {
    const float half = 0.5f * (maxX - minX);
    minY = -half;
    maxY = half;
}

// The two height arguments do not survive, as the height rule overwrites them. The playable box is
// not touched.
void Terramap::Set(float minX_, float minY_, float minZ_, float maxX_, float maxY_, float maxZ_) {
    minX = minX_;
    minY = minY_;
    minZ = minZ_;
    maxX = maxX_;
    maxY = maxY_;
    maxZ = maxZ_;
    ApplyHeightRule();
}

void Terramap::SetDefault() {
    Set(0.0f, 0.0f, 0.0f, 25600.0f, 0.0f, 25600.0f);
    playMinX = minX;
    playMinY = minY;
    playMinZ = minZ;
    playMaxX = maxX;
    playMaxY = maxY;
    playMaxZ = maxZ;
}

void Terramap::Clamp(Vector3& p, bool margin) const {
    const float m = margin ? MAP_EDGE_BUFFER : 0.0f;
    p.x = ClampAxis(p.x, minX + m, maxX - m);
    p.y = ClampAxis(p.y, minY + m, maxY - m);
    p.z = ClampAxis(p.z, minZ + m, maxZ - m);
}

Vector3 Terramap::GetActualCentre() const {
    return Vector3(0.5f * (minX + maxX), 0.5f * (minY + maxY), 0.5f * (minZ + maxZ));
}

// Searches square rings on a 75-unit grid around the start, nearest ring first, out to 525 units
// per axis. If no candidate is accepted the clamped start is returned, so the result may be a spot
// the tester refused. Height is passed through unclamped.
Vector3 Terramap::FindFreeSpotNear(const Vector3& p, Tester tester, void* context) const {
    const float d = float(int32_t(MAP_EDGE_BUFFER + 20.0f));
    const float b = MAP_EDGE_BUFFER;
    const Vector3 s(ClampAxis(p.x, minX + d, maxX - d), p.y, ClampAxis(p.z, minZ + d, maxZ - d));
    if (!tester) return s;
    auto offer = [&](int32_t ix, int32_t iz, Vector3& out) {
        const Vector3 c(s.x + 75.0f * float(ix), s.y, s.z + 75.0f * float(iz));
        if (!(c.x > minX + b && c.x < maxX - b && c.z > minZ + b && c.z < maxZ - b)) return false;
        if (!tester(context, c, 0, 0)) return false;
        out = c;
        return true;
    };
    Vector3 found;
    if (offer(0, 0, found)) return found;
    for (int32_t n = 1; n <= 7; ++n)
        for (int32_t iz = -n; iz <= n; ++iz) {
            const bool edgeRow = iz == -n || iz == n;
            // The top and bottom rows of a ring are walked in full, the rows between only at their
            // two ends, so inner points are not offered again. Ring 1 gives 3 + 2 + 3 = 8
            // candidates.
            for (int32_t ix = -n; ix <= n; ix += edgeRow ? 1 : 2 * n)
                if (offer(ix, iz, found)) return found;
        }
    return s;
}

// Moves each side inward by the same fraction of the full extent. With a fraction of 0.1, an axis
// from 0 to 25600 becomes 2560 to 23040.
void Terramap::DerivePlayable() {
    const float p = cfg_MAP_PLAYABLE_PERCENTAGE;
    playMinX = minX + (maxX - minX) * p;
    playMaxX = maxX - (maxX - minX) * p;
    playMinY = minY + (maxY - minY) * p;
    playMaxY = maxY - (maxY - minY) * p;
    playMinZ = minZ + (maxZ - minZ) * p;
    playMaxZ = maxZ - (maxZ - minZ) * p;
}

bool Terramap::AccommodateObject(const char* objectName, const Vector3& p, float r, const char* mapName) {
    if (ContainsPlayable(p)) return false;
    LLOG(ErrorLog(), LOG_WARN,
         "\nObject [%s] is outside playable map area\nMap: %s\nPosition: (%.0f, %.0f, %.0f)\nActual Map "
         "Min(%.0f, %.0f, %.0f)\nActual Map Max: (%.0f, %.0f, %.0f)\nPlayable Map Min(%.0f, %.0f, "
         "%.0f)\nPlayable Map Max: (%.0f, %.0f, %.0f)\n",
         objectName ? objectName : "", mapName ? mapName : "", double(p.x), double(p.y), double(p.z),
         double(minX), double(minY), double(minZ), double(maxX), double(maxY), double(maxZ), double(playMinX),
         double(playMinY), double(playMinZ), double(playMaxX), double(playMaxY), double(playMaxZ));
    const float b = MAP_EDGE_BUFFER;
    // Moves only the side the object lies beyond, far enough for its radius and the edge buffer,
    // but not past the actual box. With low 2560, radius 50 and a buffer of 100, an object at 2000
    // gives 1850, and one at -500 gives 0.
    auto widen = [&](float v, float& low, float& high, float actualLow, float actualHigh) {
        if (v < low) low = std::fmax(actualLow, std::fmin(actualHigh, v - r - b));
        if (v > high) high = std::fmax(actualLow, std::fmin(actualHigh, v + r + b));
    };
    widen(p.x, playMinX, playMaxX, minX, maxX);
    widen(p.y, playMinY, playMaxY, minY, maxY);
    widen(p.z, playMinZ, playMaxZ, minZ, maxZ);
    return true;
}

void Terramap::NoteClampedPlayable() const {
    // Exact comparison works here because widening stops at the very value of the actual bound.
    if (playMinX == minX || playMinY == minY || playMinZ == minZ || playMaxX == maxX || playMaxY == maxY ||
        playMaxZ == maxZ)
        LLOG(ErrorLog(), LOG_WARN,
             "\n----NOTE---\nOne or more Playable map dimensions\nwere clamped to an Actual Map Dimension.\n"
             "Playable Area may be invalid.\n");
}

namespace TerramapBoxes {
// Only the flags drop; the boxes keep their old values, so readers must go by the flags.
void ClearFlags() {
    s_remap = false;
    s_hasSecond = false;
    s_hasSavedPlayable = false;
}

bool IsRemapping() { return s_remap; }

// Keeps the relative position on each axis: from 0..1000 to 0..2000, 250 becomes 500. Points
// outside the source box are extrapolated, not clamped.
void RemapPoint(float& x, float& z) {
    if (!s_remap) return;
    const Terramap& from = s_remapSource;
    const Terramap& to = s_main;
    // A source box of no width maps nothing: the point stays.
    if (from.maxX - from.minX != 0.0f)
        x = to.minX + (x - from.minX) / (from.maxX - from.minX) * (to.maxX - to.minX);
    if (from.maxZ - from.minZ != 0.0f)
        z = to.minZ + (z - from.minZ) / (from.maxZ - from.minZ) * (to.maxZ - to.minZ);
}

void SetSecondBox(float width, float depth) {
    s_second.Set(0.0f, s_main.minY, 0.0f, width, s_main.maxY, depth);
    s_hasSecond = true;
}

bool HasSecondBox() { return s_hasSecond; }
const Terramap& GetSecondBox() { return s_second; }

bool SaveBoxes(FileWriter& w) {
    if (!WriteBox(w, s_main)) return false;
    const bool flag = s_hasSecond;
    if (!FileWriteBools(w, &flag, 1, "undef_bool")) return false;
    // The second box follows only a true flag, and LoadBoxes relies on that to know whether to
    // read on.
    return !flag || WriteBox(w, s_second);
}

bool LoadBoxes(FileReader& r) {
    ClearFlags();
    if (!ReadBox(r, s_main)) return false;
    bool flag = false;
    if (!FileReadBools(r, &flag, 1)) return false;
    s_remap = flag;
    if (flag) {
        // With a second box in the save, the first one read becomes the source and the second
        // becomes the main box, so the copy must be taken before the next read overwrites s_main.
        s_remapSource = s_main;
        if (!ReadBox(r, s_main)) return false;
    }
    // What loads next (the named paths) is clamped into this map's playable
    // box, not the default one; the level's check widens it later.
    s_main.DerivePlayable();
    return true;
}

bool SavePlayableBox(FileWriter& w) {
    const Terramap& m = s_main;
    // Three minimums, then three maximums, unlike the paired order of WriteBox; LoadPlayableBox
    // pairs entry i with i + 3.
    const float v[6] = {m.playMinX, m.playMinY, m.playMinZ, m.playMaxX, m.playMaxY, m.playMaxZ};
    for (int i = 0; i < 6; ++i)
        if (!FileWriteFloats(w, &v[i], 4, kPlayableKeys[i])) return false;
    return true;
}

bool LoadPlayableBox(FileReader& r) {
    // Dropped first, so a refused load cannot leave an earlier box to be taken.
    s_hasSavedPlayable = false;
    float v[6];
    for (float& value : v)
        if (!FileReadFloats(r, &value, 4)) {
            LLOG(LogDefaultSource(), LOG_WARN, "Terramap: the playable box is missing a value\n");
            return false;
        }
    const Terramap& a = s_main;
    const float low[3] = {a.minX, a.minY, a.minZ}, high[3] = {a.maxX, a.maxY, a.maxZ};
    for (int i = 0; i < 3; ++i) {
        const float lo = v[i], hi = v[i + 3];
        // Touching the actual bounds is allowed, so a playable box equal to the map box passes.
        if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi || lo < low[i] || hi > high[i]) {
            LLOG(LogDefaultSource(), LOG_WARN,
                 "Terramap: the playable box (%g .. %g on axis %d) is not finite or not inside the map box\n",
                 double(lo), double(hi), i);
            return false;
        }
    }
    Terramap& p = s_savedPlayable;
    p.playMinX = v[0];
    p.playMinY = v[1];
    p.playMinZ = v[2];
    p.playMaxX = v[3];
    p.playMaxY = v[4];
    p.playMaxZ = v[5];
    // What loads next (the planner, the named paths) takes it at once.
    CopyPlayable(s_main, p);
    s_hasSavedPlayable = true;
    return true;
}

bool TakeSavedPlayable(Terramap& map) {
    if (!s_hasSavedPlayable) return false;
    // Lowered on the first take, so a second call returns false and leaves its map unchanged.
    s_hasSavedPlayable = false;
    CopyPlayable(map, s_savedPlayable);
    return true;
}
}  // namespace TerramapBoxes

void InstallTerramapRulesHooks() {
    SetWorldBlock("PlayableArea", &TerramapBoxes::SaveBoxes, &TerramapBoxes::LoadBoxes);
    // This block's loader measures against the box loaded by "PlayableArea", so that one has to be
    // read first.
    SetWorldBlock("PlayableBox", &TerramapBoxes::SavePlayableBox, &TerramapBoxes::LoadPlayableBox);
    GetSaveGameServices().playableArea = [](Vector3& low, Vector3& high) {
        const Terramap& m = GetTerramap();
        low = Vector3(m.minX, m.minY, m.minZ);
        high = Vector3(m.maxX, m.maxY, m.maxZ);
        return true;
    };
    // Clamps x and z only; the height stays as given.
    GetTacticalServices().clampToPlayableBox = [](Vector3& p) {
        const Terramap& m = GetTerramap();
        if (p.x < m.playMinX) p.x = m.playMinX;
        if (p.x > m.playMaxX) p.x = m.playMaxX;
        if (p.z < m.playMinZ) p.z = m.playMinZ;
        if (p.z > m.playMaxZ) p.z = m.playMaxZ;
    };
}
