/*
 * Keeps one highlighted object and turns interface events into targeting, selection and fleet
 * orders for it. The highlight is held as a handle and resolved through Live at each use, so an
 * object that has died reads as null. SetHighlight is where the scene mark, the shared highlight,
 * the panel and the look-at camera are brought into line. Update refreshes the off-screen icons,
 * lets the stick or the view direction pick a highlight, then reports target changes. Fired events
 * can destroy the mode, which is why several methods hold a guard pointer to themselves.
 */
#include "command/TargetingMode.h"

#include <strings.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command/CommandDispatcher.h"
#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "command/SubSystemTargetingMode.h"
#include "core/LXML.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "object/GameObject.h"
#include "object/GameObjectClass.h"
#include "object/Scanner.h"
#include "object/WeaponSystem.h"
#include "rules/Team.h"
#include "services/NamedId.h"
#include "terrain/Producer.h"
#include "ui/InterfaceUtil.h"
#include "ui/StandardContainer.h"
#include "ui/UIEvent.h"
#include "ui/UIFramework.h"
#include "world/GameCamera.h"
#include "world/SelectionEffects.h"

namespace {

constexpr float kDegrees = 57.2957763671875f;
constexpr float kPi = 3.14159265358979f;
// The scene mark of the highlighted object.
constexpr uint32_t kHighlightMark = 4;

struct TargetIds {
    MessageId setHighlight{"MODE_SET_HIGHLIGHT"};
    MessageId doTarget{"MODE_DO_TARGET"};
    MessageId doTargetStrategic{"MODE_DO_TARGET_STRATEGIC"};
    MessageId focusTarget{"MODE_FOCUS_TARGET"};
    MessageId setHighlighting{"MODE_SET_HIGHLIGHTING"};
    MessageId selectAll{"MODE_SELECT_ALL"};
    MessageId select{"MODE_SELECT"};
    MessageId clearSelection{"MODE_CLEAR_SELECTION"};
    MessageId showOffscreenIcons{"MODE_SHOW_OFFSCREEN_ICONS"};
    MessageId setActive{"MODE_SET_ACTIVE"};
    MessageId setLookAt{"MODE_SET_LOOK_AT"};
    MessageId setObject{"UI_SET_OBJECT"};
};

const TargetIds& Ids() { return CurrentIds<TargetIds>(); }

// The program-wide memory of "NewEnemyTarget": the last focus and target.
EntityHandle s_lastFocus = 0, s_lastTarget = 0;

GameObject* Live(EntityHandle handle) { return handle ? HandleToLiveGameObject(handle) : nullptr; }

// std::fmod keeps the sign of its argument, so -30 stays -30 and needs the added turn to become
// 330.
float Wrap360(float degrees) {
    float a = std::fmod(degrees, 360.0f);
    if (a < 0.0f) a += 360.0f;
    return a;
}

// The object now controlled may be the focus craft's own physics ship or one that mirrors it by
// handle; both count as flying the focus craft.
bool IsFlownDirectly(const Craft& focus) {
    GameObject* current = GameObject::GetCurrent();
    Craft* ship = current && current->IsCraft() ? static_cast<Craft*>(current) : nullptr;
    return ship && ship->IsPhysicsShip() && (ship == &focus || ship->m_mirroredCraft == focus.GetHandle());
}

// The words returned double as event names on the highlight panel. Hostility is tested before team
// membership, and planets are neutral whatever their team.
const char* RelationOf(const GameObject& object) {
    if (object.IsPlanet()) return "Neutral";
    const int32_t team = GetLocalPlayerTeam();
    if (object.IsHostileToTeam(team)) return "Enemy";
    if (object.GetTeam() == team) return "Friend";
    return "Neutral";
}

// An event built from fixed words and numbers only, never from names.
void SendBuilt(StandardComponent* to, const std::string& xml) {
    LXMLDocument document;
    document.Parse(xml.c_str());
    // Text that does not parse to a root element sends nothing. The event is handled while the
    // document it was built from still exists.
    if (const LXMLElement* root = document.FirstChildElement()) {
        UIEvent event(root);
        to->HandleEvent(&event);
    }
}

void SendEvent(StandardComponent* to, UIEvent& event) {
    if (to) to->HandleEvent(&event);
}

OverViewImp* Screen() { return GetMainOverview(); }

}  // namespace

