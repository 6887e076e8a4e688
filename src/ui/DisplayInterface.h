// The display manager: every panel and screen is a DisplayInterface, a
// container registered in layers with a priority in the update list and the
// draw list. The manager loads and unloads the displays with the interface
// configuration, updates them once per input snapshot and draws them once a
// frame, turns game-pad state into controller events, lets the player drag,
// snap and hide panels, and keeps the interface cursor position.
//
// Main thread only. Presentation state: nothing here writes the simulation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/StandardContainer.h"

// Layer bits: the camera kinds of the battle and the front end.
enum : int32_t {
    UILAYER_PARABOLIC = 1,
    UILAYER_TACTICAL = 2,
    UILAYER_MAP = 4,
    UILAYER_CUTSCENE = 8,
    UILAYER_FRONT_END = 16,
    UILAYERS_GAME = 15,
};

// The controller's name of a pad button ("Start", "A", ...), or null.
const char* PadButtonName(int id);

// Game-pad polling shared by the displays and the modes that poll the pad.
// Sends target a button event ("id", "state") for each of buttons 0..15
// that went down or up since the previous poll.
void SendPadButtonChanges(StandardContainer* target);
// Appends the analog triggers' and the sticks' changes: "BothTriggerPress",
// "LTriggerPress", "RTriggerPress", "LTriggerRelease", "RTriggerRelease",
// "LStickAlive", "LStickDead", "RStickAlive", "RStickDead".
void AppendPadTriggerAndStickChanges(std::vector<std::string>& names, float deadZone);
// Fires each name on target and sends it to target's children as a button
// event whose "controllerEvent" is the name.
void FirePadChanges(StandardContainer* target, const std::vector<std::string>& names);

class DisplayInterface : public StandardContainer {
public:
    DisplayInterface();
    ~DisplayInterface() override;

    const char* DescribeProperties(UIPropertyDescriber& describer) override;

    virtual void Unload();
    virtual void PreLoad() {}
    virtual void LoadContents() {}
    virtual void BeginFrame() {}
    virtual void PreUpdatePlay(float) {}
    virtual void PreUpdateEditor(float) {}
    virtual void UpdateHidden(float) {}
    virtual void UpdateHiddenPlay(float) {}
    virtual void UpdateHiddenEditor(float) {}
    virtual void UpdateShown(float) {}
    virtual void UpdateShownPlay(float) {}
    virtual void UpdateShownEditor(float) {}
    virtual void UpdateUnderCursor(float) {}
    virtual void UpdateUnderCursorPlay(float) {}
    virtual void UpdateUnderCursorEditor(float) {}
    // The cinematic view renders its own 3D view here.
    virtual void RenderHook() {}
    // Drawn instead of Draw while hidden.
    virtual void DrawHidden() {}
    virtual void OnControllerButton(UIEvent* event);
    virtual void MoveDisplayBy(int32_t dx, int32_t dy);
    virtual bool IsDraggable() { return false; }
    // Visible displays answering true may become the cursor container.
    virtual bool CanHoldCursor() { return false; }
    virtual bool Query() { return false; }
    virtual bool IsHiddenByToggle();
    // A scrambled interface may move the display about the screen.
    virtual bool IsScramblable() const { return false; }

    bool HandleEvent(UIEvent* event) override;

    void Register(int32_t layers, int32_t priority);
    static void Unregister(DisplayInterface* display, int32_t layers);
    // Not dragged, not hideable, not hidden by the player, visible.
    void PrepareLoad();
    void Load();
    void UpdateDisplay(float dt);
    void PollController();
    void SnapToScreen();
    void SnapToDisplay(const DisplayInterface& other);
    void SnapPosition();
    // Printf-style text in a rectangle local to the display (interface
    // pixels); nothing when alpha <= 0; a null font is the default font.
    void DrawText(const char* format, const Rect2f& rect, uint32_t alignment, const Quarn3D_Color& color,
                  float alpha, FontHandle* font, bool wrap, ...) __attribute__((format(printf, 2, 9)));

