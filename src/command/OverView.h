// The main 3D screen of a battle: the display that owns the player's
// selection and control groups, hosts the tree of modes read from
// "controls.xml", fires "Paused"/"Unpaused" as the game pauses and resumes,
// and takes the end-of-game requests of the pause menu, acting on them at
// the end of its update.
//
// Main thread only. Presentation state.
#pragma once

#include <cstdint>
#include <vector>

#include "command/MouseFSM.h"
#include "command/OverViewEdit.h"
#include "command/OverViewPad.h"
#include "command/OverViewSelection.h"
#include "core/Rect2f.h"
#include "object/Entity.h"
#include "ui/DisplayInterface.h"

class Quarn3D_Camera;
struct Quarn3D_Color;
class UIMode;
class FileReader;
class FileWriter;

class OverView : public DisplayInterface {
public:
    virtual Rect2f GetSelectRect() const = 0;
    // True without effect while the screen draws its own children; else the
    // current game camera drives the node.
    virtual bool UpdateCamera(Quarn3D_Camera* node) = 0;
    virtual void SuppressEdgeScroll(float seconds) = 0;
    virtual int32_t GetSelectionCount() const = 0;
    virtual const EntityHandle* GetSelectionHandles() const = 0;
    virtual void ClearSelection() = 0;
    virtual void RenameSelectedCraft(const char* name) = 0;
    virtual bool Load(FileReader& reader) = 0;
    virtual bool Save(FileWriter& writer) = 0;
    virtual void ResetInput() = 0;
    virtual void ShowGrid() = 0;
    virtual void HideGrid() = 0;
    virtual bool IsGridShown() const = 0;
    virtual bool IsGridLocal() const = 0;
    // The pad's rumble timer takes the value when the object is what the
    // current camera looks at.
    virtual void SetTargetRumble(const Entity* object, float value) = 0;
};

class AiPath;

class OverViewImp : public OverView, public MouseFSM {
public:
    static constexpr int32_t kMaxSelection = 2000;
    static constexpr int32_t kGroups = 10;

    OverViewImp();
    ~OverViewImp() override;

    // The point of the path at parameter t: before 0 the first point, from
    // n - 1 on the last, between them a cubic spline through the points
    // around segment floor(t) (a missing neighbour mirrored about its end),
    // or the segment's start where its two points all but coincide.
    static Vector3 GetPathPoint(const AiPath& path, float t);

    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    void Update(float dt) override;
    void Draw() override;
    bool HandleEvent(UIEvent* event) override;
    bool CanHoldCursor() override { return true; }
    void Unload() override;
    void PreLoad() override { BindControls(); }
    void LoadContents() override;

    Rect2f GetSelectRect() const override { return m_selectRect; }
    bool UpdateCamera(Quarn3D_Camera* node) override;
    void SuppressEdgeScroll(float seconds) override;
    int32_t GetSelectionCount() const override { return int32_t(m_selection.size()); }
    const EntityHandle* GetSelectionHandles() const override { return m_selection.data(); }
    void ClearSelection() override;
    // The selection as given, in order (at most kMaxSelection handles).
    void SetSelectionHandles(const EntityHandle* handles, int32_t count);
    void RenameSelectedCraft(const char* name) override;
    bool Load(FileReader& reader) override;
    bool Save(FileWriter& writer) override;
    void ResetInput() override;
    void ShowGrid() override { m_gridShown = m_gridLocal = true; }
    void HideGrid() override { m_gridShown = false; }
    bool IsGridShown() const override;
    bool IsGridLocal() const override { return m_gridLocal; }
    void SetTargetRumble(const Entity* object, float value) override;
    float GetRumbleTimer() const { return m_rumbleTimer; }

    void BindControls();
    void ResetInputState();
    // The tree of modes, or null before the first game loads.
    UIMode* GetRootMode() const;
    bool IsOwnChildrenMode() const { return m_ownChildren; }
    void SetOwnChildrenMode(bool on) { m_ownChildren = on; }
    bool IsRestartRequested() const { return m_restartRequested; }
    bool IsExitRequested() const { return m_exitRequested; }
    bool IsMainMenuRequested() const { return m_mainMenuRequested; }
    float GetCursorHeight() const { return m_cursorHeight; }
    void SetCursorHeight(float height) { m_cursorHeight = height; }

    // A control group: its id and members.
    struct Group {
        int32_t id = 0;
        std::vector<EntityHandle> members;
    };
    Group& GetCraftGroup(int i) { return m_craftGroups[i]; }
    Group& GetOtherGroup(int i) { return m_otherGroups[i]; }