float TargetingMode::AngleDifference(float a, float b) {
    // Gives 0 to 180 degrees: for 5 and 355 the plain difference of 350 turns into 10.
    const float d = std::fabs(Wrap360(a) - Wrap360(b));
    return d > 180.0f ? 360.0f - d : d;
}

TargetingMode::TargetingMode(StandardContainer* parent) : UIMode(parent) {}

// Attributes that are missing leave the present values, and an unknown targetingMethod leaves the
// method unchanged, so defaults or earlier settings carry through. The filter is a sibling of
// "Properties" and is read even without it.
void TargetingMode::ReadProperties(const LXMLElement* element) {
    if (!element) return;
    UIMode::ReadProperties(element);
    if (const LXMLElement* filter = element->FindChildElement("HighlightFilter")) m_filter.ReadXml(filter);
    const LXMLElement* p = element->FindChildElement("Properties");
    if (!p) return;
    const char* method = p->GetAttribute("targetingMethod", "");
    if (std::strcmp(method, "stick") == 0) m_method = METHOD_STICK;
    if (std::strcmp(method, "lookAt") == 0) m_method = METHOD_LOOK_AT;
    m_deadZone = p->GetAttributeFloat("deadZoneRadius", m_deadZone);
    if (const char* stick = p->GetAttribute("targetingStick", nullptr)) m_stick = ParseStickName(stick);
    m_acceptAngle = p->GetAttributeFloat("acceptAngleRange", m_acceptAngle);
    m_reticuleRadius = p->GetAttributeFloat("reticuleRadius", m_reticuleRadius);
    if (const char* camera = p->GetAttribute("cameraName", nullptr)) m_cameraName = camera;
    m_checkInSensorRange = p->GetAttributeBool("checkInSensorRange", m_checkInSensorRange);
}

// The handlers report an event as handled even when the mode is inactive; they then do nothing,
// and the event does not go on to UIMode.
bool TargetingMode::HandleEvent(UIEvent* event) {
    if (!event) return false;
    const TargetIds& ids = Ids();
    const MessageId type = event->GetType();
    if (type == ids.setHighlight) return OnSetHighlight(event);
    if (type == ids.doTarget) return OnDoTarget(event);
    if (type == ids.doTargetStrategic) return OnDoTargetStrategic(event);
    if (type == ids.focusTarget) return OnFocusTarget(event);
    if (type == ids.setHighlighting) return OnSetHighlighting(event);
    if (type == ids.selectAll) return OnSelectAll(event);
    if (type == ids.select) return OnSelect(event);
    if (type == ids.clearSelection) return OnClearSelection(event);
    if (type == ids.showOffscreenIcons) return OnShowOffscreenIcons(event);
    return UIMode::HandleEvent(event);
}

bool TargetingMode::CanTarget(const GameObject* object) const {
    if (!object || object->IsDying()) return false;
    // The visibility test can be switched off in the layout; the dying test and the filter always
    // apply.
    if (m_checkInSensorRange && !object->IsVisibleToLocalTeam()) return false;
    return m_filter.Accepts(object);
}

StandardComponent* TargetingMode::FindPanel(const char* name) {
    if (StandardComponent* own = FindChild(name, nullptr)) return own;
    // The heads-up display beside the modes holds the shared panels.
    UIMode* top = this;
    while (UIMode* parent = top->GetParentMode()) top = parent;
    // When this mode is itself the topmost one, its children have been searched already and there
    // is nowhere else to look.
    return top == this ? nullptr : top->FindChild(name, nullptr);
}

