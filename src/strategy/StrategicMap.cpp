/*
 * Builds a team's picture of the battlefield as grids of square cells: threat, hostile value,
 * bases, losses and exploration. Update runs four passes whose order matters: the object pass
 * fills the raw grids, Relax spreads the threat, UpdateDistances measures from bases and explored
 * cells, and UpdateDerived picks the best points from the results. Deaths and exploration marks
 * gather between updates. The base and distance grids are shared and rewritten by each map's
 * Update, so they describe the team updated last, and lookups in them must be made before another
 * team's turn. Saves hold each map's own grids and the shared ones separately.
 */
#include "strategy/StrategicMap.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <utility>

#include "core/LLog.h"
#include "net/AiCmdInfo.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "object/ResourceInterface.h"
#include "rules/Team.h"
#include "rules/Terramap.h"
#include "render/Quarn3D_Device.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "scene/Quarn3D_Camera.h"
#include "services/File.h"
#include "services/FileReader.h"
#include "hud/MapRadar.h"
#include "services/GameClock.h"
#include "terrain/Nebula.h"
#include "services/IParser.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"
#include "strategy/AIP.h"
#include "strategy/StrategicTeam.h"
#include "tactical/AI.h"
#include "tactical/AITeam.h"

namespace {

// The search for unexplored cells stops at this many and draws one of them by chance.
constexpr int32_t kMaxCandidates = 16;
constexpr float kViewHeight = 10.0f;
// Fire that hit something this recently makes a hostile a fighting one.
constexpr float kFightingWindow = 6.0f;

// Truncation toward zero that cannot overflow: false for values no grid
// holds (and for NaN).
bool Trunc(double v, int64_t& out) {
    // Written as a negated test because comparisons with NaN are false, so NaN is refused too. The
    // limit of 1e15 lies far inside the int64 range, which keeps the cast defined.
    if (!(std::fabs(v) < 1e15)) return false;
    out = static_cast<int64_t>(v);
    return true;
}

// The grids every map shares: made by the first map (its resolutions and
// box), released with the last.
struct Shared {
    // Number of living maps: CreateGrids raises it, the destructor lowers it.
    int32_t maps = 0;
    // The second buffer of Relax, which alternates between it and the map's threat grid.
    StrategicGrid<float> scratch;
    // What each threat cell sends its straight and diagonal neighbours in a
    // relaxation cycle, with a border that sends nothing.
    std::vector<float> sendStraight, sendDiagonal;
    // The shape for which the send buffers' borders were last cleared; -1 forces the first fill.
    int32_t sendRows = -1, sendColumns = -1;
    StrategicGrid<float> resources;
    StrategicGrid<int32_t> ownBases, ownBaseDistance;
    StrategicGrid<int32_t> enemyBases, enemyBaseDistance;
    StrategicGrid<int32_t> exploredDistance;
    // Set once the shared grids have taken the first map's geometry; later maps then leave them as
    // they are.
    bool made = false;

    // Assigning a fresh record frees the grids and clears made, so the next map to be built
    // creates them for its own box.
    void Release() { *this = Shared(); }
};
Shared& S() {
    static Shared s;
    return s;
}

StrategicRectRecorder s_recorder = nullptr;

bool IsStarbase(const GameObject& o) {
    return o.IsCraft() && static_cast<const Craft&>(o).GetCraftClass().m_isStarbase;
}

float IntrinsicValue(const GameObject& o) {
    return o.IsCraft() ? static_cast<const Craft&>(o).GetCraftClass().m_intrinsicValue : 0.0f;
}

// Shifting by a negative count or by 32 and more is undefined, so such teams get 0, which matches
// no visibility bit. Team 3 gives 8.
uint32_t TeamBit(int32_t team) { return team >= 0 && team < 32 ? 1u << team : 0u; }

// The best explored cell of a grid G (part of the update): with a finer G
// every G cell whose exploration cell is explored is a candidate, else every
// explored cell with the value of its G cell; the first best is kept.
template <typename T, typename V>
void BestExplored(const StrategicGrid<T>& grid, const StrategicGrid<int32_t>& explored, bool highest, V start,
                  V& value, float& x, float& z) {
    const int32_t g = grid.g.size, e = explored.g.size;
    // If no explored cell beats the start value, the caller gets that value back with the centre
    // of cell (0, 0).
    value = start;
    auto better = [&](V v) { return highest ? v > value : v < value; };
    if (g < e) {
        x = grid.g.CenterX(0);
        z = grid.g.CenterZ(0);
        // Turns a row of the finer grid into a row of the exploration grid. With cells of 50 and
        // 200 the ratio is 0.25, so row 7 gives 1.75 and falls in exploration row 1.
        const double ratio = double(g) / double(e);
        for (int32_t i = 0; i < grid.g.rows; ++i) {
            const int32_t ei = int32_t(double(i) * ratio);
            // Rows are visited in rising order, so once one lies beyond the other grid the rest do
            // too. The two grids may cover different depths, for example after a load.
            if (ei >= explored.g.rows) break;
            for (int32_t j = 0; j < grid.g.columns; ++j) {
                const int32_t ej = int32_t(double(j) * ratio);
                if (ej >= explored.g.columns) break;
                if (explored.At(ei, ej) == 0) continue;
                const V v = V(grid.At(i, j));
                if (better(v)) {
                    value = v;
                    x = grid.g.CenterX(j);
                    z = grid.g.CenterZ(i);
                }
            }
        }
        return;
    }
    x = explored.g.CenterX(0);
    z = explored.g.CenterZ(0);
    // The same mapping the other way round: here the exploration cells are the finer ones or of
    // equal size, and several of them may read one grid cell.
    const double ratio = double(e) / double(g);
    for (int32_t i = 0; i < explored.g.rows; ++i) {
        const int32_t gi = int32_t(double(i) * ratio);
        if (gi >= grid.g.rows) break;
        for (int32_t j = 0; j < explored.g.columns; ++j) {
            if (explored.At(i, j) == 0) continue;
            const int32_t gj = int32_t(double(j) * ratio);
            if (gj >= grid.g.columns) break;
            const V v = V(grid.At(gi, gj));
            if (better(v)) {
                value = v;
                x = explored.g.CenterX(j);
                z = explored.g.CenterZ(i);
            }
        }
    }
}

// The world rectangle of a cell, its corners truncated to integers.
void CellRect(const StrategicGridGeometry& g, int32_t row, int32_t column, Vector3& a, Vector3& b) {
    // Rows run from the top towards smaller z. With size 100, top 500 and left -300, row 1 and
    // column 2 give the corners (-100, 400) and (0, 300) in x and z.
    const double s = double(g.size);
    a = Vector3(float(int64_t(double(column) * s + double(g.left))), kViewHeight,
                float(int64_t(double(g.top) - double(row) * s)));
    b = Vector3(float(int64_t(double(column + 1) * s + double(g.left))), kViewHeight,
                float(int64_t(double(g.top) - double(row + 1) * s)));
}

// A debug rectangle: to the recorder when one is set; then to the map
// radar, which draws and forgets it in its next frame.
void DrawRect(const Vector3& a, const Vector3& b, float red, float green, float blue) {
    if (s_recorder) s_recorder(a, b, red, green, blue);
    GetMapRadar().DrawWorldRect(a, b, Vector3(red, green, blue));
}

// Nebulas (terrain): the point lies inside an active nebula.
bool PointInNebula(const Vector3& p) { return IsPointInNebula(p); }

// ---- grids in saves ----

template <typename T>
bool WriteValues(FileWriter& w, const std::vector<T>& v, const char* key);
// The length passed on is in bytes, so three floats give 12. An empty vector writes nothing, and
// ReadValues likewise reads nothing for it.
template <>
bool WriteValues(FileWriter& w, const std::vector<float>& v, const char* key) {
    return v.empty() || FileWriteFloats(w, v.data(), int32_t(v.size() * 4), key);
}
template <>
bool WriteValues(FileWriter& w, const std::vector<double>& v, const char* key) {
    return v.empty() || FileWriteDoubles(w, v.data(), int32_t(v.size() * 8), key);
}
template <>
bool WriteValues(FileWriter& w, const std::vector<int32_t>& v, const char* key) {
    return v.empty() || FileWriteInts(w, v.data(), int32_t(v.size() * 4), key);
}

// Fills the vector at its present size, so the caller must size it from the saved count first.
bool ReadValues(FileReader& r, std::vector<float>& v) {
    return v.empty() || FileReadFloats(r, v.data(), int32_t(v.size() * 4));
}
bool ReadValues(FileReader& r, std::vector<double>& v) {
    return v.empty() || FileReadDoubles(r, v.data(), int32_t(v.size() * 8));
}
bool ReadValues(FileReader& r, std::vector<int32_t>& v) {
    return v.empty() || FileReadInts(r, v.data(), int32_t(v.size() * 4));
}

// Integer grids pass by nature, since every int32 converts to a finite double; the test matters
// for floats and doubles.
template <typename T>
bool Finite(const std::vector<T>& v) {
    for (const T& x : v)
        if (!std::isfinite(double(x))) return false;
    return true;
}

// The order of the fields is the file format and must match LoadGrid. Each write stands before "&&
// ok", so the remaining fields are still attempted after a failure.
template <typename T>
bool SaveGrid(FileWriter& w, const StrategicGrid<T>& grid, const char* key) {
    bool ok = FileWriteInt(w, grid.g.size, "cellSize");
    ok = FileWriteInt(w, grid.g.rows, "rows") && ok;
    ok = FileWriteInt(w, grid.g.columns, "columns") && ok;
    ok = FileWriteFloat(w, grid.g.top, "top") && ok;
    ok = FileWriteFloat(w, grid.g.left, "left") && ok;
    ok = FileWriteInt(w, int32_t(grid.cells.size()), "cells") && ok;
    return WriteValues(w, grid.cells, key) && ok;
}

// A saved grid with its own geometry; false (logged) for a geometry out of
// range, a count that does not fit it or the bytes left, or a value that is
// not finite.
template <typename T>
bool LoadGrid(FileReader& r, StrategicGrid<T>& out, const char* what) {
    StrategicGridGeometry g;
    int32_t count = 0;
    if (!FileReadInt(r, g.size) || !FileReadInt(r, g.rows) || !FileReadInt(r, g.columns) ||
        !FileReadFloat(r, g.top) || !FileReadFloat(r, g.left) || !FileReadInt(r, count)) {
        LLOG(AI_MAP_LOG, LOG_WARN, "StrategicMap::Load(): the %s grid is cut short; refused\n", what);
        return false;
    }
    // A value takes its bytes in a binary file and at least one in a text.
    const int64_t least = r.IsBinary() ? int64_t(sizeof(T)) : 1;
    // Checked before memory is taken: 1000 cells of double in a binary file need 8000 bytes still
    // to come. Valid comes first because the cell count is meaningless for a bad geometry.
    if (!g.Valid() || count < 0 || size_t(count) != g.Cells() || int64_t(count) * least > r.Remaining()) {
        LLOG(AI_MAP_LOG, LOG_WARN,
             "StrategicMap::Load(): %d cells for a %s grid of %d x %d cells of %d; refused\n", int(count),
             what, int(g.rows), int(g.columns), int(g.size));
        return false;
    }
    // The target is changed before its values are read, so after a failure it may be half filled.
    // Callers therefore load into local grids and move them later.
    out.g = g;
    out.cells.assign(size_t(count), T());
    if (!ReadValues(r, out.cells) || !Finite(out.cells)) {
        LLOG(AI_MAP_LOG, LOG_WARN, "StrategicMap::Load(): the %s grid holds a value it can't; refused\n",
             what);
        return false;
    }
    return true;
}

}  // namespace

