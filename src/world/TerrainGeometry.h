// Reference geometry on the plane y = 0: the navigation grid over the map,
// red lines over the border that is not playable, the compass of rings and
// spokes around the point the player works at, the strategic map's ring;
// and the guide lines of the interface (direction lines with arrowheads,
// height lines down to the grid plane, small circles facing the camera).
// Threads: main thread. State: presentation only.
#pragma once

#include <cstdint>

#include "core/Vector3.h"

class Quarn3D_Camera;

// Tunables: grid spacing in world units (at least 1 is used) and the
// non-playable grid switch.
extern int cfgGRID_RADIUS;
extern int cfg_SHOW_GRID_NON_PLAYABLE;

// What the grid asks of the main overview (the command interface installs
// them; unset: the grid switch off, no anchored point, plane height 0).
struct TerrainGeometryHooks {
    bool (*gridSwitchOn)() = nullptr;
    bool (*gridPointAnchored)(Vector3* point) = nullptr;
    float (*gridPlaneHeight)() = nullptr;
};
TerrainGeometryHooks& GetTerrainGeometryHooks();

class TerrainGeometry {
public:
    // The playable box's x and z (the minimap's set-up).
    void SetBounds();
    void SetBox(float minX, float minZ, float maxX, float maxZ);
    void Draw(Quarn3D_Camera* camera);
    void DrawGridContents(Quarn3D_Camera* camera);

    float m_minX = 0.0f, m_minZ = 0.0f, m_maxX = 0.0f, m_maxZ = 0.0f;
    // Which planes of the playable area the editor's grid shows.
    enum : int32_t { AREA_GRID_FLOOR = 1, AREA_GRID_CEILING = 2, AREA_GRID_WALLS = 4 };
    int32_t m_areaGridBits = AREA_GRID_FLOOR | AREA_GRID_WALLS;
};
TerrainGeometry& GetTerrainGeometry();

void DrawNavGrid(Quarn3D_Camera* camera);
void DrawNonPlayableGrid(Quarn3D_Camera* camera);
void DrawNavCompass(Quarn3D_Camera* camera, const Vector3& centre, bool withSprite);
float GetGridPlaneHeight();
// The arrowheads drawn (one per 100 units, at most 1000).
int DrawDirectionLine(const Vector3& start, const Vector3& end, uint32_t colour, Quarn3D_Camera* camera);
void DrawHeightLine(const Vector3& point, Quarn3D_Camera* camera, bool toZero);
void DrawViewFacingCircle(const Vector3& centre, uint32_t colour, Quarn3D_Camera* camera);