void TargetingMode::SetHighlight(GameObject* object) {
    // The old mark has to be cleared before the handle is overwritten, or nothing would know which
    // object still carries it.
    if (m_highlight) ClearSelectionEffectFlags(m_highlight, kHighlightMark);
    m_highlight = object ? object->GetHandle() : 0;
    if (object) SetSelectionEffectFlags(object, kHighlightMark);
    SetTargetHighlightObject(object);

    // Each fired or sent event may run handlers that delete this mode or the panel, so both are
    // guarded and tested again before the next use.
    LSafePointer<StandardComponent> self(this);
    if (StandardComponent* panel = FindPanel("TargetingHighlight")) {
        LSafePointer<StandardComponent> keep(panel);
        const Transport* transport = Transport::GetWorldTransport();
        const bool mission = transport && transport->IsLocal() && transport->IsSinglePlayerMission();
        if (object) {
            const char* relation = RelationOf(*object);
            // In a local single-player mission the mode announces the change itself before the
            // panel gets the relation. Otherwise the panel gets the relation alone, followed by
            // the team's colour.
            if (mission) {
                FireEvent("TargetHighlightChanged", nullptr);
                if (!self || !keep) return;
                panel->FireEvent(relation, nullptr);
            } else {
                panel->FireEvent(relation, nullptr);
                if (!self || !keep) return;
                const Team* team = object->IsPlanet() ? nullptr : GetTeam(object->GetTeam());
                const int32_t colour = team && object->GetTeam() != 0 ? team->colorIndex : 0;
                // Planets and the world team have no team colour (0 is the
                // table's "empty" entry): their border keeps its own.
                if (colour > 0) {
                    const std::string setColour =
                        "<UI_SET_COLOR_FROM_INDEX val=\"" + std::to_string(colour) + "\"/>";
                    // The relation names the part inside "Border" that is to take the colour, so
                    // the frame for an enemy, friend or neutral is coloured separately.
                    SendBuilt(panel, std::string("<UI_SEND name=\"Border\"><UI_SEND name=\"") + relation +
                                         "\">" + setColour + "</UI_SEND></UI_SEND>");
                    if (!self || !keep) return;
                    SendBuilt(panel, "<UI_SEND name=\"QuickInfo\">" + setColour + "</UI_SEND>");
                }
            }
            if (!self || !keep) return;
        }
        UIEvent setObject(Ids().setObject);
        // Sent for an empty highlight as well: handle 0 tells the panel that there is no object
        // any more.
        setObject.SetInt(int(m_highlight), "val");
        SendEvent(panel, setObject);
        if (!self) return;
    }
    if (m_cameraName.c_str()[0])
        if (StandardComponent* camera = FindChild(m_cameraName.c_str(), nullptr)) {
            UIEvent lookAt(Ids().setLookAt);
            const Craft* focus = GetFocusCraft(false);
            // When the focus craft itself is highlighted the camera gets the word "force" in place
            // of a handle.
            if (object && object == focus)
                lookAt.SetString("force", "id");
            else
                lookAt.SetInt(int(m_highlight), "id");
            SendEvent(camera, lookAt);
        }
}

StandardContainer* TargetingMode::FindScreenIcons() {
    // A mode activated while its layout loads comes before the heads-up
    // display that holds the icons: looked for again until found.
    if (!m_screenIcons) m_screenIcons = dynamic_cast<StandardContainer*>(FindPanel("ScreenIcons"));
    return m_screenIcons.Get();
}

bool TargetingMode::Activate() {
    if (!UIMode::Activate()) return false;
    FindScreenIcons();
    m_highlight = 0;
    // Starts as if the stick had been at rest, so the first push can move a highlight without a
    // return to the middle.
    m_stickRestLatch = true;
    Craft* focus = GetFocusCraft(false);
    if (focus && IsFlownDirectly(*focus)) {
        GameObject* current = GameObject::GetCurrent();
        Craft* ship = current && current->IsCraft() ? static_cast<Craft*>(current) : nullptr;
        if (ship && ship->m_attached) ship->m_directControlGoal = Vector3(0.0f, 0.0f, 40000.0f);
    }
    return true;
}

bool TargetingMode::Deactivate() {
    if (!UIMode::Deactivate()) return false;
    // Done only once the base class has agreed to deactivate. This takes the mark off the object
    // and empties the shared highlight, the panel and the camera.
    SetHighlight(nullptr);
    Craft* focus = GetFocusCraft(false);
    // A craft flown by hand needs its direct control mode switched on again when targeting ends.
    if (focus && IsFlownDirectly(*focus))
        if (UIMode* direct = FindUIMode("DirectControlMode")) {
            UIEvent on(Ids().setActive);
            on.SetInt(1, "val");
            direct->HandleEvent(&on);
        }
    return true;
}

void TargetingMode::StepHighlight(bool forward) {
    std::vector<GameObject*> candidates;
    // Candidates are gathered afresh in object list order, so stepping follows that order and not
    // distance.
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (CanTarget(o)) candidates.push_back(o);
    if (candidates.empty()) return;
    // The size serves as "not found". A highlight that is gone or no longer targetable then
    // restarts at the first candidate.
    size_t at = candidates.size();
    for (size_t i = 0; i < candidates.size(); ++i)
        if (candidates[i]->GetHandle() == m_highlight) at = i;
    if (at == candidates.size()) {
        SetHighlight(candidates.front());
        return;
    }
    const size_t n = candidates.size();
    // Adding n before subtracting keeps the unsigned index from going below zero: with 3
    // candidates, previous from 0 gives (0 + 3 - 1) % 3 = 2.
    SetHighlight(candidates[forward ? (at + 1) % n : (at + n - 1) % n]);
}

