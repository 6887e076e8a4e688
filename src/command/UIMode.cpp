/*
 * Runs the life of a mode: opening, closing, per-frame update, layout loading and the events that
 * drive them. Events enter through HandleEvent, which passes the mode messages to virtual
 * handlers; the activation ones end in Activate, Deactivate or RememberChild, and these decide
 * which child modes open or close with their parent. Update also polls the pad for a controller
 * initiator and turns changes into layout triggers. A trigger may delete the mode that fired it,
 * so an LSafePointer to this is tested before members are touched again. The mode owns its named
 * world objects in m_objects.
 */
#include "command/UIMode.h"

#include "command/OverViewHotkeys.h"

#include <cstring>

#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "core/LLog.h"
#include "core/LXML.h"
#include "net/NetOrderSimple.h"
#include "net/RoundBuffer.h"
#include "net/Transport.h"
#include "object/Captain.h"
#include "object/Craft.h"
#include "object/EntityPointerManager.h"
#include "object/GameObject.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "rules/GameStats.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "services/CampaignState.h"
#include "render/RenderableManager.h"
#include "scene/Quarn3D_Instance.h"
#include "services/NamedId.h"
#include "services/UserProfile.h"
#include "ui/DisplayInterface.h"
#include "ui/InterfaceObjects.h"
#include "ui/InterfaceResources.h"
#include "ui/InterfaceUtil.h"
#include "ui/OverlayText.h"
#include "ui/UIFramework.h"
#include "ui/UIEvent.h"
#include "ui/UIMessages.h"

namespace {

LogSource s_logUIMode("Interface/UIMode");

// Kept as one set so CurrentIds can refresh them together. A new mode message needs a member here
// and a branch in HandleEvent.
struct ModeIds {
    MessageId setActive{"MODE_SET_ACTIVE"};
    MessageId activateEx{"MODE_ACTIVATE_EX"};
    MessageId activateNextChild{"MODE_ACTIVATE_NEXT_CHILD"};
    MessageId pause{"MODE_PAUSE"};
    MessageId showObject{"MODE_SHOW_OBJECT"};
    MessageId setObjectProperties{"MODE_SET_OBJECT_PROPERTIES"};
    MessageId destroyObject{"MODE_DESTROY_OBJECT"};
    MessageId playCaptainVoice{"UI_PLAY_CAPTAIN_VO"};
    MessageId processAchievements{"MODE_PROCESS_ACHIEVEMENTS"};
    MessageId aiCommand{"AI_COMMAND"};
};

// Names resolve again after the id table is rebuilt.
const ModeIds& Ids() { return CurrentIds<ModeIds>(); }

// Null while there is no graphics engine; ClearObjects and ReadProperties then skip the manager
// but still look after the instances.
RenderableManager* Renderables() {
    Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
    return engine ? engine->m_renderableManager : nullptr;
}

void SetInstanceShown(Quarn3D_Instance* instance, bool show) {
    instance->SetFlagBits(Quarn3D_Instance::FLAG_VISIBLE, show);
}

// A pause may be ordered only by one machine playing alone.
bool IsLocalSoloTransport(const Transport& transport) {
    // Being local isn't enough: it must also be a single-player mission or instant action. OnPause
    // and OnDestroyObject share this test, so widening it loosens both.
    return transport.IsLocal() && (transport.IsSinglePlayerMission() || transport.IsInstantAction());
}

template <class T>
StandardComponent* Make(StandardContainer* parent) {
    return new T(parent);
}

}  // namespace

UIMode::UIMode(StandardContainer* parent) : StandardContainer(parent) {}

UIMode::~UIMode() { ClearObjects(); }

void UIMode::ClearObjects() {
    RenderableManager* manager = Renderables();
    for (auto& entry : m_objects) {
        // Taken out of the manager before the delete, so the manager isn't left pointing at freed
        // memory.
        if (manager) manager->RemoveInstance(entry.second);
        delete entry.second;
    }
    m_objects.clear();
}

// Null at the top of the tree, and also when the direct parent is a plain container, even if a
// mode sits higher up.
UIMode* UIMode::GetParentMode() const { return dynamic_cast<UIMode*>(GetParent()); }

// Builds a fresh list of the direct child modes. Callers run triggers while looping, and a change
// to m_children would upset a loop over the member itself.
std::vector<UIMode*> UIMode::GetChildModes() const {
    std::vector<UIMode*> modes;
    for (StandardComponent* child : m_children)
        if (UIMode* mode = dynamic_cast<UIMode*>(child)) modes.push_back(mode);
    return modes;
}