// ---- geometry ----

StrategicGridGeometry StrategicGridGeometry::Over(float minX, float minZ, float maxX, float maxZ,
                                                  int32_t size) {
    StrategicGridGeometry g;
    g.size = size > 0 ? size : 1;
    // The origin is the corner with the largest z and the smallest x; rows count down from the
    // top, columns to the right.
    g.top = std::isfinite(maxZ) ? maxZ : 0.0f;
    g.left = std::isfinite(minX) ? minX : 0.0f;
    const double width = double(maxX) - double(minX), depth = double(maxZ) - double(minZ);
    // Doubles the cell size until the grid fits the cell limit, so the size in the result may be
    // larger than the one asked for. A box 1000 wide and 950 deep with size 300 gives 4 columns
    // and 4 rows, as both divisions round up.
    for (;;) {
        int64_t rows = 0, columns = 0;
        if (!Trunc(std::ceil(depth / double(g.size)), rows)) rows = 1;
        if (!Trunc(std::ceil(width / double(g.size)), columns)) columns = 1;
        // An empty or inverted box gives zero or a negative count; the grid still gets one cell.
        rows = std::max<int64_t>(rows, 1);
        columns = std::max<int64_t>(columns, 1);
        // The second test stops the doubling while the size still fits an int32. The counts are
        // then cut so that their product stays within the limit, with at least one column left.
        if (rows * columns <= kMaxCells || g.size > (1 << 29)) {
            g.rows = int32_t(std::min<int64_t>(rows, kMaxCells));
            g.columns = int32_t(std::min<int64_t>(columns, kMaxCells / g.rows));
            return g;
        }
        g.size *= 2;
    }
}

bool StrategicGridGeometry::Valid() const {
    // The product is formed in 64 bits, because two large counts from a damaged save could
    // overflow an int32 and slip under the limit.
    return size > 0 && rows > 0 && columns > 0 && int64_t(rows) * columns <= kMaxCells &&
           std::isfinite(top) && std::isfinite(left);
}

// Points outside the grid land in the nearest border cell; false is left for coordinates Trunc
// refuses, and then row and column stay untouched. The coordinate loses its fraction before the
// division: with top 500 and size 100, z 349.9 becomes 349, and 151 / 100 gives row 1.
bool StrategicGridGeometry::ClampedCellOf(float x, float z, int32_t& row, int32_t& column) const {
    int64_t tz = 0, tx = 0, r = 0, c = 0;
    if (!Trunc(z, tz) || !Trunc(x, tx)) return false;
    if (!Trunc((double(top) - double(tz)) / double(size), r)) return false;
    if (!Trunc((double(tx) - double(left)) / double(size), c)) return false;
    row = int32_t(std::clamp<int64_t>(r, 0, rows - 1));
    column = int32_t(std::clamp<int64_t>(c, 0, columns - 1));
    return true;
}

// Works like ClampedCellOf but refuses cells outside the grid. As truncation goes toward zero, a
// point less than one cell beyond the top or left edge still counts as row or column 0.
bool StrategicGridGeometry::CellOf(float x, float z, int32_t& row, int32_t& column) const {
    int64_t tz = 0, tx = 0, r = 0, c = 0;
    if (!Trunc(z, tz) || !Trunc(x, tx)) return false;
    if (!Trunc((double(top) - double(tz)) / double(size), r)) return false;
    if (!Trunc((double(tx) - double(left)) / double(size), c)) return false;
    if (r < 0 || c < 0 || r >= rows || c >= columns) return false;
    row = int32_t(r);
    column = int32_t(c);
    return true;
}