bool TargetingMode::OnSetHighlight(UIEvent* event) {
    if (!IsActive()) return true;
    int handle = 0;
    event->GetInt(handle, "val");
    // The value may be a handle or a word. Zero means that no usable number was found, and the
    // text is tried instead; a word that is not known changes nothing.
    if (handle == 0) {
        LStr text;
        event->GetString(text, "val");
        const char* val = text.c_str();
        if (std::strcmp(val, "globalHighlight") == 0) {
            SetHighlight(GetTargetHighlightObject());
        } else if (std::strcmp(val, "next") == 0 || std::strcmp(val, "previous") == 0) {
            StepHighlight(std::strcmp(val, "next") == 0);
        } else if (std::strcmp(val, "focus") == 0) {
            SetHighlight(GetLiveFocusCraft());
        } else if (std::strcmp(val, "target") == 0) {
            GameObject* target = GetFocusCraftTarget(GetFocusCraft(false));
            // Without a target the present highlight stays and only NoTarget is fired. The
            // closestEnemy case differs: it clears the highlight first.
            if (target)
                SetHighlight(target);
            else
                FireEvent("NoTarget", nullptr);
        } else if (std::strcmp(val, "closestEnemy") == 0) {
            GameObject* enemy = Live(GetNearestEnemy(false));
            SetHighlight(enemy);
            if (!enemy) FireEvent("NoTarget", nullptr);
        }
        return true;
    }
    // A handle whose object is no longer live resolves to null and so clears the highlight.
    SetHighlight(Live(EntityHandle(handle)));
    return true;
}

bool TargetingMode::OnSetHighlighting(UIEvent* event) {
    if (!IsActive()) return true;
    event->GetBool(m_autoTargeting, "val");
    // The highlight is dropped when automatic targeting is switched on as well as off, so a new
    // choice starts from nothing.
    SetHighlight(nullptr);
    return true;
}

bool TargetingMode::OnFocusTarget(UIEvent* event) {
    if (!IsActive()) return true;
    GameObject* h = Live(m_highlight);
    if (!h || !h->IsCraft()) return true;
    bool clear = false;
    event->GetBool(clear, "clear");
    // An object that is not selected yet asks for clearing even if the event did not. One already
    // selected keeps the request as it came.
    SetFocusEntity(static_cast<Craft*>(h), clear || !h->isSelected);
    return true;
}

bool TargetingMode::OnSelect(UIEvent* event) {
    if (!IsActive()) return true;
    GameObject* h = Live(m_highlight);
    OverViewImp* screen = Screen();
    if (!h || !screen) return true;
    LStr text;
    event->GetString(text, "val");
    // Adding is the default, also for text that is neither "remove" nor "toggle"; letter case does
    // not matter.
    int32_t mode = OverViewImp::SELECT_ADD;
    if (strcasecmp(text.c_str(), "remove") == 0) mode = OverViewImp::SELECT_REMOVE;
    if (strcasecmp(text.c_str(), "toggle") == 0) mode = OverViewImp::SELECT_TOGGLE;
    // The focus craft is always added, whatever the event asked for, so it cannot be removed or
    // toggled off here.
    if (h == GetFocusCraft(false))
        screen->Select(h, OverViewImp::SELECT_ADD, true, true);
    else
        screen->Select(h, mode, false, true);
    return true;
}

bool TargetingMode::OnSelectAll(UIEvent* event) {
    if (!IsActive()) return true;
    OverViewImp* screen = Screen();
    if (!screen) return true;
    bool player = false, report = true;
    event->GetBool(player, "player");
    event->GetBool(report, "report");
    if (player) {
        const Team* team = GetTeam(GetLocalPlayerTeam());
        if (!team) return true;
        // The loop runs over a copy, so a change to the team's list while selecting cannot
        // invalidate it. The craft flown by hand is left out.
        for (uint32_t handle : std::vector<uint32_t>(team->GetCraftList())) {
            GameObject* craft = HandleToLiveCraft(handle);
            if (craft && !IsFlownDirectly(*static_cast<Craft*>(craft)))
                screen->Select(craft, OverViewImp::SELECT_ADD, false, report);
        }
        return true;
    }
    // The object list is walked to its end before the first Select, so nothing that selecting sets
    // off can disturb the walk.
    std::vector<GameObject*> all;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject())
        if (CanTarget(o)) all.push_back(o);
    for (GameObject* o : all) screen->Select(o, OverViewImp::SELECT_ADD, false, report);
    return true;
}