// Remembered children are activated first, so this mode's own "Activate" trigger runs after
// theirs.
bool UIMode::Activate() {
    if (m_active) return false;
    // Set before the children run, so a nested Activate on this mode returns false instead of
    // starting over.
    m_active = true;
    LSafePointer<StandardComponent> self(this);
    // The copy lets a child's trigger remember a new choice without disturbing the loop, and the
    // clear keeps an old choice from being restored twice.
    const std::vector<UIMode*> remembered = m_remembered;
    m_remembered.clear();
    for (UIMode* mode : remembered) {
        mode->Activate();
        if (!self) return true;
    }
    FireEvent("Activate", nullptr);
    return true;
}

// Child modes close before this mode's own trigger fires. An inactive mode returns at once and
// keeps its remembered list, so a second close can't lose the choice.
bool UIMode::Deactivate() {
    if (!m_active) return false;
    LSafePointer<StandardComponent> self(this);
    for (UIMode* child : GetChildModes()) {
        // Noted before the child closes, because its m_active is false afterwards.
        if (m_restoreChildrenOnActivate && child->m_active) m_remembered.push_back(child);
        child->Deactivate();
        if (!self) return true;
    }
    m_delayedTriggers.clear();
    FireEvent("Deactivate", nullptr);
    // Dropped last, so IsActive() still answers true while the children close and the "Deactivate"
    // trigger runs.
    if (self) m_active = false;
    return true;
}

// Replaces the list instead of adding to it: at most one child is left to reopen, and null leaves
// none.
void UIMode::RememberChild(UIMode* mode) {
    m_remembered.clear();
    if (mode) m_remembered.push_back(mode);
}

Quarn3D_Instance* UIMode::FindObject(const char* name) const {
    // A null name must stop here, since the map lookup would build a std::string from it.
    if (!name || !name[0]) return nullptr;
    auto found = m_objects.find(name);
    return found == m_objects.end() ? nullptr : found->second;
}

bool UIMode::ShowObject(const char* name, bool show) {
    Quarn3D_Instance* instance = FindObject(name);
    if (!instance) return false;
    SetInstanceShown(instance, show);
    return true;
}

// An inactive mode reads no pad and fires no "Update"; only updateInactive keeps its container
// update going. In an active one, pad triggers come before "Update", and the container's update
// comes last.
void UIMode::Update(float dt) {
    if (!m_active) {
        if (m_updateInactive) StandardContainer::Update(dt);
        return;
    }
    LSafePointer<StandardComponent> self(this);
    if (m_controllerInitiator) PollController();
    if (!self) return;
    FireEvent("Update", nullptr);
    if (self) StandardContainer::Update(dt);
}

// The ids are resolved at run time and can't be case labels, hence the chain of comparisons. A
// type not listed goes on to the container.
bool UIMode::HandleEvent(UIEvent* event) {
    if (!event) return false;
    const ModeIds& ids = Ids();
    const MessageId type = event->GetType();
    if (type == ids.setActive) return OnSetActive(event);
    if (type == ids.activateEx) return OnActivateExclusive(event);
    if (type == ids.activateNextChild) return OnActivateNextChild(event);
    if (type == UIMessage(UIMSG_CONTROLLER_BUTTON)) return OnControllerButton(event);
    if (type == ids.aiCommand) return OnAICommand(event);
    if (type == UIMessage(UIMSG_TAKE_SCREENSHOT)) return OnTakeScreenshot(event);
    if (type == ids.playCaptainVoice) return OnPlayCaptainVoice(event);
    if (type == ids.processAchievements) return OnProcessAchievements(event);
    if (type == ids.pause) return OnPause(event);
    if (type == ids.showObject) return OnShowObject(event);
    if (type == ids.setObjectProperties) return OnSetObjectProperties(event);
    if (type == ids.destroyObject) return OnDestroyObject(event);
    return StandardContainer::HandleEvent(event);
}

bool UIMode::OnSetActive(UIEvent* event) {
    // Starts true so that an event without "val" opens the mode.
    bool state = true;
    LStr text;
    if (event->GetString(text, "val") && std::strcmp(text.c_str(), "toggle") == 0)
        state = !m_active;
    else
        event->GetBool(state, "val");
    if (state)
        Activate();
    else
        Deactivate();
    return true;
}