    // Selection, control groups, the mouse and the 3D cursor
    // (OverViewSelection.cpp, ControlGroups.cpp, OverViewMouse.cpp,
    // OverViewCursor.cpp).
    enum SelectMode : int32_t { SELECT_ADD = 0, SELECT_REMOVE = 1, SELECT_TOGGLE = 2 };
    void Select(GameObject* object, int32_t mode, bool clearFirst, bool sendSelectCommand);
    void CopySelection(std::vector<EntityHandle>& out) const { out = m_selection; }
    void CopySelectionToVector(std::vector<GameObject*>& out) const;
    bool IsHandleSelected(EntityHandle handle) const;
    GameObject* GetPrimarySelected() const;
    void ForgetObject(EntityHandle handle);
    void ReplaceObject(EntityHandle oldHandle, EntityHandle newHandle);
    void SnapshotSelection() { m_sel.snapshot = m_selection; }
    void RestoreSnapshot();
    void SelectNextFriendly();
    void SelectNextOfKind(int32_t kind);
    GameObject* SelectNextTradeStation();
    void SelectAllOnScreen(const GameObject* ofClassOf, bool clearFirst);
    void RebuildFriendlyUnits();
    const std::vector<GameObject*>& GetFriendlyUnits() const { return m_sel.friendlyUnits; }
    // Through the engine's camera, or the given one.
    void ApplyBoxSelection(const float corners[4], bool replace);
    void ApplyBoxSelection(const float corners[4], bool replace, const Quarn3D_Camera* camera);
    const std::vector<EntityHandle>& GetBoxList() const { return m_sel.boxList; }
    int32_t GetBoxState() const { return m_sel.boxState; }
    // The SELECT orders of this update's Select calls leave as one order.
    void FlushSelectOrders();
    const std::vector<uint32_t>& GetPendingSelectOrders() const { return m_sel.pendingSelect; }

    // A group key (0..9) of the hotkey pass at now milliseconds.
    void HandleGroupKey(int32_t key, bool control, bool alt, uint32_t nowMs);
    void DeselectFromGroups();
    void AssignGroup(int32_t group, bool replace, bool toggle);
    void SelectGroup(int32_t group);
    void FocusGroup(int32_t group);
    void AddToGroup(GameObject* object, int32_t group);
    int32_t GetLastGroupKey() const { return m_sel.lastGroupKey; }
    uint32_t GetLastGroupTime() const { return m_sel.lastGroupTime; }
    // The group key and its time as they were before a selection change
    // that is no choice of the player's (the play mode's focus craft).
    void KeepGroupTap(int32_t key, uint32_t time) {
        m_sel.lastGroupKey = key;
        m_sel.lastGroupTime = time;
    }

    void IssueCommandAt(int32_t kind, const Vector3& point, GameObject* target, int32_t flag);
    // The palette's radial pop-up at the mouse, unless it is open.
    void OpenPalettePopup();
    void EditorMousePath(float dt);
    void BoxStep();

    // In-world editing (OverViewEdit.cpp): the keys, then a click's grab
    // or path step, else the drag step while something is grabbed.
    void RunEditorKeys();
    void RunEditorGrab();
    void EditorClick(bool left, bool right, bool middle, bool leftDouble, bool rightDouble);
    void EditorDragStep();
    void EndGrab();
    void DrawEditorPass();
    void DrawAreaGrid();
    void DrawPathCurve(const AiPath& path, const Quarn3D_Color& color);
    // The object leaves the grab and the clipboard (it is being deleted).
    void ForgetEditedObject(EntityHandle handle);
    // The path is no longer edited nor the waypoint path.
    void ForgetPath(const AiPath* path);
    AiPath* GetEditedPath() const;
    AiPath* GetWaypointPath() const;
    GameObject* GetGrabbedObject() const;
    bool IsEditingPath() const;
    OverViewEditState& EditState() { return m_edit; }
    // The editor's own selection: any object, no SELECT order.
    bool EditorSelectAdd(GameObject* object);
    void EditorSelectRemove(GameObject* object);
    // The editor's placement point (the scenario editor's when installed).
    bool PlacementPoint(Vector3& out, const Vector3* reference);
    void EraseObjects(const std::vector<EntityHandle>& handles);
    void MoveObjectsBy(const Vector3& delta);
    void PasteClipboard();
    void TurnGrabbed(GameObject& object, float dx, float dy);
    // The nearest point of a named path within the pick distance of the
    // mouse; its squared screen distance.
    bool PickPathPoint(AiPath*& path, int32_t& point, float& distanceSq) const;
    // The waypoint path of "enter_waypoint": a point at the mouse joins it
    // (a new path on the first point).
    void AddWaypointPoint();

    // Game-pad control (OverViewPad.cpp), outside own-children mode.
    void PadStep(float dt);
    // The pad's cursor steps: true when one took the input.
    bool PadCycleOwn();
    bool PadCycleTargets(float dt);
    bool PadMoveRing();
    OverViewPadState& PadState() { return m_pad; }
    bool PadFreeLook() const { return m_pad.freeLook; }

