// The local fleet on the HUD: one icon per fleet ship in "ShipIconsLayout"
// (the first four bound to the pad's directions through the game play
// mode), a detail panel each in "FleetDetails", and the respawn countdown
// of each bay in "FleetBays". Also the status-icon look every HUD ship icon
// shares.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command/InterfaceState.h"
#include "command/OverView.h"
#include "hud/GameHud.h"
#include "hud/HudMessages.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "net/AiCmdInfo.h"
#include "object/GameObject.h"
#include "object/ShieldSystem.h"
#include "rules/Team.h"
#include "terrain/Producer.h"
#include "ui/StandardModel.h"
#include "ui/UIEvent.h"
#include "world/SelectionEffects.h"

namespace {

// The order matters: an index here is both a bay number and an icon's rank, so bay 2 belongs to
// "Right". The same words name the layout's placeholders and the control groups.
const char* const kDirections[4] = {"Up", "Left", "Right", "Down"};

// The handle a component's name gives (whole decimal names only), else 0.
EntityHandle HandleOfName(const StandardComponent* component) {
    if (!component) return 0;
    const char* name = component->GetName();
    char* end = nullptr;
    const unsigned long value = std::strtoul(name, &end, 10);
    // Rejects names without digits and names with anything after them: "12" gives 12, while "12a"
    // and "Up" give 0, which Resolve treats as no object.
    if (!end || end == name || *end != '\0') return 0;
    return EntityHandle(value);
}

// The object may be dying, so callers that need a living ship test IsDying themselves.
GameObject* Resolve(EntityHandle handle) { return handle ? HandleToGameObject(handle) : nullptr; }

// Decides which handles of the team's craft list deserve an icon: living objects of the local
// team, without producers and physics ships. An object that is no Craft passes here but is skipped
// when the icons are built.
bool IsListedFleetShip(EntityHandle handle) {
    GameObject* object = Resolve(handle);
    if (!object || object->IsDying() || object->GetTeam() != GetLocalPlayerTeam()) return false;
    if (dynamic_cast<Producer*>(object)) return false;
    const auto* craft = dynamic_cast<const Craft*>(object);
    return !(craft && craft->IsPhysicsShip());
}

// The direction placeholders stay in the layout: they are no ship's icon.
bool IsPlaceholder(const StandardComponent* c) {
    for (const char* d : kDirections)
        if (std::strcmp(c->GetName(), d) == 0) return true;
    return false;
}

// A snapshot in child order, so callers can remove children while walking it. An icon's position
// in it is the rank that the bay numbers refer to.
std::vector<StandardComponent*> ShipIcons(StandardContainer* layout) {
    std::vector<StandardComponent*> icons;
    for (int i = 0; i < layout->GetChildCount(); ++i)
        if (!IsPlaceholder(layout->GetChild(i))) icons.push_back(layout->GetChild(i));
    return icons;
}

// The child index at which the bay-th icon goes (the end past the last).
int IconInsertIndex(StandardContainer* layout, int32_t bay) {
    const std::vector<StandardComponent*> icons = ShipIcons(layout);
    if (bay < 0 || bay >= int32_t(icons.size())) return -1;
    for (int i = 0; i < layout->GetChildCount(); ++i)
        if (layout->GetChild(i) == icons[size_t(bay)]) return i;
    return -1;
}

// Either source is enough: the object's own flag or the main overview's selection. There may be no
// overview, and then the flag alone decides.
bool IsSelected(const GameObject* object) {
    const OverViewImp* screen = GetMainOverview();
    return object && (object->isSelected || (screen && screen->IsHandleSelected(object->GetHandle())));
}

// The two forms use "val" differently: a clear carries the direction there, while an assignment
// carries the handle there and the direction under "group".
void SendGroupEvent(GameHud* hud, const char* type, const char* direction, bool clear, EntityHandle handle) {
    UIEvent event{MessageId(type)};
    if (clear) {
        event.SetBool(true, "clear");
        event.SetString(direction, "val");
    } else {
        event.SetInt(int(handle), "val");
        event.SetString(direction, "group");
    }
    hud->HandleEvent(&event);
}

}  // namespace

// Empties the four direction groups and lowers the reset flag; with removeIcons it first deletes
// the ship icons, leaving the placeholders, whose positions are needed again when new icons are
// placed. Without the icon layout nothing happens and a pending reset stays pending.
void GameHud::ClearFleetIcons(bool removeIcons) {
    StandardContainer* layout = CachedContainer("ShipIconsLayout");
    if (!layout) return;
    if (removeIcons)
        for (StandardComponent* icon : ShipIcons(layout)) {
            // Detached before it is deleted, so the layout never holds a pointer to a freed icon.
            layout->RemoveChild(icon);
            delete icon;
        }
    for (const char* direction : kDirections) SendGroupEvent(this, "MODE_ASSIGN_GROUP", direction, true, 0);
    m_resetPlayer = 0;
}