// Opens this mode alone among its siblings. Under an inactive parent nothing opens yet: the parent
// remembers just this child for its next Activate. Without a parent mode the event is taken but
// does nothing.
bool UIMode::OnActivateExclusive(UIEvent* /*event*/) {
    UIMode* parent = GetParentMode();
    if (!parent) return true;
    if (!parent->m_active) {
        parent->RememberChild(this);
        return true;
    }
    LSafePointer<StandardComponent> self(this);
    for (UIMode* sibling : parent->GetChildModes()) {
        if (sibling == this) continue;
        // Siblings are closed through HandleEvent, not by a direct Deactivate, so their overrides
        // of HandleEvent and OnSetActive take part.
        UIEvent off(Ids().setActive);
        off.SetBool(false, "val");
        sibling->HandleEvent(&off);
        if (!self) return true;
    }
    Activate();
    return true;
}

// An active mode moves on to the child after its first active one; an inactive mode only moves its
// remembered choice, which the next Activate opens.
bool UIMode::OnActivateNextChild(UIEvent* /*event*/) {
    if (m_children.empty()) return true;
    const std::vector<UIMode*> modes = GetChildModes();
    if (m_active) {
        StandardComponent* candidate = m_children.front();
        for (size_t i = 0; i < m_children.size(); ++i) {
            UIMode* mode = dynamic_cast<UIMode*>(m_children[i]);
            if (mode && mode->m_active) {
                candidate = m_children[(i + 1) % m_children.size()];
                break;
            }
        }
        if (UIMode* mode = dynamic_cast<UIMode*>(candidate)) {
            // The exclusive event also closes the child that was active until now.
            UIEvent exclusive(Ids().activateEx);
            mode->HandleEvent(&exclusive);
        }
        return true;
    }
    if (m_remembered.empty() || modes.empty()) return true;
    for (size_t i = 0; i < modes.size(); ++i)
        if (modes[i] == m_remembered.front()) {
            // Wraps at the end: with three modes and the last one remembered, (2 + 1) % 3 = 0
            // picks the first.
            RememberChild(modes[(i + 1) % modes.size()]);
            break;
        }
    return true;
}

// Turns a null name into "", since OnControllerButton builds a std::string from the result.
const char* UIMode::ButtonName(int id) {
    const char* name = PadButtonName(id);
    return name ? name : "";
}

// The first mode reached decodes id and state into a trigger name and writes it into the event;
// modes below find "controllerEvent" and fire that name as it is. A press of a button named "A"
// becomes "APress", and an unnamed button gives plain "Press".
bool UIMode::OnControllerButton(UIEvent* event) {
    if (!m_active) return false;
    LSafePointer<StandardComponent> self(this);
    LStr named;
    if (event->GetString(named, "controllerEvent")) {
        FireEvent(named.c_str(), nullptr);
        if (self) SendEventToChildren(event);
        return true;
    }
    int id = -1;
    bool pressed = false;
    event->GetInt(id, "id");
    event->GetBool(pressed, "state");
    const std::string trigger = std::string(ButtonName(id)) + (pressed ? "Press" : "Release");
    FireEvent(trigger.c_str(), nullptr);
    if (!self) return true;
    event->SetString(trigger.c_str(), "controllerEvent");
    SendEventToChildren(event);
    // Fired only by the mode that decoded the raw event; those given "controllerEvent" have
    // returned earlier.
    if (self) FireEvent(pressed ? "ButtonPress" : "ButtonRelease", nullptr);
    return true;
}

bool UIMode::OnPause(UIEvent* event) {
    Transport* transport = Transport::GetWorldTransport();
    if (!transport || !RoundBuffer::GetCurrent()) return true;
    GetOverlayText().RemoveAllTexts();
    if (!IsLocalSoloTransport(*transport)) {
        // Peers can't be paused from here.
        if (StandardComponent* paused = FindChild("PausedGame", nullptr)) paused->SetHidden(true);
        if (GetOverViewHooks().hideObjectivesPausedNotice) GetOverViewHooks().hideObjectivesPausedNotice();
        return true;
    }
    bool wanted = true;
    LStr text;
    if (event->GetString(text, "val") && std::strcmp(text.c_str(), "toggle") == 0)
        wanted = !transport->IsPaused();
    else
        event->GetBool(wanted, "val");
    WritePauseOrder(wanted);
    return true;
}

// Without "name" the event counts as unhandled; a name that matches no object still counts as
// handled, as ShowObject's result is dropped.
bool UIMode::OnShowObject(UIEvent* event) {
    LStr name;
    if (!event->GetString(name, "name")) return false;
    bool show = true;
    event->GetBool(show, "val");
    ShowObject(name.c_str(), show);
    return true;
}