// Returns true when the cell had to be moved, not when it was inside.
bool StrategicGridGeometry::ClampCell(int32_t& row, int32_t& column) const {
    const int32_t r = std::clamp(row, 0, rows - 1), c = std::clamp(column, 0, columns - 1);
    const bool clamped = r != row || c != column;
    row = r;
    column = c;
    return clamped;
}

// ---- the distance transform ----

namespace {

// Worked in a copy with a border of cap, which is what a cell outside the
// grid counts as: no bounds test per neighbour. A cell never holds more
// than cap, so neither pass needs to clamp.
template <class Feature>
void ChessboardDistanceOf(const int32_t* source, int32_t* out, int32_t rows, int32_t columns,
                          Feature feature) {
    // The largest distance between two cells of the grid is one less than this, so a result equal
    // to cap means that there is no feature at all.
    const int32_t cap = std::max(rows, columns);
    if (rows <= 0 || columns <= 0) return;
    // Kept between calls and only ever grown, to save an allocation each time. This makes the
    // function unfit for use from two threads at once.
    static std::vector<int32_t> s_padded;
    const size_t stride = size_t(columns) + 2;
    const size_t paddedCells = stride * (size_t(rows) + 2);
    if (s_padded.size() < paddedCells) s_padded.resize(paddedCells);
    std::fill(s_padded.begin(), s_padded.begin() + ptrdiff_t(paddedCells), cap);
    // Points at the first real cell, past the top border row and the left border column, so
    // indexes of -1 stay inside the buffer.
    int32_t* grid = s_padded.data() + stride + 1;
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t* from = source + size_t(r) * size_t(columns);
        int32_t* row = grid + size_t(r) * stride;
        for (int32_t c = 0; c < columns; ++c) row[c] = feature(from[c]) ? 0 : cap;
    }
    // The forward pass takes distances from the left and the three upper neighbours, which are
    // already done. A row of five with its one feature at column 2 becomes 5 5 0 1 2.
    for (int32_t r = 0; r < rows; ++r) {
        int32_t* row = grid + size_t(r) * stride;
        const int32_t* up = row - stride;
        int32_t left = cap;  // the cell just done, kept out of memory
        for (int32_t c = 0; c < columns; ++c) {
            const int32_t m = std::min(std::min(left, up[c - 1]), std::min(up[c], up[c + 1])) + 1;
            left = row[c] = std::min(row[c], m);
        }
    }
    // The backward pass covers the other four neighbours and turns that row into 2 1 0 1 2. Both
    // passes are needed, as each carries distances in one direction only.
    for (int32_t r = rows - 1; r >= 0; --r) {
        int32_t* row = grid + size_t(r) * stride;
        const int32_t* down = row + stride;
        int32_t right = cap;
        for (int32_t c = columns - 1; c >= 0; --c) {
            const int32_t m = std::min(std::min(right, down[c + 1]), std::min(down[c], down[c - 1])) + 1;
            right = row[c] = std::min(row[c], m);
        }
    }
    // The source was fully read before this point, so source and out may be the same array.
    for (int32_t r = 0; r < rows; ++r)
        std::copy(grid + size_t(r) * stride, grid + size_t(r) * stride + size_t(columns),
                  out + size_t(r) * size_t(columns));
}

}  // namespace

// Takes the test as a function pointer for outside callers; UpdateDistances calls the template
// directly with its own lambdas.
void ChessboardDistance(const int32_t* source, int32_t* out, int32_t rows, int32_t columns,
                        bool (*feature)(int32_t value)) {
    ChessboardDistanceOf(source, out, rows, columns, feature);
}

// ---- the configuration ----

StrategicMapConfig StrategicMapConfig::Read(const char* fileName) {
    // A null or empty name selects the standard file.
    const char* name = fileName && *fileName ? fileName : StrategicMap::kConfigFile;
    StrategicMapConfig c;
    const StrategicMapConfig defaults;
    IParser parser;
    parser.AddSearchPath(".");
    // A file that does not parse is logged but does not stop the reading; each key below then goes
    // through its own fallback.
    const bool parsed = parser.ParseFile(name, true) == IParser::RESULT_OK;
    if (!parsed) LLOG(AI_MAP_LOG, LOG_ERROR, "ERROR Reading AI Map Config File '%s'.\n", name);
    // A key the file lacks reads as -1.
    auto readInt = [&](const char* key) {
        int status = IParser::kQuiet;
        const int32_t v = parser.GetInt(key, status);
        return status == IParser::STATUS_NOT_FOUND ? -1 : v;
    };
    auto readDouble = [&](const char* key) {
        int status = IParser::kQuiet;
        const double v = parser.GetDouble(key, status);
        return status == IParser::STATUS_NOT_FOUND ? -1.0 : v;
    };
    // The grids divide by their resolutions: one that is not above 0 takes
    // its default.
    auto resolution = [&](const char* key, int32_t fallback) {
        const int32_t v = readInt(key);
        if (v > 0) return v;
        LLOG(AI_MAP_LOG, LOG_ERROR, "ERROR Reading AI Map Config File '%s'.\n", name);
        LLOG(AI_MAP_LOG, LOG_ERROR, "\t%s = %d: %d is used\n", key, int(v), int(fallback));
        return fallback;
    };
    c.threatResolution = resolution("threat_map_resolution", defaults.threatResolution);
    c.relaxationCoefficient = readDouble("relaxation_coefficient");
    // The default replaces only a value that is not finite; other numbers are taken as they stand.
    if (!std::isfinite(c.relaxationCoefficient)) c.relaxationCoefficient = defaults.relaxationCoefficient;
    // A missing key reads as -1 and becomes 0 here, which makes Relax return at once.
    c.relaxationCycles = std::max(readInt("relaxation_cycles"), 0);
    c.empireResolution = resolution("empire_map_resolution", defaults.empireResolution);
    c.deathResolution = resolution("death_map_resolution", defaults.deathResolution);
    c.explorationResolution = resolution("exploration_map_resolution", defaults.explorationResolution);
    c.goalResolution = resolution("goal_map_resolution", defaults.goalResolution);
    return c;
}

// ---- life ----

StrategicMap::StrategicMap(AI_Team* owner, const char* configFile) : m_owner(owner) {
    m_team = owner ? owner->TeamID : 0;
    const Terramap& box = GetTerramap();
    // Must precede CreateGrids, which sizes the grids by these resolutions.
    m_config = StrategicMapConfig::Read(configFile);
    CreateGrids(box.playMinX, box.playMinZ, box.playMaxX, box.playMaxZ);
}

StrategicMap::StrategicMap(AI_Team* owner, const StrategicMapConfig& config, float minX, float minZ,
                           float maxX, float maxZ)
    : m_owner(owner), m_config(config) {
    // A map without an owner works as team 0.
    m_team = owner ? owner->TeamID : 0;
    CreateGrids(minX, minZ, maxX, maxZ);
}

StrategicMap::~StrategicMap() {
    Shared& s = S();
    // The last map to go takes the shared grids with it.
    if (--s.maps <= 0) s.Release();
}

int32_t StrategicMap::Count() { return S().maps; }

int32_t StrategicMap::GetTeam() const { return m_team; }

