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

#include "core/Rect2f.h"
#include "object/Entity.h"
#include "ui/DisplayInterface.h"

class UIMode;
class FileReader;
class FileWriter;

class OverView : public DisplayInterface {
public:
    virtual Rect2f GetSelectRect() const = 0;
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
};

class OverViewImp : public OverView {
public:
    static constexpr int32_t kMaxSelection = 2000;
    static constexpr int32_t kGroups = 10;

    OverViewImp();
    ~OverViewImp() override;

    const char* DescribeProperties(UIPropertyDescriber& describer) override;
    void Update(float dt) override;
    void Draw() override;
    bool HandleEvent(UIEvent* event) override;
    bool CanHoldCursor() override { return true; }
    void Unload() override;
    void PreLoad() override { BindControls(); }
    void LoadContents() override;

    Rect2f GetSelectRect() const override { return m_selectRect; }
    int32_t GetSelectionCount() const override { return int32_t(m_selection.size()); }
    const EntityHandle* GetSelectionHandles() const override { return m_selection.data(); }
    void ClearSelection() override { m_selection.clear(); }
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

private:
    void ActOnRequests();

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
};
OverViewHooks& GetOverViewHooks();

// The one main screen, built when the game systems open; null before.
OverViewImp* GetMainOverview();
OverViewImp& CreateMainOverview();