bool UIMode::OnSetObjectProperties(UIEvent* event) {
    LStr name;
    event->GetString(name, "name");
    if (Quarn3D_Instance* instance = FindObject(name.c_str()))
        ApplyObjectProperties(instance, event->GetParameters());
    return true;
}

bool UIMode::OnDestroyObject(UIEvent* event) {
    // Destroying outside the orders would split the machines' worlds; no
    // order exists for it, so only a machine playing alone or the editor
    // may.
    Transport* transport = Transport::GetWorldTransport();
    const bool allowed =
        (transport && IsLocalSoloTransport(*transport)) || (g_pUserProfile && g_pUserProfile->IsEditorMode());
    if (!allowed) {
        LLOG_LOG(s_logUIMode, "MODE_DESTROY_OBJECT refused: it would act on this machine only\n");
        return true;
    }
    int handle = 0;
    // The target highlight is the default, and "val" in the event takes its place.
    if (GameObject* highlight = GetTargetHighlightObject()) handle = int(highlight->GetHandle());
    event->GetInt(handle, "val");
    Entity* e = GetEntityPointerManager().Lookup(EntityHandle(handle));
    constexpr uint32_t kCraft = Entity::KIND_GAME_OBJECT | Entity::KIND_CRAFT;
    // Both bits must be set before the cast; the test for a non-zero result would accept either
    // alone.
    if (e && (e->m_kindFlags & kCraft) == kCraft) {
        Craft* craft = static_cast<Craft*>(e);
        // A craft already dying is left alone, so a repeated event doesn't destroy it twice.
        if (!craft->IsDying()) craft->ShipDestroyed(0);
    }
    return true;
}

bool UIMode::OnTakeScreenshot(UIEvent*) {
    // The first free "Snapshot%.3d.bmp"; the chat line is the writer's.
    TakeScreenshot("");
    return true;
}

bool UIMode::OnPlayCaptainVoice(UIEvent* event) {
    LStr name;
    if (!event->GetString(name, "val")) return false;
    // Stays 0 when no name matches, so an unknown name plays voice event 0.
    int32_t voice = 0;
    for (int32_t i = 0; i < kVoiceEventCount; ++i)
        if (std::strcmp(VoiceEventName(i), name.c_str()) == 0) {
            voice = i;
            break;
        }
    Craft* focus = GetFocusCraft(false);
    if (focus && focus->GetCaptain()) focus->PlayCaptainVoice(voice);
    return true;
}

bool UIMode::OnProcessAchievements(UIEvent* event) {
    LStr era;
    if (!event->GetString(era, "name")) return false;
    // What is counted is ours to choose: the local player's win of this game
    // and the missions the campaign retried; the setting is the campaign's
    // difficulty and the flag its cheat mark.
    int32_t count = 0;
    const int32_t team = GetLocalPlayerTeam();
    if (GameStats* stats = GetGameStats())
        if (const GameStatRecord* record = stats->GetRecord(team - 1)) count += record->victorious ? 1 : 0;
    const Transport* transport = Transport::GetWorldTransport();
    const CampaignState* campaign = transport ? transport->GetTeamCampaignState(team) : nullptr;
    if (campaign) count += campaign->GetMissionRetries();
    const int32_t setting = campaign ? campaign->GetDifficulty() : 0;
    const bool flag = campaign && campaign->IsCheater();
    const std::string name = era.c_str();
    if (name == "Qir") {
        if (count != 0) XboxAchievementAward("Achievement7");
    } else if (name == "Vym") {
        if (count != 0) XboxAchievementAward("Achievement8");
    } else if (name == "Zan") {
        if (count != 0) XboxAchievementAward("Achievement9");
        if (setting == 1)
            XboxAchievementAward("Achievement4");
        else if (setting == 0 && !flag)
            XboxAchievementAward("Achievement5");
        else if (setting == 2 && !flag)
            XboxAchievementAward("Achievement6");
    }
    return true;
}

