// The main screen's play draw pass over the world: while its circle grid is
// shown, the altitude lines of the objects "cfgGridPostDrawingMode" picks.
#include "command/OverView.h"
#include "object/GameObject.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "world/GameCamera.h"
#include "world/TerrainGeometry.h"

namespace {

enum GridPostDrawingMode : int32_t {
    GRID_LINES_TEAM = 0,
    GRID_LINES_TEAM_CRAFTS = 1,
    GRID_LINES_SELECTED = 2,
    GRID_LINES_ALL = 3,
};

bool WantsAltitudeLine(const GameObject& object, int32_t mode, int32_t localTeam) {
    if (object.IsDead() || object.IsDying()) return false;
    switch (mode) {
        case GRID_LINES_TEAM:
            return object.GetTeam() == localTeam;
        case GRID_LINES_TEAM_CRAFTS:
            return object.GetTeam() == localTeam && object.IsCraft();
        case GRID_LINES_SELECTED:
            return object.GetTeam() == localTeam && object.isSelected;
        case GRID_LINES_ALL:
            return true;
        default:
            return false;
    }
}

}  // namespace

void OverViewImp::DrawAltitudeLines() {
    // The shown byte alone: the lines stay while a panel holds the cursor.
    if (!m_gridShown) return;
    Quarn3D_Camera* camera = GetMainCamera();
    if (!camera) return;
    const int32_t mode = cfgGridPostDrawingMode;
    const int32_t team = GetLocalPlayerTeam();
    // A local grid's plane is the height of the default cursor-plane point
    // (the world's grid height, refreshed once here); a whole-area grid lies
    // at height 0.
    const bool toZero = !m_gridLocal;
    if (!toZero) GetDefaultCursorPlanePoint();
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (WantsAltitudeLine(*o, mode, team)) DrawHeightLine(o->GetPosition(), camera, toZero);
}
