// The editor menu ("EditMenu", layout "editor.xml"), shown in editor mode:
// a tree of object menus read from "editmenu.odf" and its sub-menu files,
// chosen by click or by the keys "mode_select_0" to "_10"; a chosen object
// follows the mouse and a click places it for the editor team. The menu
// also shows the team and the camera, opens the object list and the map
// dialog, keeps the nebula pane of the selected nebula, and has the hot
// keys for saving, teams, the grid and the map-high fill.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/Matrix34.h"
#include "object/Entity.h"
#include "services/OdfId.h"
#include "ui/DisplayInterface.h"

class GameObject;
class GameObjectClass;

struct EditMenuEntry {
    std::string name;
    std::string title;  // a menu's "menuTitle"
    bool isMenu = false;
    bool forcedNeutral = false;
    OdfId odf;
    GameObjectClass* objectClass = nullptr;  // loaded on demand
    std::vector<std::unique_ptr<EditMenuEntry>> entries;
    EditMenuEntry* parent = nullptr;
};

// Reads the menu tree: a name with ".odf" is a menu file (a missing file is
// an empty menu under the default title), any other an object definition.
// A menu already open on the way down (a cycle, or a menu naming itself)
// and a name that is not a bare file name give no entry (logged).
std::unique_ptr<EditMenuEntry> BuildEditMenu(const char* name, EditMenuEntry* parent, bool loadClasses);

// "team_up" and "team_down" on the editor team 0 to 8 (wrapping).
int32_t EditorTeamUp(int32_t team);
int32_t EditorTeamDown(int32_t team);
// The key label of entry i: "F1" to "F11" for 0 to 10, else empty.
std::string EditMenuKeyLabel(int32_t index);
// The copies the map-high fill makes: at most this many, none for a radius
// that is not positive and finite.
constexpr int32_t kMaxFillCopies = 1000;
int32_t FillCopyCount(float mapHeight, float radius);

// Global editor state.
struct EditorState {
    int32_t team = 1;
    EntityHandle pendingWormhole = 0;
    EntityHandle shownNebula = 0;
};
EditorState& GetEditorState();

class EditMenu : public DisplayInterface {
public:
    static constexpr int32_t kLayers = UILAYERS_GAME;
    static constexpr int32_t kPriority = 15;
    static constexpr int32_t kEntryKeys = 11;

    EditMenu();
    ~EditMenu() override;

    void LoadContents() override;
    void Unload() override;
    void PreUpdatePlay(float dt) override;
    void PreUpdateEditor(float dt) override;
    void Draw() override;
    bool HandleEvent(UIEvent* event) override;
    bool CanHoldCursor() override { return true; }

    // The menu's own steps, also for tests.
    void EnsureBuilt();
    void ShowMenu(EditMenuEntry* menu);
    // Chooses entry i of the shown menu: a menu is shown, an object is
    // selected for placing (with a preview at the cursor).
    void ChooseEntry(int32_t index);
    // Places the selected entry's object (the transform's position); the
    // objects made.
    std::vector<GameObject*> PlaceSelected(const Matrix34& transform, bool shift);
    void RemovePreview();
    // A game opens: no grid, no guide lines, no particle file.
    void ResetView();
    void Back();
    // The map-high copies of every nebula and asteroid field.
    void TopToBottom();

    // The message hook of the particle field: a name of a known definition
    // becomes the particle file, anything else clears it and the field.
    void SetParticleFile(const char* name);
    const std::string& GetParticleFile() const { return m_particleFile; }
    // The particle file's folder scanned again; a changed file (time or
    // size) reloads the definitions. True when it reloaded.
    bool RescanParticleFile();
    // The particle file's effect at the camera moved 1% towards the point;
    // the effect's handle, 0 for none.
    int32_t SpawnParticles(const Vector3& camera, const Vector3& point);
    // The point the preview stands at: on the object under the cursor where
    // the cursor ray meets it, else on the camera's plane or in front of it.
    bool PlacementPoint(Vector3& out);

    EditMenuEntry* GetRoot() const { return m_root.get(); }
    EditMenuEntry* GetShown() const { return m_shown; }
    EditMenuEntry* GetSelected() const { return m_selected; }
    bool HasPreview() const { return m_preview != 0; }
    int32_t GetGridMode() const { return m_gridMode; }
    bool GuideLinesShown() const { return m_guideLines; }
    bool IsBuilt() const { return m_built; }

private:
    void HotKeys();
    // The keys read also while the tree is not built and in play.
    void KeyHandler();
    void UpdatePreview();
    void DrawGrid();
    void DrawGuideLines();
    void UpdateNebulaPane();
    void ReadNebulaPane(bool apply);
    bool Pressed(int32_t index, bool active);

    std::unique_ptr<EditMenuEntry> m_root;
    EditMenuEntry* m_shown = nullptr;
    EditMenuEntry* m_selected = nullptr;
    EntityHandle m_preview = 0;
    bool m_built = false;
    int32_t m_gridMode = 0;
    bool m_guideLines = false;
    std::string m_particleFile;
    uint32_t m_particleSize = 0, m_particleTimeLow = 0, m_particleTimeHigh = 0;
    bool m_particleSeen = false;
    bool m_leftWasDown = false;
    std::vector<bool> m_keyWasDown;
};

EditMenu& GetEditMenu();

// The editor's wiring: the tables the lower folders ask the editor, and the
// menu made; once as the program opens.
void InstallEditorHooks();
// A game opens: the editor's state of the last game goes.
void EditorPanelReset();