bool TargetingMode::OnClearSelection(UIEvent* /*event*/) {
    if (!IsActive()) return true;
    OverViewImp* screen = Screen();
    if (!screen) return true;
    screen->Select(nullptr, OverViewImp::SELECT_ADD, true, true);
    // The focus craft goes back in straight after the clearing, so the selection is not left
    // without it.
    if (Craft* focus = GetFocusCraft(false)) screen->Select(focus, OverViewImp::SELECT_ADD, true, true);
    return true;
}

bool TargetingMode::OnDoTarget(UIEvent* /*event*/) {
    if (!IsActive()) return true;
    Craft* focus = GetLiveFocusCraft();
    if (!focus) return true;
    GameObject* t = GetFocusCraftTarget(focus);
    WeaponSystem* weapons = focus->GetWeaponSystem();
    // The lock concerns the craft's present target, which may be another object than the highlight
    // tested below.
    const bool locked = t && weapons && weapons->IsLockedOn(t);
    // Subsystem targeting comes first: with the switch on and a lock on anything but a station,
    // the highlight is not looked at.
    if (IsSubsystemTargetingOn() && locked && !t->IsStation()) {
        FireEvent("Code_DoTarget_SubsytemTargeting", nullptr);
        return true;
    }
    GameObject* h = Live(m_highlight);
    if (!h) {
        // Call site: the movement controller's busy query (none exists
        // yet) decides whether the craft is brought to full impulse first.
        FireEvent("Code_DoTarget_NoTargetFound", nullptr);
        return true;
    }
    const bool hostile = h->IsHostileTo(*focus);
    // Objects that are not hostile, planets, stations and classes with a radial menu share one
    // answer. Only other hostile objects reach the enemy event below, and those only while the
    // present target is not locked.
    if (!hostile || h->IsPlanet() || h->IsStation() || h->GetClass().m_useRadialMenu) {
        LSafePointer<StandardComponent> self(this);
        FireEvent("Code_DoTarget_TargetFound", nullptr);
        // Choosing the craft's present target once more announces it again, which Update would not
        // do as the target has not changed.
        if (self && h == t) FireEvent("NewEnemyTarget", nullptr);
        return true;
    }
    if (!locked) FireEvent("Code_DoTarget_EnemyTargetFound", nullptr);
    return true;
}

bool TargetingMode::OnDoTargetStrategic(UIEvent* event) {
    if (!IsActive()) return true;
    Vector3 destination(0.0f, 0.0f, 0.0f);
    Craft* focus = GetLiveFocusCraft();
    StandardComponent* components = FindChild("StrategicComponents", nullptr);
    StandardContainer* holder = dynamic_cast<StandardContainer*>(components);
    StandardComponent* crosshair = holder ? holder->FindChild("Crosshair", nullptr) : nullptr;
    Corvane_Camera* camera = GetMainCamera();
    if (crosshair && camera) {
        const Rect2f r = crosshair->GetScreenRect();
        const Vector2 centre(r.x + r.width * 0.5f, r.y + r.height * 0.5f);
        // Uses the plane at the focus craft's height, or height 0 without one, so the point under
        // the crosshair lies level with the craft.
        const float height = focus ? focus->GetPosition().y : 0.0f;
        destination = camera->ScreenToGroundPlane(centre, height, camera->m_cameraMatrix);
    }
    bool warp = false;
    event->GetBool(warp, "warp");
    // A warp order looks only at the crosshair's point; the highlight plays no part in it.
    if (warp) {
        IssueMoveToPoint(destination, true, RECEIVER_FLEET, false);
        return true;
    }
    GameObject* h = Live(m_highlight);
    if (h && focus) {
        const bool hostile = h->IsHostileTo(*focus);
        if (h->GetTeam() == GetLocalPlayerTeam() && h->IsCraft() && !dynamic_cast<Producer*>(h)) {
            IssueMoveToObject(h->GetHandle(), false);
        } else if ((h->m_kindFlags & 0x200) && !hostile) {
            // A friendly object whose class can repair gets a docking order in place of a move.
            if (h->GetClass().m_flags & GameObjectClass::CAN_REPAIR) {
                IssueDockAt(h->GetHandle());
                return true;
            }
        } else if (hostile) {
            // An attack is split: the focus craft flies to the enemy's present position, and the
            // rest of the fleet gets its default command against the enemy.
            IssueMoveToPoint(h->GetPosition(), false, RECEIVER_FOCUS, false);
            IssueDefaultCommand(h->GetHandle(), RECEIVER_FLEET_NO_FOCUS);
            return true;
        } else if (!(h->m_kindFlags & 0x2000) && !h->IsStation() && !h->IsPlanet() && !h->IsScrap()) {
            IssueDefaultCommand(h->GetHandle(), RECEIVER_FLEET);
        }
    }
    IssueMoveToPoint(destination, false, RECEIVER_FLEET, false);
    return true;
}