void StrategicMap::CreateGrids(float minX, float minZ, float maxX, float maxZ) {
    Shared& s = S();
    ++s.maps;
    // Kept apart from the grids because CellOfObject measures cells of any resolution from this
    // corner.
    m_mapTop = maxZ;
    m_mapLeft = minX;
    auto over = [&](int32_t size) { return StrategicGridGeometry::Over(minX, minZ, maxX, maxZ, size); };
    const StrategicGridGeometry threat = over(m_config.threatResolution);
    const StrategicGridGeometry empire = over(m_config.empireResolution);
    const StrategicGridGeometry exploration = over(m_config.explorationResolution);
    m_threat.Make(threat);
    m_hostileValue.Make(threat);
    m_hostilePresence.Make(threat);
    m_death.Make(over(m_config.deathResolution));
    m_explorationCounts.Make(exploration);
    m_explored.Make(exploration);
    // The shared grids take their shape from the first map alone. Relax and UpdateDistances resize
    // the ones they write when a map's own grids differ.
    if (!s.made) {
        s.made = true;
        s.scratch.Make(threat);
        s.resources.Make(threat);
        s.ownBases.Make(empire);
        s.ownBaseDistance.Make(empire);
        s.enemyBases.Make(empire);
        s.enemyBaseDistance.Make(empire);
        s.exploredDistance.Make(exploration);
    }
    // The goal resolution has no grid here; just its row and column counts are kept.
    const StrategicGridGeometry goals = over(m_config.goalResolution);
    m_goalRows = goals.rows;
    m_goalColumns = goals.columns;
}

// Any link of the chain may be absent, such as a team without a strategic part, and the result is
// then null. The strategic team keeps ownership of the map.
StrategicMap* StrategicMap::Of(int32_t team) {
    AI* ai = GetGlobalAI();
    AI_Team* slot = ai ? ai->GetTeam(team) : nullptr;
    StrategicTeam* st = slot ? StrategicOf(*slot) : nullptr;
    return st ? st->map.get() : nullptr;
}

// The references stay valid because the record is static, but the contents change with each map's
// Update and vanish with the last map.
StrategicGrid<int32_t>& StrategicMap::SharedOwnBases() { return S().ownBases; }
StrategicGrid<int32_t>& StrategicMap::SharedOwnBaseDistance() { return S().ownBaseDistance; }
StrategicGrid<int32_t>& StrategicMap::SharedEnemyBases() { return S().enemyBases; }
StrategicGrid<int32_t>& StrategicMap::SharedEnemyBaseDistance() { return S().enemyBaseDistance; }
StrategicGrid<int32_t>& StrategicMap::SharedExploredDistance() { return S().exploredDistance; }
StrategicGrid<float>& StrategicMap::SharedResources() { return S().resources; }

// ---- the update ----

void StrategicMap::Prepare() {
    StrategicGrid<float>& resources = S().resources;
    resources.Zero();
    for (const ResourceInterface* holder : ResourceInterface::GetAll()) {
        // The holder's owner gives the position, so holders without a living one are left out.
        if (!holder || !holder->m_owner || holder->m_owner->IsDead()) continue;
        // The negated test skips empty holders and a total that is NaN.
        if (!(holder->GetTotal() > 0.0f)) continue;
        // Each holder adds 1 whatever its amount, so a cell counts sources rather than their
        // yield.
        if (float* cell = resources.Clamped(holder->m_owner->GetPosition())) *cell += 1.0f;
    }
    float most = 0.0f;
    for (float v : resources.cells) most = std::max(most, v);
    // The grid is shared but this maximum is the map's own, so it is current just for the map on
    // which Prepare was called.
    m_resourceMax = most;
}

void StrategicMap::Update() {
    UpdateObjectPass();
    Relax();
    UpdateDistances();
    UpdateDerived();
    m_updated = true;
}

void StrategicMap::UpdateObjectPass() {
    Shared& s = S();
    // The death and exploration grids are not cleared here, as they build up over many updates.
    m_threat.Zero();
    m_hostileValue.Zero();
    m_hostilePresence.Zero();
    s.ownBases.Zero();
    s.enemyBases.Zero();
    // Saved before the counter is cleared, so the last update's number can be compared with the
    // new one.
    m_previousOwnUnits = m_ownUnits;
    m_ownUnits = 0;
    m_ownStarbases = 0;
    m_hostileUnits = m_visibleHostiles = m_orbitingHostiles = m_fightingHostiles = 0;
    // The hottest point's coordinates are not reset; while the value is 0 they still tell of an
    // earlier update.
    m_hottestValue = 0.0f;
    // The team's side: itself and the teams it holds as ally or mutual ally.
    bool friendly[kTeamTableSize] = {};
    // The team's own record decides who is friendly. If it is missing, the team stands alone.
    const Team* mine = ::GetTeam(m_team);
    for (int32_t t = 0; t < kTeamTableSize; ++t)
        friendly[t] = t == m_team || (mine && (mine->IsAllyOf(t) || mine->IsMutualAlly(t)));
    // The box and the clock read once for the whole pass.
    Vector3 lo, hi;
    const bool boxed = GameObject::ReadMapBox(lo, hi);
    const float now = GameClockGetTime();
    for (const GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        if (o->IsDead() || o->IsDying() || (boxed && !o->IsInsideBox(lo, hi))) continue;
        AddObject(*o, friendly, now);
    }
    // Taken before Relax, so it is the peak of the raw threat and not of the spread one.
    double most = -1.0;
    for (float v : m_threat.cells) most = std::max(most, double(v));
    m_threatMax = most;
}

void StrategicMap::AddObject(const GameObject& o, const bool (&friendly)[9], float now) {
    Shared& s = S();
    const int32_t t = o.GetTeam();
    // Also protects the friendly array, which is indexed by this number.
    if (t < 0 || t >= kTeamTableSize) return;
    const bool own = t == m_team;
    const bool isFriend = friendly[t];
    const bool starbase = IsStarbase(o);
    const Vector3& p = o.GetPosition();
    const uint32_t bit = TeamBit(m_team);
    if (!isFriend) {
        int32_t r = 0, c = 0;
        if (m_threat.g.ClampedCellOf(p.x, p.z, r, c)) {
            // Threat: hull strength of everything not on the team's side,
            // team 0 included; planets and starbases add none.
            if (!o.IsPlanet() && !starbase) {
                float& cell = m_threat.At(r, c);
                cell += o.GetHullHealth();
                // Compares the cell's running sum, not its final one. Visible ships of 100 and
                // then 50 in one cell make 150 at the second ship's position; a lone 120 elsewhere
                // then changes nothing.
                if ((o.isVisible & bit) && cell > m_hottestValue) {
                    m_hottestValue = cell;
                    m_hottestX = p.x;
                    m_hottestZ = p.z;
                }
            }
            // Team 0 adds threat above but is not counted as hostile value, presence or bases.
            if (t != 0) {
                m_hostileValue.At(r, c) += double(IntrinsicValue(o));
                if (!starbase) m_hostilePresence.At(r, c) += 1.0;
            }
        }
        // The enemy's bases, counted as the team's own are.
        if (t != 0 && starbase)
            if (int32_t* b = s.enemyBases.Clamped(p)) ++*b;
    }
    // A friendly team's starbase is counted in neither base grid.
    if (own && starbase) {
        if (int32_t* b = s.ownBases.Clamped(p)) ++*b;
        ++m_ownStarbases;
    }
    // Starbases and team 0 stay out of all the unit counts below.
    if (t == 0 || starbase) return;
    if (own) {
        ++m_ownUnits;
    } else if (!isFriend) {
        ++m_hostileUnits;
        if (o.isVisible & bit) ++m_visibleHostiles;
        // The two groups exclude each other: a hostile that has fired lately counts as fighting
        // even if its command is to orbit.
        if (o.HasShotWithin(kFightingWindow, now))
            ++m_fightingHostiles;
        else if (o.GetCurrentCommand().what == CMD_ORBIT)
            ++m_orbitingHostiles;
    }
}

