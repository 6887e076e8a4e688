// What the scenario editor installs in the lower folders' tables as the
// program opens: the main screen's editor dialogs and placement point, and
// the game objects' edit display.
#include <cmath>

#include "command/OverViewEdit.h"
#include "editor/EditMenu.h"
#include "editor/MapDialog.h"
#include "editor/ObjectDialogs.h"
#include "editor/ObjectEditDisplay.h"
#include "object/GameObjectServices.h"
#include "terrain/TerrainServices.h"
#include "terrain/Wormhole.h"
#include "ui/CursorObject.h"
#include "ui/UIFramework.h"

namespace {

// The point under the mouse on the horizontal plane through the reference;
// without one the editor menu's placement point.
bool PlacementPointFor(Vector3& out, const Vector3* reference) {
    const UIFrameworkState& ui = GetUIFrameworkState();
    Vector3 p;
    if (reference) {
        if (!ScreenPointToWorldPlane(p, ui.cursorX, ui.cursorY, 1, reference->y)) return false;
    } else if (!ScreenPointToWorldPlane(p, ui.cursorX, ui.cursorY, 1, 0.0f)) {
        return false;
    }
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    out = p;
    return true;
}

void OpenMapDialogs() {
    PrepareMapDialog();
    OpenMapDialog();
    FreeMapDialog();
}

}  // namespace

void InstallEditorHooks() {
    EditorServices& editor = GetEditorServices();
    editor.placementPoint = &PlacementPointFor;
    editor.openObjectList = &OpenObjectListDialog;
    editor.openMapDialogs = &OpenMapDialogs;
    editor.openPathDialog = [](AiPath& path, int32_t point) { OpenPathOptionsDialog(path, point); };
    GetGameObjectServices().openEditDisplay = [](GameObject& object) { OpenObjectEditDisplay(object); };
    GetTerrainServices().openWormholeLinkEditor = [](Wormhole& wormhole) { OpenWormholeDialog(wormhole); };
    // The menu registers with the display manager before the interface
    // loads its displays.
    GetEditMenu();
}

void EditorPanelReset() {
    GetEditorState() = EditorState{};
    GetEditMenu().RemovePreview();
    GetEditMenu().ResetView();
    CloseObjectEditDisplay();
    FreeMapDialog();
}