bool TargetingMode::OnShowOffscreenIcons(UIEvent* /*event*/) {
    StandardContainer* icons = IsActive() ? FindScreenIcons() : nullptr;
    if (!icons) return true;
    const LXMLElement* screenIcon = icons->FindTemplate("ScreenIcon");
    if (!screenIcon) {
        // With no template no icon could be made, so the container is emptied.
        icons->DetachAllChildren();
        return true;
    }
    // The layout asks for this every update: the icons are kept and only
    // the list's changes are applied, so the container ends as a fresh
    // build would leave it (one icon per live, seen entry, in list order)
    // without building the trackers anew from the template each frame.
    std::vector<uint32_t>& wanted = m_wantedIcons;
    wanted.clear();
    for (uint32_t handle : GetNearbyHostiles()) {
        GameObject* object = Live(handle);
        if (!object || !object->IsVisibleToLocalTeam()) continue;
        // The list may name an object twice, but icons are found by handle, so each handle is
        // taken once.
        if (std::find(wanted.begin(), wanted.end(), handle) == wanted.end()) wanted.push_back(handle);
    }
    // Runs backwards because removing a child shifts the ones behind it.
    for (int i = icons->GetChildCount() - 1; i >= 0; --i) {
        StandardComponent* icon = icons->GetChild(i);
        char* end = nullptr;
        const unsigned long handle = icon ? std::strtoul(icon->GetName(), &end, 10) : 0;
        // Only a name that is exactly a handle's decimal text counts. "007" reads as 7 but does
        // not match "7", so that child is removed like any stranger.
        const bool named = icon && end && end != icon->GetName() && *end == '\0' &&
                           std::to_string(handle) == icon->GetName();
        if (named && std::find(wanted.begin(), wanted.end(), uint32_t(handle)) != wanted.end()) continue;
        icons->RemoveChild(icon);
        delete icon;
    }
    // Before each step, children 0 to k - 1 match the list. For 5, 7, 9 with children 7, 5: step 0
    // moves 5 to the front, step 1 finds 7 in place and step 2 makes 9.
    for (size_t k = 0; k < wanted.size(); ++k) {
        const std::string name = std::to_string(wanted[k]);
        StandardComponent* at = int(k) < icons->GetChildCount() ? icons->GetChild(int(k)) : nullptr;
        if (at && name == at->GetName()) continue;
        StandardComponent* kept = nullptr;
        // The search starts behind k, since the places before it are already settled.
        for (int i = int(k) + 1; i < icons->GetChildCount() && !kept; ++i)
            if (name == icons->GetChild(i)->GetName()) kept = icons->GetChild(i);
        if (kept) {
            icons->RemoveChild(kept);
            icons->InsertChild(kept, int(k));
            continue;
        }
        if (StandardComponent* icon = icons->CreateChildFromXml(screenIcon, int(k))) {
            // The handle as name is what the next refresh, RefreshScreenIcons and StickTargeting
            // find the icon by.
            icon->SetName(name.c_str());
            // Call site: the object tracker binds the icon to the object.
            UIEvent bind(Ids().setObject);
            bind.SetInt(int(wanted[k]), "val");
            icon->HandleEvent(&bind);
        }
    }
    return true;
}