namespace {

// Marks "sends nothing". Minus infinity loses every comparison, so the maxima need no special case
// for borders and quiet cells.
constexpr float kNothing = -std::numeric_limits<float>::infinity();

// What one row of threat cells sends its straight and diagonal neighbours.
void RelaxSendRow(const float* __restrict row, float* __restrict s, float* __restrict d, int32_t columns,
                  double straight, double diagonal) {
    for (int32_t j = 0; j < columns; ++j) {
        const float x = row[j];
        // Cells at or below the floor do not spread, which keeps faint threat from creeping over
        // the whole map.
        const bool sends = x > StrategicMap::kRelaxFloor;
        s[j] = sends ? float(straight * double(x)) : kNothing;
        d[j] = sends ? float(diagonal * double(x)) : kNothing;
    }
}

inline float Larger(float a, float b) { return a > b ? a : b; }

// Cell j takes the largest of what its eight neighbours send, as if each
// neighbour spread into it in turn: the maximum and the floor's cut give
// the same in any order, and gathering needs no bounds tests.
inline void RelaxGatherCell(float* __restrict out, const float* __restrict s, const float* __restrict d,
                            ptrdiff_t padded, int32_t j) {
    // The first group holds the neighbours above, below, left and right; the second holds the four
    // corners. The padded border makes these indexes valid for cells at the edge as well.
    const float a = Larger(Larger(s[j - padded], s[j + padded]), Larger(s[j - 1], s[j + 1]));
    const float b =
        Larger(Larger(d[j - padded - 1], d[j - padded + 1]), Larger(d[j + padded - 1], d[j + padded + 1]));
    const float q = Larger(a, b);
    // This is what the destination buffer held before, not the source's value, which is why Relax
    // copies the threat into the scratch buffer before the first cycle.
    const float held = out[j];
    const float m = held > q ? held : q;
    const float cut = m < StrategicMap::kRelaxFloor ? 0.0f : m;
    // A cell no neighbour sends to keeps what it holds.
    out[j] = q > kNothing ? cut : held;
}

[[gnu::noinline]] void RelaxGatherRow(float* __restrict out, const float* __restrict s,
                                      const float* __restrict d, int32_t columns, ptrdiff_t padded) {
    // Four cells at a time: the compiler makes vector maxima of a block of
    // known length.
    int32_t j = 0;
    // Ten columns give two blocks of four, and the loop below finishes the last two.
    for (; j + 4 <= columns; j += 4)
        for (int32_t k = 0; k < 4; ++k) RelaxGatherCell(out, s, d, padded, j + k);
    for (; j < columns; ++j) RelaxGatherCell(out, s, d, padded, j);
}

}  // namespace

void StrategicMap::Relax() {
    const int32_t cycles = m_config.relaxationCycles;
    if (cycles <= 0) return;
    StrategicGrid<float>& scratch = S().scratch;
    // A map restored from a save may differ from the first map's geometry.
    if (scratch.cells.size() != m_threat.cells.size()) scratch.cells.assign(m_threat.cells.size(), 0.0f);
    scratch.g = m_threat.g;
    // The first cycle merges into the destination, so it has to start with the same values as the
    // source.
    std::copy(m_threat.cells.begin(), m_threat.cells.end(), scratch.cells.begin());
    const int32_t rows = m_threat.g.rows, columns = m_threat.g.columns;
    const double coefficient = m_config.relaxationCoefficient;
    static const double kDistance[8] = {1.0, 1.0, 1.0, 1.0, 1.41, 1.41, 1.41, 1.41};
    // Threat weakens with distance, with 1.41 standing for the diagonal step. With a coefficient
    // of 0.5, a cell of 100 sends 50 straight and about 35.5 diagonally.
    const double straight = coefficient / kDistance[0], diagonal = coefficient / kDistance[4];
    float* source = m_threat.cells.data();
    float* destination = scratch.cells.data();
    const size_t stride = size_t(columns);
    const size_t padded = size_t(columns) + 2;
    const size_t paddedCells = padded * (size_t(rows) + 2);
    std::vector<float>& sendStraight = S().sendStraight;
    std::vector<float>& sendDiagonal = S().sendDiagonal;
    // The border must send nothing: a grid of another shape with the same
    // cell count would leave old sends where the border now lies.
    if (S().sendRows != rows || S().sendColumns != columns) {
        // The rows written in each cycle cover just the inner part, so the border set here lasts
        // until the shape changes.
        sendStraight.assign(paddedCells, kNothing);
        sendDiagonal.assign(paddedCells, kNothing);
        S().sendRows = rows;
        S().sendColumns = columns;
    }
    float* sendS = sendStraight.data();
    float* sendD = sendDiagonal.data();
    for (int32_t cycle = 0; cycle < cycles; ++cycle) {
        // All rows must be sent before any row gathers, because a row also reads the sends of the
        // row below it.
        for (int32_t i = 0; i < rows; ++i)
            RelaxSendRow(source + size_t(i) * stride, sendS + (size_t(i) + 1) * padded + 1,
                         sendD + (size_t(i) + 1) * padded + 1, columns, straight, diagonal);
        for (int32_t i = 0; i < rows; ++i)
            RelaxGatherRow(destination + size_t(i) * stride, sendS + (size_t(i) + 1) * padded + 1,
                           sendD + (size_t(i) + 1) * padded + 1, columns, ptrdiff_t(padded));
        // The result of this cycle becomes the source of the next.
        std::swap(source, destination);
    }
    // The result is in the source buffer; the threat map keeps it.
    if (source == scratch.cells.data()) std::swap(m_threat.cells, scratch.cells);
}

void StrategicMap::UpdateDistances() {
    Shared& s = S();
    // The target takes over the source's shape, so a map loaded with another geometry still gets
    // matching distances.
    auto transform = [](const StrategicGrid<int32_t>& from, StrategicGrid<int32_t>& to, auto feature) {
        if (to.cells.size() != from.cells.size()) to.cells.assign(from.cells.size(), 0);
        to.g = from.g;
        ChessboardDistanceOf(from.cells.data(), to.cells.data(), from.g.rows, from.g.columns, feature);
    };
    auto notZero = [](int32_t v) { return v != 0; };
    transform(s.ownBases, s.ownBaseDistance, notZero);
    transform(s.enemyBases, s.enemyBaseDistance, notZero);
    int64_t explored = 0;
    for (int32_t v : m_explored.cells) explored += v != 0 ? 1 : 0;
    m_exploredFraction =
        m_explored.cells.empty() ? 0.0f : float(double(explored) / double(m_explored.cells.size()));
    // Explored cells get 0 and their unexplored neighbours 1, the value IsExplorationFrontier
    // looks for.
    transform(m_explored, s.exploredDistance, [](int32_t v) { return v == 1; });
}