    void CursorPass();
    void PlaceCursorWorldPoint();
    void UpdateCursor(int32_t commandKind);
    void SetDefaultCommand(GameObject* target, const Vector3* point);
    Vector3 GetDefaultCursorPlanePoint();
    float GetCursorHeightFloor() const;
    void SetGrid(bool shown, bool local);
    void RecordLastCommand(const Vector3& point, GameObject* target);
    void DrawCommandFeedback(uint32_t nowMs);
    void UpdateChildren() override;
    Vector3 GetCursorWorldPoint() const { return m_sel.cursorWorldPoint; }
    int32_t GetCommandKind() const { return m_sel.commandKind; }
    void SetCommandKind(int32_t kind) { m_sel.commandKind = kind; }
    bool IsPlainState() const { return m_sel.plainState; }
    OverViewSelectionState& SelectionState() { return m_sel; }
    const OverViewSelectionState& SelectionState() const { return m_sel; }

protected:
    bool OnState(int32_t state, int32_t stage, float argument) override;
    void OnStateChange(int32_t oldState, int32_t newState) override;

private:
    void ActOnRequests();
    void OnLeftClick();
    void OnRightClick();
    void ClearGroups();
    // The handle leaves every craft and non-craft group.
    void LeaveGroups(EntityHandle handle);
    void ResetSelectionInput();
    void BuildCursorTable();
    void ReleaseCursors();
    // Update's steps after the children: the lost single selection, the
    // preview request, the friendly units, the hotkey and cursor passes.
    void UpdateSelectionPasses(float dt);
    void DrawSelectionBox();
    void ResetEditState();
    // The grid's altitude lines (OverViewDraw.cpp).
    void DrawAltitudeLines();

    bool m_restartRequested = false;
    bool m_exitRequested = false;
    bool m_mainMenuRequested = false;
    bool m_ownChildren = true;
    bool m_layersPending = true;
    bool m_wasPaused = false;
    Rect2f m_selectRect;
    std::vector<EntityHandle> m_selection;
    Group m_craftGroups[kGroups];
    Group m_otherGroups[kGroups];
    float m_cursorHeight = 0.0f;
    bool m_gridShown = false;
    bool m_gridLocal = true;
    float m_rumbleTimer = 0.0f;
    OverViewSelectionState m_sel;
    OverViewEditState m_edit;
    OverViewPadState m_pad;
};

// What the screen asks of the program above it (the program installs them):
// whether a game is open (no scene without one), whether it was restored
// from a save, and the loop stack's requests. Unset: no game, nothing done.
struct OverViewHooks {
    bool (*gameOpen)() = nullptr;
    bool (*restoredGame)() = nullptr;
    // Quits the game loop and starts the open game again on its transport.
    void (*restartGame)() = nullptr;
    void (*quitGame)() = nullptr;
    // shell (the main menu): the main-menu loop replaces the loop stack.
    void (*goMainMenu)() = nullptr;
    // hud (the in-game chat): starts the chat line (it takes the focus with
    // the local player's name and ": ").
    void (*openChatLine)() = nullptr;
    // A mission script waits for the player's confirm key (mission
    // scripting): the chat keys confirm instead of opening the line.
    bool (*scriptWaitsForConfirmKey)() = nullptr;
    // hud (the chat panel): true while the chat panel holds the cursor.
    bool (*chatHoldsCursor)() = nullptr;
    // hud (the sliding panels): the control display, ships list, map
    // radar, cinematic view and statistics panel leave the display lists
    // (false) or join them again at their layers and priorities (true).
    void (*setGamePanelsRegistered)(bool registered) = nullptr;
    // hud (the comms panel): "toggle_comms" opens or closes it.
    void (*toggleComms)() = nullptr;
    // hud (the objectives display): the panel hidden (true) or shown.
    void (*setObjectivesHidden)(bool hidden) = nullptr;
    // hud (the objectives display): its "ObjectivesPausedGame" notice hides
    // (a pause the game refused).
    void (*hideObjectivesPausedNotice)() = nullptr;
    // hud (the control display): the game pad's energy-triangle cell
    // highlighted, the highlighted cell applied, the panel slid in (true)
    // or out.
    void (*padSetTriangleCell)(int32_t cell) = nullptr;
    void (*padApplyTriangleCell)() = nullptr;
    void (*padShowControlPanel)(bool show) = nullptr;
};
OverViewHooks& GetOverViewHooks();

// Developers: the objectives opening fires "DeveloperSaveLoad" (default 0).
extern int cfg_FullSave;

// The one main screen, built when the game systems open; null before.
OverViewImp* GetMainOverview();
OverViewImp& CreateMainOverview();
// The screen gone (out of the display and cursor lists); the next
// CreateMainOverview makes a new one.
void DestroyMainOverview();