void GameHud::OnShipTeamChanged(EntityHandle handle) {
    // Handle 0 is turned away because HandleOfName also gives 0 for a name that is no number, and
    // such an icon would count as a match.
    StandardContainer* layout = handle ? CachedContainer("ShipIconsLayout") : nullptr;
    if (!layout) return;
    for (StandardComponent* icon : ShipIcons(layout))
        if (HandleOfName(icon) == handle) {
            m_resetPlayer = 1;
            return;
        }
}

// Matches icons to ships by name. The work list starts with every listed fleet ship; the pass over
// the existing icons strikes out those already shown and refreshes their look, and whatever is
// left gets a new icon and panel. The first four icons then move onto the placeholders' positions,
// and the respawn timers run last.
void GameHud::UpdateFleetIcons(float dt) {
    StandardContainer* layout = CachedContainer("ShipIconsLayout");
    const LXMLElement* iconLook = layout ? layout->FindTemplate("ShipIcon") : nullptr;
    if (!iconLook) return;
    const int32_t localTeam = GetLocalPlayerTeam();
    for (int i = 0; i < layout->GetChildCount(); ++i) {
        GameObject* ship = Resolve(HandleOfName(layout->GetChild(i)));
        // Looks at the teams themselves as well, so a ship that is on another team now triggers
        // the rebuild even if OnShipTeamChanged was not called. Dying ships are left to turn gray
        // instead.
        if (ship && !ship->IsDying() && ship->GetTeam() != localTeam) m_resetPlayer = 1;
    }
    // Done before the work list is matched: with all icons gone nothing is struck out, so the
    // whole fleet is rebuilt in this same update.
    if (m_resetPlayer) ClearFleetIcons(true);

    std::vector<EntityHandle> work;
    if (const Team* team = GetTeam(localTeam))
        for (uint32_t handle : team->GetCraftList())
            if (IsListedFleetShip(handle)) work.push_back(handle);
    StandardContainer* details = CachedContainer("FleetDetails");
    if (!details) return;

    LSafePointer<StandardComponent> self(this);
    const Craft* focus = GetFocusCraft(false);
    for (int i = 0; i < layout->GetChildCount(); ++i) {
        auto* icon = dynamic_cast<StandardContainer*>(layout->GetChild(i));
        if (!icon || IsPlaceholder(icon)) continue;
        const EntityHandle handle = HandleOfName(icon);
        auto listed = std::find(work.begin(), work.end(), handle);
        // An icon whose handle is not in the list belongs to a ship that died, left the team or is
        // otherwise no longer listed, and it turns gray rather than vanishing.
        bool gray = listed == work.end();
        if (!gray) work.erase(listed);
        GameObject* ship = Resolve(handle);
        // A ship that no longer resolves keeps its icon's last look.
        if (!ship) continue;
        gray = gray || ship->IsDying();
        const bool selected = IsSelected(ship);
        const char* state = gray ? "Gray" : selected ? "Sel" : "Norm";
        const auto* craft = dynamic_cast<const Craft*>(ship);
        icon->FireEvent(craft && !gray && craft->m_repairProgress > 0.0f ? "Repairing" : "NotRepairing",
                        nullptr);
        // If the trigger's handlers deleted the HUD, the layout and icon pointers held here would
        // be gone with it.
        if (!self) return;
        UpdateStatusIcon(ship, icon, true, true, state, gray);
        const SelectionEffectRecord* effect = FindSelectionEffectRecord(handle);
        const bool highlighted = effect && (effect->flags & 4u);
        if (StandardComponent* highlight = icon->FindChild("Highlight", nullptr))
            highlight->SetHidden(!highlighted);
        if (highlighted && details->IsShownInTree()) {
            // Icon and panel carry the same name, the ship's handle, so the icon's name selects
            // the panel. The details are filled only while the panel area is on screen.
            details->ShowOnlyChild(icon->GetName());
            if (auto* panel = dynamic_cast<StandardContainer*>(details->FindChild(icon->GetName(), nullptr)))
                if (auto* objectDetails =
                        dynamic_cast<StandardContainer*>(panel->FindChild("ObjectDetails", nullptr)))
                    UpdateObjectDetails(ship, objectDetails);
            details->FireEvent(selected ? "Selected" : "NotSelected", nullptr);
            if (!self) return;
        }
        if (StandardComponent* mark = icon->FindChild("Focus", nullptr))
            mark->SetHidden(gray || ship != focus);
    }

    const LXMLElement* panelLook = details->FindTemplate("FleetShipPanel");
    bool added = false;
    for (EntityHandle handle : work) {
        // A listed object that is no Craft drops out here, as the icon needs a fleet index and a
        // ship class.
        auto* craft = dynamic_cast<Craft*>(Resolve(handle));
        if (!craft) continue;
        const int32_t bay = craft->m_FleetIndex;
        // The icon goes in by its rank among ship icons, which keeps the icons in bay order, while
        // the panel below takes the bay as its child index directly.
        StandardComponent* icon = layout->CreateChildFromXml(iconLook, IconInsertIndex(layout, bay));
        if (!icon) continue;
        added = true;
        StandardComponent* panel = panelLook ? details->CreateChildFromXml(panelLook, bay) : nullptr;
        const std::string name = std::to_string(handle);
        // This name is what HandleOfName reads in the next update. Without it the ship would count
        // as having no icon and get another one every frame.
        icon->SetName(name.c_str());
        const int icons = int(ShipIcons(layout).size());
        // The count includes the icon just made, and only the first four get a direction. A bay
        // within the count picks its own, so bay 2 of 3 icons gets "Right"; a bay beyond it takes
        // the newest rank, so bay 2 as the only icon gets "Up".
        if (icons <= 4) {
            const char* direction = bay >= 0 && bay < icons
                                        ? kDirections[std::min(bay, 3)]
                                        : kDirections[std::max(0, std::min(icons - 1, 3))];
            SendGroupEvent(this, "MODE_ADD_TO_GROUP", direction, false, handle);
            if (!self) return;
        }
        if (!panel) continue;
        panel->SetName(name.c_str());
        const std::string image = HudClassIcon(craft);
        if (StandardComponent* c = panel->FindChild("Icon", nullptr))
            hudmsg::SetImage(c, image.rfind("hi_", 0) == 0 ? image.c_str() : "");
        if (auto* model = dynamic_cast<StandardModel*>(panel->FindChild("Icon3D", nullptr)))
            model->SetModel(craft->GetClass().m_baseName.c_str(), false);
        if (StandardComponent* c = panel->FindChild("Ship Name", nullptr))
            hudmsg::SetText(c, craft->GetCraftName());
        if (StandardComponent* c = panel->FindChild("Ship Class", nullptr))
            hudmsg::SetText(c, craft->GetCraftClass().GetShipClassName());
    }
    // An insertion shifts the ranks of the icons behind it, so all of the first four are placed
    // again, not just the new ones.
    if (added) {
        int placed = 0;
        for (int i = 0; i < layout->GetChildCount() && placed < 4; ++i) {
            StandardComponent* icon = layout->GetChild(i);
            if (IsPlaceholder(icon)) continue;
            if (StandardComponent* spot = layout->FindChild(kDirections[placed], nullptr)) {
                const Rect2f r = spot->GetRegion();
                // Only the position comes from the placeholder; the icon keeps its own size.
                icon->SetRegion(Rect2f(r.x, r.y, icon->GetRegion().width, icon->GetRegion().height));
            }
            // Counted even when the placeholder is missing, so the third icon still belongs to the
            // third direction.
            ++placed;
        }
        if (focus) details->ShowOnlyChild(std::to_string(focus->GetHandle()).c_str());
    }
    (void)dt;
    // Comes after the new icons are in, because the timers pick an icon by its rank.
    UpdateRespawnTimers();
}