void StrategicMap::UpdateDerived() {
    Shared& s = S();
    // Losses and kills fade by the profile's diminishment.
    const AIP* profile = ProfileOf(m_team);
    // Without a profile the step is 0 and old losses and kills do not fade.
    double d = profile ? profile->v.danger_diminishment : 0.0;
    if (!std::isfinite(d)) d = 0.0;
    double most = 0.0, least = 0.0;
    bool first = true;
    for (double& v : m_death.cells) {
        // Values within one step of zero go straight to zero, so fading never changes their sign.
        // With a step of 5, 12 becomes 7, then 2, then 0, and -3 becomes 0.
        if (std::fabs(v) <= d)
            v = 0.0;
        else
            v += v > 0.0 ? -d : d;
        // The first cell sets both limits, so the maximum can be negative when every cell records
        // losses. An empty grid leaves both at 0.
        if (first || v > most) most = v;
        if (first || v < least) least = v;
        first = false;
    }
    m_deathMax = most;
    m_deathMin = least;
    // The enemy-base peak: the first of the highest cells.
    m_peakValue = -1;
    m_peakRow = m_peakColumn = 0;
    for (int32_t i = 0; i < s.enemyBases.g.rows; ++i)
        for (int32_t j = 0; j < s.enemyBases.g.columns; ++j)
            if (s.enemyBases.At(i, j) > m_peakValue) {
                m_peakValue = s.enemyBases.At(i, j);
                m_peakRow = i;
                m_peakColumn = j;
            }
    // Unlike the peak above, this search is limited to cells the team has explored.
    BestExplored(s.enemyBases, m_explored, true, int32_t(-1), m_enemyBestValue, m_enemyBestX, m_enemyBestZ);
    float lowest = 0.0f;
    // Runs on the spread threat, so it must follow Relax. Just the position is kept; the value
    // itself is dropped.
    BestExplored(m_threat, m_explored, false, 999999.0f, lowest, m_lowestThreatX, m_lowestThreatZ);
}

// ---- deaths ----

void StrategicMap::RecordDeath(const Craft& craft) {
    // Comes before the checks, so the teams are recomputed even for a craft lost outside the map.
    if (AI* ai = GetGlobalAI()) ai->ForceRecomputeAllTeams();
    if (!craft.IsInsideMap()) return;
    const int32_t team = craft.GetTeam();
    // The maximum shield strength serves as the weight of the loss.
    const float s = craft.GetShieldMax();
    if (team < 0 || team >= kTeamTableSize || !std::isfinite(s)) return;
    const Vector3& p = craft.GetPosition();
    // Losses are negative and kills positive. A craft of team 2 with shields of 800 puts -800 on
    // the maps of team 2 and its allies and +800 on those of its enemies; other teams record
    // nothing.
    if (StrategicMap* own = Of(team)) own->AddDeath(-double(s), p);
    // Starts at 1, so team 0 gets no record of other teams' deaths.
    for (int32_t other = 1; other < kTeamTableSize; ++other) {
        if (other == team) continue;
        const Team* record = ::GetTeam(other);
        StrategicMap* map = Of(other);
        if (!record || !map) continue;
        const int32_t relation = record->GetMutualRelation(team);
        if (relation == Team::ALLY)
            map->AddDeath(-double(s), p);
        else if (relation == Team::ENEMY)
            map->AddDeath(double(s), p);
    }
}

// ---- lookups ----

float StrategicMap::GetThreat(const Vector3& p) const {
    // A point for which the grid gives no cell reads as 0, here and in the lookups below.
    const float* v = m_threat.Clamped(p);
    return v ? *v : 0.0f;
}
double StrategicMap::GetHostileValue(const Vector3& p) const {
    const double* v = m_hostileValue.Clamped(p);
    return v ? *v : 0.0;
}
double StrategicMap::GetHostilePresence(const Vector3& p) const {
    const double* v = m_hostilePresence.Clamped(p);
    return v ? *v : 0.0;
}
float StrategicMap::GetResources(const Vector3& p) const {
    const float* v = S().resources.Clamped(p);
    return v ? *v : 0.0f;
}
double StrategicMap::GetDeath(const Vector3& p) const {
    const double* v = m_death.Clamped(p);
    return v ? *v : 0.0;
}
int32_t StrategicMap::GetOwnBases(const Vector3& p) const {
    // Reads a shared grid, so the answer belongs to the map that was updated last, whichever map
    // is asked.
    const int32_t* v = S().ownBases.Clamped(p);
    return v ? *v : 0;
}
int32_t StrategicMap::GetEnemyBases(const Vector3& p) const {
    const int32_t* v = S().enemyBases.Clamped(p);
    return v ? *v : 0;
}
int32_t StrategicMap::GetOwnBaseDistance(const Vector3& p) const {
    // The fallback of 0 looks the same as a cell that holds a base, so callers should pass usable
    // points.
    const int32_t* v = S().ownBaseDistance.Clamped(p);
    return v ? *v : 0;
}
int32_t StrategicMap::GetEnemyBaseDistance(const Vector3& p) const {
    const int32_t* v = S().enemyBaseDistance.Clamped(p);
    return v ? *v : 0;
}
int32_t StrategicMap::GetExplorationCount(const Vector3& p) const {
    const int32_t* v = m_explorationCounts.Clamped(p);
    return v ? *v : 0;
}
bool StrategicMap::IsExplorationFrontier(const Vector3& p) const {
    // A distance of exactly 1 means an unexplored cell that touches an explored one, corners
    // included.
    const int32_t* v = S().exploredDistance.Clamped(p);
    return v && *v == 1;
}

// ---- markers ----

void StrategicMap::AddExplorationCount(const Vector3& p) {
    // The grid may reach past the playable box because its rows and columns are rounded up, so the
    // box is tested separately.
    if (!GetTerramap().ContainsPlayable(p)) return;
    if (int32_t* v = m_explorationCounts.Inside(p)) ++*v;
}

void StrategicMap::MarkExplored(const Vector3& p) {
    // Must store exactly 1: the distance pass tests for 1, while the other readers test for
    // non-zero.
    if (int32_t* v = m_explored.Inside(p)) *v = 1;
}

void StrategicMap::MarkExploredAtObject(const GameObject& object) { MarkExplored(object.GetPosition()); }

void StrategicMap::ClearExploration() {
    // The shared distance grid keeps its old values until the next UpdateDistances.
    m_explored.Zero();
    m_explorationCounts.Zero();
}

void StrategicMap::AddDeath(double amount, const Vector3& p) {
    // One infinite or NaN amount would spoil the cell for good, and LoadGrid would later refuse
    // the saved grid.
    if (!std::isfinite(amount)) return;
    if (double* v = m_death.Inside(p)) *v += amount;
}

float StrategicMap::GetDistressTime(const Vector3& p) const {
    const float now = GameClockGetTime();
    // Without an owner there is no distress grid, and the current time is returned.
    return m_owner ? m_owner->GetDistressGrid().GetDistressTime(p, now) : now;
}

void StrategicMap::SetDistressTime(const Vector3& p, float time) {
    if (m_owner) m_owner->GetDistressGrid().SetDistressTime(p, time);
}

// ---- derived points ----

Vector3 StrategicMap::GetPeakCellCenter() const {
    // The peak's row and column belong to the shared enemy-base grid, so its geometry must turn
    // them into a position.
    const StrategicGridGeometry& g = S().enemyBases.g;
    return Vector3(g.CenterX(m_peakColumn), 0.0f, g.CenterZ(m_peakRow));
}