// Returns early when the pad isn't this mode's to read, then sends button changes, and last fires
// d-pad, trigger and stick changes by name.
void UIMode::PollController() {
    Transport* transport = Transport::GetWorldTransport();
    if (!transport) return;
    const bool plainLocal = transport->IsLocal() && transport->IsSinglePlayerMission();
    // A local single-player mission is polled even while the game isn't running; any other
    // launched game must be running.
    if (!plainLocal && transport->IsLaunched() && !transport->IsGameRunning()) return;
    const StandardComponent* modal = GetUIFrameworkState().captureDisplay.Get();
    // Another component holding the capture silences this mode; holding it itself does not.
    if (modal && modal != this) return;
    LSafePointer<StandardComponent> self(this);
    SendPadButtonChanges(this);
    if (!self) return;

    const UIInputHooks& pad = GetUIInputHooks();
    // Names are gathered first and fired last: a trigger may delete this mode, and m_stickDeadZone
    // is still needed after the d-pad part.
    std::vector<std::string> names;
    const int32_t dNow = pad.padDPad ? pad.padDPad(false) : 0;
    const int32_t dBefore = pad.padDPad ? pad.padDPad(true) : 0;
    if (dNow != dBefore) {
        if (dBefore == 0 && dNow != 0) names.push_back("DPadPress");
        if (dBefore != 0 && dNow == 0) names.push_back("DPadRelease");
        // Entry i belongs to bit 1 << i: 1 up, 2 down, 4 left, 8 right. Going from up (1) to up
        // and right (9) adds "Right4Press", then "Up8Release" and "UpRight8Press", but no
        // "DPadPress", as the pad was already held.
        static const char* const kFour[4] = {"Up4", "Down4", "Left4", "Right4"};
        for (int i = 0; i < 4; ++i) {
            const int32_t bit = 1 << i;
            if ((dNow & bit) && !(dBefore & bit))
                names.push_back(std::string(kFour[i]) + "Press");
            else if (!(dNow & bit) && (dBefore & bit))
                names.push_back(std::string(kFour[i]) + "Release");
        }
        // Eight-way: the mask must equal the direction's exactly.
        static const struct {
            const char* name;
            int32_t mask;
        } kEight[8] = {{"Up8", 1},   {"UpRight8", 9},  {"Right8", 8}, {"DownRight8", 10},
                       {"Down8", 2}, {"DownLeft8", 6}, {"Left8", 4},  {"UpLeft8", 5}};
        // Table order sets the firing order, so a press can precede a release: from 8 to 9,
        // "UpRight8Press" comes before "Right8Release".
        for (const auto& e : kEight) {
            if (dNow == e.mask && dBefore != e.mask)
                names.push_back(std::string(e.name) + "Press");
            else if (dBefore == e.mask && dNow != e.mask)
                names.push_back(std::string(e.name) + "Release");
        }
    }
    AppendPadTriggerAndStickChanges(names, m_stickDeadZone);
    FirePadChanges(this, names);
}

void UIMode::ReadProperties(const LXMLElement* element) {
    if (!element) return;
    StandardContainer::ReadProperties(element);
    if (const LXMLElement* p = element->FindChildElement("Properties")) {
        m_restoreChildrenOnActivate = p->GetAttributeBool("restoreChildrenOnActivate", false);
        m_controllerInitiator = p->GetAttributeBool("controllerInitiator", false);
        m_updateInactive = p->GetAttributeBool("updateInactive", false);
        if (const LXMLElement* layouts = p->FindChildElement("Layouts")) {
            for (const LXMLElement* e = layouts->FirstChildElement(); e; e = e->NextSiblingElement()) {
                LStr file;
                e->GetText(file);
                // The container's loader: a file listing itself is refused there.
                if (StandardComponent* child = CreateChildFromXmlFile(file.c_str(), -1))
                    child->SetHidden(true);
            }
        }
    }
    if (const LXMLElement* objects = element->FindChildElement("Objects")) {
        // An "Objects" element replaces the whole earlier set; a layout without one leaves
        // m_objects as it was.
        ClearObjects();
        RenderableManager* manager = Renderables();
        for (const LXMLElement* e = objects->FirstChildElement(); e; e = e->NextSiblingElement()) {
            if (!e->GetAttribute("model", "")[0]) continue;
            Quarn3D_Instance* instance = CreateInstanceFromXml(e);
            if (!instance) continue;
            // Loaded objects start invisible; ShowObject turns them on by name.
            SetInstanceShown(instance, false);
            // A new key yields a null slot. When an element name repeats, the later object wins
            // and the earlier one is removed and deleted.
            Quarn3D_Instance*& slot = m_objects[e->GetName()];
            if (slot) {
                if (manager) manager->RemoveInstance(slot);
                delete slot;
            }
            slot = instance;
            if (manager) manager->AddInstance(instance, false);
        }
    }
    // Fired last so the trigger finds properties, child layouts and objects in place.
    FireEvent("PostLoad", nullptr);
}

void RegisterModeElements() { RegisterElementMaker("UIMode", Make<UIMode>); }