void TargetingMode::RefreshScreenIcons() {
    StandardContainer* icons = FindScreenIcons();
    if (!icons) return;
    const std::string highlightName = std::to_string(m_highlight);
    StandardComponent* highlightIcon =
        m_highlight ? icons->FindChild(highlightName.c_str(), nullptr) : nullptr;
    Vector2 from(0.0f, 0.0f);
    if (highlightIcon) {
        const Rect2f r = highlightIcon->GetScreenRect();
        from = Vector2(r.x + r.width * 0.5f, r.y + r.height * 0.5f);
        // The highlighted object has a panel of its own, so its icon is hidden and left out of the
        // loop below.
        highlightIcon->SetHidden(true);
    }
    for (int i = 0; i < icons->GetChildCount(); ++i) {
        StandardComponent* icon = icons->GetChild(i);
        if (!icon || icon == highlightIcon) continue;
        char* end = nullptr;
        const unsigned long handle = std::strtoul(icon->GetName(), &end, 10);
        // An icon whose object has died since the list was last applied is hidden at once. An
        // empty name reads as handle 0, which is never live.
        const bool live = end && *end == '\0' && Live(EntityHandle(handle));
        icon->SetHidden(!live);
        if (!live) continue;
        const Rect2f r = icon->GetScreenRect();
        const float angle =
            std::atan2(r.y + r.height * 0.5f - from.y, r.x + r.width * 0.5f - from.x) + kPi * 0.5f;
        // Call site: the object tracker turns its pointer to the angle.
        (void)angle;
    }
}

void TargetingMode::StickTargeting() {
    Corvane_Camera* camera = GetMainCamera();
    if (!camera) return;
    Vector2 stick(0.0f, 0.0f);
    ReadStick(stick, m_stick, 0.0f);
    // Both axes must be inside the zone, so the resting area is a square and not a circle.
    const bool rests = std::fabs(stick.x) < m_deadZone && std::fabs(stick.y) < m_deadZone;
    GameObject* highlighted = Live(m_highlight);
    // With a highlight, each push moves it once and the stick must rest before the next. Without
    // one the search runs at any stick position and takes the acceptable object nearest the middle
    // of the view.
    if (m_highlight) {
        if (rests) {
            m_stickRestLatch = true;
            return;
        }
        if (!m_stickRestLatch) return;
    }
    const float stickAngle = std::atan2(stick.y, stick.x) * kDegrees;
    const Rect2f& view = camera->GetViewport();
    Vector2 reference(view.x + view.width * 0.5f, view.y + view.height * 0.5f);
    // Steps start from the highlighted object's place on the screen. If it has died, the middle of
    // the view stands in.
    if (highlighted) reference = camera->ProjectToScreen(highlighted->GetPosition());

    StandardContainer* icons = m_screenIcons.Get();
    float limit = m_acceptAngle;
    float best = FLT_MAX;
    GameObject* chosen = nullptr;
    for (uint32_t handle : std::vector<uint32_t>(GetNearbyHostiles())) {
        GameObject* object = Live(handle);
        if (!object || handle == m_highlight) continue;
        Vector2 point = camera->ProjectToScreen(object->GetPosition());
        if (icons)
            if (StandardComponent* icon = icons->FindChild(std::to_string(handle).c_str(), nullptr)) {
                // An object with an icon is judged by where its icon is drawn, so the stick
                // follows what the player sees even for objects off the screen.
                const Rect2f r = icon->GetScreenRect();
                point = Vector2(r.x + r.width * 0.5f, r.y + r.height * 0.5f);
            }
        const float dx = point.x - reference.x, dy = point.y - reference.y;
        const float d2 = dx * dx + dy * dy;
        if (m_highlight) {
            // Around the shorter way: a flick at 5 degrees reaches 355.
            const float a = AngleDifference(std::atan2(dy, dx) * kDegrees, stickAngle);
            // The first candidate passes at any angle if the highlighted object has died, so a
            // push still finds something.
            if (a > limit && (highlighted || chosen)) continue;
            // The window follows the last candidate that passed, plus 20 degrees. Starting from
            // 45, one at 30 sets it to 50, one at 10 sets it to 30, and one at 35 is then refused.
            // The result therefore depends on the list's order.
            limit = a + 20.0f;
        }
        // Among those inside the window the nearest on the screen wins, and the later one on a
        // tie.
        if (d2 <= best && CanTarget(object)) {
            best = d2;
            chosen = object;
        }
    }
    if (chosen && chosen != highlighted) {
        SetHighlight(chosen);
        // Blocks further steps until the stick has rested; otherwise a held stick would run
        // through the targets update by update.
        m_stickRestLatch = false;
    }
}