bool StrategicMap::CellOfObject(const GameObject& object, int32_t resolution, int32_t& row,
                                int32_t& column) const {
    // The resolution is the caller's choice and need not match any grid.
    if (resolution <= 0) return false;
    const Vector3& p = object.GetPosition();
    int64_t z = 0, x = 0, r = 0, c = 0;
    if (!Trunc(p.z, z) || !Trunc(p.x, x)) return false;
    if (!Trunc((double(m_mapTop) - double(z)) / double(resolution), r) ||
        !Trunc((double(x) - double(m_mapLeft)) / double(resolution), c))
        return false;
    // The cell is not clamped: it may be negative or beyond a grid, and callers must check it
    // before using it as an index. This test merely makes the narrowing to int32 exact.
    if (r < INT32_MIN || r > INT32_MAX || c < INT32_MIN || c > INT32_MAX) return false;
    row = int32_t(r);
    column = int32_t(c);
    return true;
}

// ---- the search ----

bool StrategicMap::FindUnexploredCell(const Vector3& start, float height, bool allowNebulas, Vector3& out,
                                      int32_t maxRing) const {
    // A null filter means that cells inside nebulas are accepted.
    return FindUnexploredCellWith(start, height, allowNebulas ? nullptr : &PointInNebula, out, maxRing);
}

bool StrategicMap::FindUnexploredCellWith(const Vector3& start, float height,
                                          bool (*inNebula)(const Vector3&), Vector3& out,
                                          int32_t maxRing) const {
    const StrategicGridGeometry& g = m_explored.g;
    int64_t tz = 0, tx = 0, sr = 0, sc = 0;
    // The start may lie outside the grid; the rings then grow from there until they reach it.
    if (!Trunc(start.z, tz) || !Trunc(start.x, tx) ||
        !Trunc((double(g.top) - double(tz)) / double(g.size), sr) ||
        !Trunc((double(tx) - double(g.left)) / double(g.size), sc))
        return false;
    // Ends the search when everything is explored or the start is far away. Cells off the grid
    // count as well: a grid of 10 x 10 allows 200 visits, which is rings 0 to 6 (169 cells) and
    // part of ring 7.
    const int64_t limit = 2 * int64_t(g.rows) * int64_t(g.columns);
    int64_t visits = 0;
    int32_t found = 0;
    int32_t candidates[kMaxCandidates][2];
    auto visit = [&](int64_t r, int64_t c) {
        ++visits;
        if (r < 0 || c < 0 || r >= g.rows || c >= g.columns) return;
        if (m_explored.At(int32_t(r), int32_t(c)) != 0) return;
        // Asked last, after the cheap tests, for the cell's centre at the caller's height. That
        // height has no part in the resulting point.
        if (inNebula && inNebula(Vector3(g.CenterX(int32_t(c)), height, g.CenterZ(int32_t(r))))) return;
        // Needs no bounds test because more() holds before each visit and a visit adds one
        // candidate at most.
        candidates[found][0] = int32_t(r);
        candidates[found][1] = int32_t(c);
        ++found;
    };
    auto more = [&] { return visits < limit && found < kMaxCandidates; };
    // Ring k holds the cells k steps away, so near candidates are found first. A negative maxRing
    // sets no limit.
    for (int64_t k = 0; more() && (maxRing < 0 || k <= maxRing); ++k) {
        if (k == 0) {
            // Handled apart, since the loops below would visit the single cell of ring 0 twice.
            visit(sr, sc);
            continue;
        }
        // The top and bottom rows include the corners, so the loop over the sides leaves out both
        // ends and no cell is visited twice.
        for (int64_t c = sc - k; c <= sc + k && more(); ++c) visit(sr - k, c);
        for (int64_t r = sr - k + 1; r <= sr + k - 1 && more(); ++r) {
            visit(r, sc - k);
            if (more()) visit(r, sc + k);
        }
        for (int64_t c = sc - k; c <= sc + k && more(); ++c) visit(sr + k, c);
    }
    // Returns before any random draw, so a failed search does not advance the generator, and out
    // stays untouched.
    if (found == 0) return false;
    const Terramap& box = GetTerramap();
    const float h = box.playMaxY - box.playMinY;
    // The number and order of these two draws matter: a change here would shift all later results
    // of the shared generator.
    const uint32_t pick = g_syncRandom ? g_syncRandom->Rand(uint32_t(found)) : 0;
    // Without a generator the lift is a quarter of the height, which puts the point in the middle:
    // a box from 0 to 400 gives 100 + 100 = 200.
    const float lift = g_syncRandom ? g_syncRandom->RandScaled(0.5f * h) : 0.25f * h;
    out = Vector3(g.CenterX(candidates[pick][1]), box.playMinY + 0.25f * h + lift,
                  g.CenterZ(candidates[pick][0]));
    return true;
}

void StrategicMap::ReportUnreachable(const Vector3& p) {
    // Stops at the largest int32 instead of overflowing.
    if (m_unreachable < INT32_MAX) ++m_unreachable;
    LLOG(AI_MAP_LOG, LOG_LOG, "Team %d: point (%g, %g, %g) can't be reached (%d so far)\n", int(m_team),
         double(p.x), double(p.y), double(p.z), int(m_unreachable));
}

// ---- debug views (presentation: they only read) ----

void SetStrategicRectRecorder(StrategicRectRecorder recorder) { s_recorder = recorder; }

void StrategicMap::DrawExplorationMap() const {
    Vector3 a, b;
    for (int32_t i = 0; i < m_explored.g.rows; ++i)
        for (int32_t j = 0; j < m_explored.g.columns; ++j)
            if (m_explored.At(i, j) == 0) {
                CellRect(m_explored.g, i, j, a, b);
                DrawRect(a, b, 0.0f, 0.0f, 0.0f);
            }
}

void StrategicMap::DrawThreatMap() const {
    // Avoids dividing by a zero or tiny maximum, and the negated form also stops on NaN.
    if (!(m_threatMax >= 0.001)) return;
    Vector3 a, b;
    for (int32_t i = 0; i < m_threat.g.rows; ++i)
        for (int32_t j = 0; j < m_threat.g.columns; ++j) {
            const float e = m_threat.At(i, j);
            if (!(e > 0.0f)) continue;
            // Shades from green to red: a threat of 30 with a maximum of 120 gives 0.25 red and
            // 0.75 green.
            const float f = float(double(e) / m_threatMax);
            CellRect(m_threat.g, i, j, a, b);
            DrawRect(a, b, f, 1.0f - f, 0.0f);
        }
}

void StrategicMap::DrawDeathMap() const {
    // Kills and losses are both scaled by the highest cell, so nothing is drawn until that reaches
    // 0.001.
    if (!(m_deathMax >= 0.001)) return;
    Vector3 a, b;
    for (int32_t i = 0; i < m_death.g.rows; ++i)
        for (int32_t j = 0; j < m_death.g.columns; ++j) {
            // Kills show in blue and losses in red; values within 0.01 of zero are skipped. A loss
            // can exceed the scale, so its shade is capped: -600 with a maximum of 400 gives 1.5,
            // drawn as 1.0.
            const double e = m_death.At(i, j);
            CellRect(m_death.g, i, j, a, b);
            if (e > 0.01)
                DrawRect(a, b, 0.0f, 0.0f, float(e / m_deathMax));
            else if (e < -0.01)
                DrawRect(a, b, float(std::min(1.0, -e / m_deathMax)), 0.0f, 0.0f);
        }
}

// ---- saves ----