void GameHud::UpdateRespawnTimers() {
    StandardContainer* bays = CachedContainer("FleetBays");
    StandardContainer* layout = CachedContainer("ShipIconsLayout");
    if (!bays || !layout) return;
    const Team* team = GetTeam(GetLocalPlayerTeam());
    for (int32_t bay = 0; bay < 4; ++bay) {
        const std::string timerName = "RespawnTimer" + std::to_string(bay);
        StandardComponent* timer = bays->FindChild(timerName.c_str(), nullptr);
        if (!timer) continue;
        int32_t seconds = 0;
        if (team)
            for (const Team::RespawnEntry& entry : team->respawnQueue)
                if (entry.fleetIndex == bay) {
                    // The fraction is cut off: 3.9 seconds show as 3, and 0.9 becomes 0 and counts
                    // as finished. Only the bay's first entry in the queue is read.
                    seconds = int32_t(entry.secondsUntilRespawn);
                    break;
                }
        if (seconds > 0) {
            hudmsg::SetText(timer, std::to_string(seconds).c_str());
            timer->SetHidden(false);
            // Remembers that a countdown was shown, so that the icon is removed once when it ends
            // and not in every later frame without a queue entry.
            m_respawnWait[bay] = 1;
        } else if (m_respawnWait[bay]) {
            // The bay's icon is the bay-th ship icon.
            const std::vector<StandardComponent*> icons = ShipIcons(layout);
            // With fewer icons than this bay's rank the flag stays up, and the removal is tried
            // again in the next update.
            if (int32_t(icons.size()) > bay) {
                StandardComponent* gone = icons[size_t(bay)];
                layout->RemoveChild(gone);
                delete gone;
                SendGroupEvent(this, "MODE_ASSIGN_GROUP", kDirections[bay], true, 0);
                m_respawnWait[bay] = 0;
                timer->SetHidden(true);
            }
        }
    }
}