    int32_t GetLoadState() const { return m_loadState; }
    void SetLoadState(int32_t state) { m_loadState = state; }
    bool IsDragging() const { return m_dragging; }
    float GetDeadZone() const { return m_deadZone; }

protected:
    int32_t m_dragAnchor[2] = {0, 0};
    bool m_dragging = false;
    int32_t m_loadState = 0;  // 0 unloaded, 1 pre-loaded, 2 loaded
    float m_deadZone = 0.2f;
};

// One entry of the update or the draw list.
struct DisplayEntry {
    int32_t priority;
    int32_t layers;
    DisplayInterface* display;
};

void RegisterForUpdate(DisplayInterface* display, int32_t layers, int32_t priority);
void RegisterForDraw(DisplayInterface* display, int32_t layers, int32_t priority);
void UnregisterFromUpdate(DisplayInterface* display, int32_t layers);
void UnregisterFromDraw(DisplayInterface* display, int32_t layers);
const std::vector<DisplayEntry>& GetDisplayUpdateList();
const std::vector<DisplayEntry>& GetDisplayDrawList();
const std::vector<DisplayInterface*>& GetAllDisplays();
// The displays in either list (the loading screen's step count).
int32_t GetRegisteredDisplayCount();

// A mask of -1 selects every registered display.
void PreLoadDisplays(int32_t mask);
void PostLoadDisplays(int32_t mask);
void UnloadDisplays(int32_t mask);
// Once per consumed input snapshot, with the camera kind as the mask.
void UpdateDisplays(int32_t mask, float dt);
// Once a frame after the 3D scene, and inside the 3D scene pass.
void DrawDisplays(int32_t mask);
void DrawDisplaysInScene(int32_t mask);
// Each registered display of the layers renders its own 3D view, after
// the main scene.
void RenderDisplayHooks(int32_t mask);

// The manager's controls and the interface sprite database; once at start.
void InitDisplayControls();
struct InterfaceConfiguration;
void OpenInterface(InterfaceConfiguration* configuration);
void CloseDisplays();
// 1 hides, 0 shows, the game panels without triggers (the command palette
// shows again only when it agrees); other values do nothing.
void SetGamePanelsHidden(int hidden);

// The camera kind of the last UpdateDisplays (the cursor container's layer
// test); the tactical kind before the first.
int32_t GetDisplayLayerValue();
bool GetMousePickFlag();
void SetMousePickFlag(bool on);
// The mouse position in interface pixels, now and at the previous update.
void GetInterfaceMousePosition(int32_t& x, int32_t& y);
void GetPreviousInterfaceMousePosition(int32_t& x, int32_t& y);

void QueueDeferredTrigger(const char* trigger, const char* target);
void FireDeferredTriggers(DisplayInterface* display);

// What the display manager asks of the folders above it. Each entry is
// installed by the folder named in its comment.
struct DisplayManagerHooks {
    // command (the main overview screen): the overview screen's display.
    DisplayInterface* (*overviewScreen)() = nullptr;
    // command (the main overview screen): edge scrolling rests for seconds.
    void (*suppressEdgeScroll)(float seconds) = nullptr;
    // mission (the cut-scene player): the running cut-scene is asked to end.
    void (*requestCutSceneCancel)() = nullptr;
    // hud (the in-game chat): a line for the local player.
    void (*addChatMessage)(const char* text) = nullptr;
    // command (the ships list): true while the mouse is over the list, with
    // the object under the cursor there (0 for none).
    bool (*shipsListObjectUnderCursor)(uint32_t* handle) = nullptr;
    // hud (the command palette): hides it, or shows it again when it was
    // open.
    void (*setCommandPaletteHidden)(bool hidden) = nullptr;
    // hud (the sliding panels): the game panels hidden or shown at once.
    void (*setSlidingPanelsHidden)(bool hidden) = nullptr;
    // hud (the statistics panel): a hide button's step when its panel leads
    // a group (the state the button shows, 0 or 1), else -1.
    int32_t (*stepPanelGroup)(StandardContainer* panel) = nullptr;
};
DisplayManagerHooks& GetDisplayManagerHooks();