void TargetingMode::LookAtTargeting() {
    Corvane_Camera* camera = GetMainCamera();
    if (!camera) return;
    const Rect2f& view = camera->GetViewport();
    const Craft* focus = GetFocusCraft(false);
    const Vector3 eye = camera->GetPosition();
    const Vector3 forward = camera->m_cameraMatrix.GetRow(2);
    const float r2 = m_reticuleRadius * m_reticuleRadius;
    float best = FLT_MAX;
    GameObject* chosen = nullptr;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        if (o == focus || !o->IsVisibleToLocalTeam()) continue;
        const Vector2 s = camera->ProjectToScreen(o->GetPosition());
        Vector3 local;
        Matrix34::TransformPoint(local, o->GetPosition(), camera->GetViewMatrix());
        const float r = camera->ProjectedSize(local, o->GetRadius());
        // A negative size marks an object that cannot be drawn at a sensible size, so it is passed
        // over.
        if (r < 0.0f) continue;
        float dx = s.x - view.width * 0.5f;
        const Vector3 to = o->GetPosition() - eye;
        // A point behind the eye can still project near the middle. Adding the view's width moves
        // it away: an offset of 10 in a view 1280 wide becomes 1290.
        if (to.x * forward.x + to.y * forward.y + to.z * forward.z < 0.0f) dx += view.width;
        const float dy = s.y - view.height * 0.5f;
        const float d2 = dx * dx + dy * dy;
        // The reach grows with the object's size on the screen, as a sum of squares: a reticule of
        // 30 and an object of 40 accept up to 50 pixels. Of those, the one closest to the middle
        // wins.
        if (d2 <= r2 + r * r && d2 <= best && CanTarget(o)) {
            best = d2;
            chosen = o;
        }
    }
    // SetHighlight runs only on a change, since it sends events. The second test covers a
    // highlighted object that died: both sides are null then, but the old handle still has to be
    // cleared.
    if (chosen != Live(m_highlight) || (!chosen && m_highlight)) SetHighlight(chosen);
}

void TargetingMode::Update(float dt) {
    if (!IsActive() || !Transport::GetWorldTransport() || !GetMainCamera()) return;
    LSafePointer<StandardComponent> self(this);
    UIMode::Update(dt);
    // The children's updates may have destroyed or deactivated this mode.
    if (!self || !IsActive()) return;
    RefreshScreenIcons();
    if (m_autoTargeting) {
        if (m_method == METHOD_STICK)
            StickTargeting();
        else if (m_method == METHOD_LOOK_AT)
            LookAtTargeting();
        if (!self) return;
    }
    const Craft* focus = GetFocusCraft(false);
    const GameObject* target = GetFocusCraftTarget(focus);
    const EntityHandle focusHandle = focus ? focus->GetHandle() : 0;
    const EntityHandle targetHandle = target ? target->GetHandle() : 0;
    // A different target counts only for the same focus craft; switching to another craft brings
    // its target along without an announcement.
    const bool changed = focusHandle == s_lastFocus && targetHandle != s_lastTarget;
    // Stored before the event is fired, so a handler that leads back here does not see the same
    // change again.
    s_lastFocus = focusHandle;
    s_lastTarget = targetHandle;
    if (changed) {
        FireEvent("NewEnemyTarget", nullptr);
        if (!self) return;
    }
    // Fired on every update, not only on a change, and as the last step because a handler may
    // destroy the mode.
    FireEvent(target ? "InCombat" : "LostCombat", nullptr);
}

StrategicTargetingMode::StrategicTargetingMode(StandardContainer* parent) : TargetingMode(parent) {}

void StrategicTargetingMode::Update(float dt) {
    if (IsActive()) {
        const UIInputHooks& hooks = GetUIInputHooks();
        // The control pointers are fetched only while missing, so a control that becomes available
        // later is still picked up.
        if (!m_button1 && hooks.controlsGetPointer) m_button1 = hooks.controlsGetPointer("strat_map_Button1");
        if (!m_button2 && hooks.controlsGetPointer) m_button2 = hooks.controlsGetPointer("strat_map_Button2");
        const int32_t now1 = m_button1 ? *m_button1 : 0, now2 = m_button2 ? *m_button2 : 0;
        // A press is the step from zero to non-zero, so a held button fires once. The last values
        // stand still while the mode is inactive.
        const bool press1 = now1 && !m_last1, press2 = now2 && !m_last2;
        // Both values are stored before either event, so an early return leaves no press to be
        // counted twice.
        m_last1 = now1;
        m_last2 = now2;
        LSafePointer<StandardComponent> self(this);
        if (press1) FireEvent("button1", nullptr);
        if (!self) return;
        if (press2) FireEvent("button2", nullptr);
        if (!self) return;
    }
    // Called in either state; the base class does its own test for being active.
    TargetingMode::Update(dt);
}
