// An in-game mode: a container that is also a node of the tree of modes.
// Activation cascades through the child modes, a mode may remember which
// children were active and restore them, and it answers the mode events
// (activation, pause, named 3D objects, game-pad buttons). Its layout adds
// mode properties, child layouts read from their own files and named 3D
// objects placed in the world.
//
// Main thread only. Presentation state: only the pause order reaches the
// simulation.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ui/StandardContainer.h"

class Quarn3D_Instance;

class UIMode : public StandardContainer {
public:
    explicit UIMode(StandardContainer* parent);
    ~UIMode() override;

    void Update(float dt) override;
    void ReadProperties(const LXMLElement* element) override;
    bool HandleEvent(UIEvent* event) override;
    bool IsActive() override { return m_active; }

    // False when already active (Activate) or inactive (Deactivate).
    virtual bool Activate();
    virtual bool Deactivate();
    virtual bool OnSetActive(UIEvent* event);
    virtual bool OnActivateExclusive(UIEvent* event);
    virtual bool OnActivateNextChild(UIEvent* event);
    virtual bool OnControllerButton(UIEvent* event);
    // A copy of the event, its "object" the target highlight when it names
    // none, goes to the command dispatcher.
    virtual bool OnAICommand(UIEvent* event);
    virtual bool OnPause(UIEvent* event);
    virtual bool OnShowObject(UIEvent* event);
    virtual bool OnSetObjectProperties(UIEvent* event);
    virtual bool OnDestroyObject(UIEvent* event);
    virtual bool OnTakeScreenshot(UIEvent* event);
    virtual bool OnPlayCaptainVoice(UIEvent* event);
    virtual bool OnProcessAchievements(UIEvent* event);
    virtual void RememberChild(UIMode* mode);
    virtual Quarn3D_Instance* FindObject(const char* name) const;
    virtual bool ShowObject(const char* name, bool show);

    UIMode* GetParentMode() const;
    std::vector<UIMode*> GetChildModes() const;
    const std::vector<UIMode*>& GetRememberedChildren() const { return m_remembered; }
    bool UpdatesInactive() const { return m_updateInactive; }
    bool RestoresChildren() const { return m_restoreChildrenOnActivate; }
    bool IsControllerInitiator() const { return m_controllerInitiator; }

    // Button 12 "A", 4 "Start", ...; empty for unnamed buttons.
    static const char* ButtonName(int id);

protected:
    void SetStickDeadZone(float radius) { m_stickDeadZone = radius; }

private:
    void ClearObjects();
    // A controller initiator turns the pad's changes into named triggers.
    void PollController();

    bool m_active = false;
    bool m_updateInactive = false;
    bool m_restoreChildrenOnActivate = false;
    std::vector<UIMode*> m_remembered;
    std::map<std::string, Quarn3D_Instance*> m_objects;
    bool m_controllerInitiator = false;
    float m_stickDeadZone = 0.2f;
};

// The mode of that name under the main screen; null when none or not a mode.
UIMode* FindUIMode(const char* name);
// Registers "UIMode" with the element factory.
void RegisterModeElements();