bool StrategicMap::Save(FileWriter& w) const {
    // Load takes these values back by position, so the order here and there must change together.
    const int32_t counts[8] = {m_ownStarbases,    m_ownUnits,         m_previousOwnUnits, m_hostileUnits,
                               m_visibleHostiles, m_orbitingHostiles, m_fightingHostiles, m_unreachable};
    bool ok = FileWriteInts(w, counts, sizeof counts, "mapCounts");
    ok = FileWriteBool(w, m_updated, "mapUpdated") && ok;
    const float points[9] = {m_exploredFraction, m_lowestThreatX, m_lowestThreatZ, m_enemyBestX, m_enemyBestZ,
                             m_hottestX,         m_hottestZ,      m_hottestValue,  0.0f};
    // Eight floats are written, the size of the array that Load reads.
    ok = FileWriteFloats(w, points, 8 * 4, "mapPoints") && ok;
    const int32_t cells[4] = {m_peakRow, m_peakColumn, m_peakValue, m_enemyBestValue};
    ok = FileWriteInts(w, cells, sizeof cells, "mapPeak") && ok;
    const double maxima[4] = {m_resourceMax, m_threatMax, m_deathMax, m_deathMin};
    ok = FileWriteDoubles(w, maxima, sizeof maxima, "mapMaxima") && ok;
    // The grids must be written in the order in which Load reads them, since LoadGrid uses its
    // name just for the log.
    ok = SaveGrid(w, m_threat, "threat") && ok;
    ok = SaveGrid(w, m_hostileValue, "hostileValue") && ok;
    ok = SaveGrid(w, m_hostilePresence, "hostilePresence") && ok;
    ok = SaveGrid(w, m_death, "death") && ok;
    ok = SaveGrid(w, m_explorationCounts, "explorationCounts") && ok;
    ok = SaveGrid(w, m_explored, "explored") && ok;
    return ok;
}

bool StrategicMap::Load(FileReader& r) {
    // Everything is read into locals first, so a refused record leaves the map as it was.
    int32_t counts[8] = {}, cells[4] = {};
    bool updated = false;
    float points[8] = {};
    double maxima[4] = {};
    if (!FileReadInts(r, counts, sizeof counts) || !FileReadBool(r, updated) ||
        !FileReadFloats(r, points, sizeof points) || !FileReadInts(r, cells, sizeof cells) ||
        !FileReadDoubles(r, maxima, sizeof maxima)) {
        LLOG(AI_MAP_LOG, LOG_WARN, "StrategicMap::Load(): team %d's map is cut short; refused\n",
             int(m_team));
        return false;
    }
    for (float f : points)
        if (!std::isfinite(f)) {
            LLOG(AI_MAP_LOG, LOG_WARN, "StrategicMap::Load(): team %d: a point that is not finite; refused\n",
                 int(m_team));
            return false;
        }
    for (double d : maxima)
        if (!std::isfinite(d)) {
            LLOG(AI_MAP_LOG, LOG_WARN,
                 "StrategicMap::Load(): team %d: a maximum that is not finite; refused\n", int(m_team));
            return false;
        }
    StrategicGrid<float> threat;
    StrategicGrid<double> value, presence, death;
    StrategicGrid<int32_t> explorationCounts, explored;
    if (!LoadGrid(r, threat, "threat") || !LoadGrid(r, value, "hostile value") ||
        !LoadGrid(r, presence, "hostile presence") || !LoadGrid(r, death, "death") ||
        !LoadGrid(r, explorationCounts, "exploration count") || !LoadGrid(r, explored, "explored"))
        return false;
    // The object pass finds a cell in the threat grid and uses the same row and column in the
    // value and presence grids, so a smaller grid would be indexed past its end.
    if (value.g.rows != threat.g.rows || value.g.columns != threat.g.columns ||
        presence.g.rows != threat.g.rows || presence.g.columns != threat.g.columns ||
        explored.g.rows != explorationCounts.g.rows || explored.g.columns != explorationCounts.g.columns) {
        LLOG(AI_MAP_LOG, LOG_WARN, "StrategicMap::Load(): team %d: grids of one resolution differ; refused\n",
             int(m_team));
        return false;
    }
    // The peak is a cell of the shared enemy-base grid, restored after.
    if (cells[0] < 0 || cells[1] < 0 || int64_t(cells[0]) * cells[1] > StrategicGridGeometry::kMaxCells) {
        LLOG(AI_MAP_LOG, LOG_WARN, "StrategicMap::Load(): team %d: a peak cell out of range; refused\n",
             int(m_team));
        return false;
    }
    // Nothing below can fail, so the map changes as a whole.
    m_ownStarbases = counts[0];
    m_ownUnits = counts[1];
    m_previousOwnUnits = counts[2];
    m_hostileUnits = counts[3];
    m_visibleHostiles = counts[4];
    m_orbitingHostiles = counts[5];
    m_fightingHostiles = counts[6];
    m_unreachable = counts[7];
    m_updated = updated;
    m_exploredFraction = points[0];
    m_lowestThreatX = points[1];
    m_lowestThreatZ = points[2];
    m_enemyBestX = points[3];
    m_enemyBestZ = points[4];
    m_hottestX = points[5];
    m_hottestZ = points[6];
    m_hottestValue = points[7];
    m_peakRow = cells[0];
    m_peakColumn = cells[1];
    m_peakValue = cells[2];
    m_enemyBestValue = cells[3];
    m_resourceMax = maxima[0];
    m_threatMax = maxima[1];
    m_deathMax = maxima[2];
    m_deathMin = maxima[3];
    // The grids bring their saved geometry, which may differ from the one this map was built with.
    m_threat = std::move(threat);
    m_hostileValue = std::move(value);
    m_hostilePresence = std::move(presence);
    m_death = std::move(death);
    m_explorationCounts = std::move(explorationCounts);
    m_explored = std::move(explored);
    return true;
}

bool StrategicMap::SaveShared(FileWriter& w) {
    Shared& s = S();
    // Without grids the flag is the whole record. The scratch and send buffers are left out
    // because Relax fills them anew.
    bool ok = FileWriteBool(w, s.made, "strategicShared");
    if (!s.made) return ok;
    ok = SaveGrid(w, s.resources, "resources") && ok;
    ok = SaveGrid(w, s.ownBases, "ownBases") && ok;
    ok = SaveGrid(w, s.ownBaseDistance, "ownBaseDistance") && ok;
    ok = SaveGrid(w, s.enemyBases, "enemyBases") && ok;
    ok = SaveGrid(w, s.enemyBaseDistance, "enemyBaseDistance") && ok;
    ok = SaveGrid(w, s.exploredDistance, "exploredDistance") && ok;
    return ok;
}

bool StrategicMap::LoadShared(FileReader& r) {
    bool made = false;
    if (!FileReadBool(r, made)) return false;
    // A save without shared grids leaves the present ones unchanged.
    if (!made) return true;
    StrategicGrid<float> resources;
    StrategicGrid<int32_t> own, ownDistance, enemy, enemyDistance, exploredDistance;
    if (!LoadGrid(r, resources, "resource") || !LoadGrid(r, own, "own-base") ||
        !LoadGrid(r, ownDistance, "own-base distance") || !LoadGrid(r, enemy, "enemy-base") ||
        !LoadGrid(r, enemyDistance, "enemy-base distance") ||
        !LoadGrid(r, exploredDistance, "explored distance"))
        return false;
    // Reached after the whole record is read, so the reader stands at the next record even when
    // the grids are dropped. Maps must be built before this call for the grids to be kept.
    Shared& s = S();
    // Without a map alive nothing reads them (and nothing would free them).
    if (s.maps <= 0) return true;
    s.resources = std::move(resources);
    s.ownBases = std::move(own);
    s.ownBaseDistance = std::move(ownDistance);
    s.enemyBases = std::move(enemy);
    s.enemyBaseDistance = std::move(enemyDistance);
    s.exploredDistance = std::move(exploredDistance);
    return true;
}