// Finds the parts of a ship icon by name and passes them on; a missing part arrives as null and is
// skipped. With nameContainer the container takes the object's handle as its name, the key by
// which the fleet code finds it again. The shield background may go by either of two names.
void GameHud::UpdateStatusIcon(GameObject* object, StandardContainer* container, bool nameContainer,
                               bool sendImage, const char* state, bool gray) {
    if (!object || !container) return;
    if (nameContainer) container->SetName(std::to_string(object->GetHandle()).c_str());
    StandardComponent* background = container->FindChild("Shield Background", nullptr);
    if (!background) background = container->FindChild("ShieldsInfo", nullptr);
    ApplyIconLook(object, container->FindChild("Icon", nullptr), container->FindChild("DamageIcon", nullptr),
                  container->FindChild("Shields", nullptr), background, state, gray, sendImage, false);
}

// For callers that already hold the parts, so no name search is needed. The image is always sent
// to the damage icon, and the last argument picks the damage icon rules of the enemy slots.
void GameHud::UpdateShipIcon(GameObject* object, StandardContainer* container, StandardComponent* icon,
                             StandardComponent* damageIcon, StandardComponent* shields,
                             StandardComponent* shieldsBackground, const char* state, bool gray) {
    if (!object) return;
    if (container) container->SetName(std::to_string(object->GetHandle()).c_str());
    ApplyIconLook(object, icon, damageIcon, shields, shieldsBackground, state, gray, true, true);
}

// The shared look behind both functions above; each part may be null. A gray look or an object
// without a shield system hides the shield parts and ends early, so the shield code below can rely
// on a valid system.
void GameHud::ApplyIconLook(GameObject* object, StandardComponent* icon, StandardComponent* damageIcon,
                            StandardComponent* shields, StandardComponent* shieldsBackground,
                            const char* state, bool gray, bool sendImage, bool shipIcon) {
    const std::string image = HudClassIcon(object);
    if (icon) {
        hudmsg::SetImage(icon, image.c_str());
        hudmsg::SetState(icon, state);
        if (HudWasHitLastFrame(object, m_lastDt)) hudmsg::PlayAnimation(icon);
    }
    if (damageIcon) {
        if (shipIcon) {
            // The enemy list's slots: only ever unhidden, by the flag.
            if (gray) damageIcon->SetHidden(false);
        } else {
            damageIcon->SetHidden(gray);
        }
        // Fleet icons leave a gray ship's damage icon alone, as it is hidden, while enemy slots go
        // on updating it.
        if (!gray || shipIcon) {
            if (sendImage) hudmsg::SetImage(damageIcon, image.c_str());
            // The animation runs with the damage, not with the hull left: a hull fraction of 0.75
            // sets it to 0.25.
            hudmsg::SetAnimationPercent(damageIcon, 1.0f - object->GetHullFraction(), false);
        }
    }
    // The cast gives null both for an empty system slot and for a system of another type, and
    // either counts as having no shields.
    auto* shield = dynamic_cast<ShieldSystem*>(object->GetSystem(1));
    if (gray || !shield) {
        if (shields) shields->SetHidden(true);
        if (shieldsBackground) {
            shieldsBackground->PauseAnimation(true);
            // Stopped and set back to its first frame before it is hidden, so no half-played
            // animation is left when the background is shown again.
            shieldsBackground->GetAnimationPlayer().SetFrameTime(0.0f, false);
            shieldsBackground->SetHidden(true);
        }
        return;
    }
    const float f = shield->GetPoolFraction();
    if (shields) {
        // Reversed like the damage animation: a pool at 0.4 sets 0.6, and a full pool sets 0.
        hudmsg::SetAnimationPercent(shields, 1.0f - f, false);
        shields->FireEvent(shield->m_shieldsDown || shield->IsDisabled() ? "Down" : "Up", nullptr);
        shields->SetHidden(false);
    }
    if (shieldsBackground) {
        shieldsBackground->SetHidden(false);
        // Still while the shields work, running while they are disabled.
        shieldsBackground->PauseAnimation(!shield->IsDisabled());
        shieldsBackground->GetAnimationPlayer().SetFrameTime(0.0f, false);
    }
}
