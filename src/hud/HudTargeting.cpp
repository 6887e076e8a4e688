// The HUD's combat items: the enemy list, the current target's details with
// the readiness of its beams and torpedoes, the details under a reticle and
// the subsystem lock-on by which a directly flown ship aims its hits at one
// system of its target. The lock-on state lives in the interface state;
// this file sets it every frame and shows it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command/InterfaceState.h"
#include "command/ObjectTracker.h"
#include "command/SubSystemTargetingMode.h"
#include "core/LLog.h"
#include "hud/GameHud.h"
#include "hud/HudMessages.h"
#include "net/GameSetup.h"
#include "net/Transport.h"
#include "object/Captain.h"
#include "object/Craft.h"
#include "object/CraftClass.h"
#include "object/GameObject.h"
#include "object/ShipSystem.h"
#include "object/WeaponSystem.h"
#include "rules/Team.h"
#include "services/Localized_Strings.h"
#include "tactical/AI.h"
#include "tactical/CraftProcess.h"
#include "terrain/TerrainObject.h"
#include "ui/StandardContainer.h"
#include "ui/UIAnimation.h"
#include "ui/UIFramework.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

namespace {

// Child names in the order of the system indices: DetailsOf stores the child found under entry i
// as systems[i], and UpdateObjectDetails fills it from GetSystem(i). Reordering one side alone
// would show a system's health in another's box.
const char* const kSystemContainers[SYSTEM_COUNT] = {"Hull", "Shield", "Engine", "Sensor", "Weapon"};

// The subsystem panel's icons with their gauges, by system index.
const struct {
    // Index into the lock-on marks, and the number passed to the target's IsSystemWorking and
    // GetSystem.
    int32_t system;
    const char* icon;
    const char* gauge;
} kSubsystemGauges[] = {{SYSTEM_ENGINES, "engines", "engineHealth"},
                        {SYSTEM_WEAPONS, "weapons", "weaponsHealth"},
                        {SYSTEM_SHIELDS, "shields", "shieldsHealth"},
                        {SYSTEM_SENSORS, "sensors", "sensorsHealth"}};

// The handle a component's name gives (whole decimal names only), else 0.
EntityHandle HandleOfName(const StandardComponent* component) {
    if (!component) return 0;
    const char* name = component->GetName();
    char* end = nullptr;
    const unsigned long value = std::strtoul(name, &end, 10);
    // Refuses an empty name and one with anything after the number: "12" gives 12, "12a" gives 0.
    // The enemy list uses this to learn which object a slot already shows.
    if (!end || end == name || *end != '\0') return 0;
    return EntityHandle(value);
}

GameObject* LiveShown(EntityHandle handle) {
    // Handle 0 means no object and is not looked up. A dying object counts as gone, so its slot is
    // hidden.
    GameObject* object = handle ? HandleToLiveGameObject(handle) : nullptr;
    return object && !object->IsDying() ? object : nullptr;
}

StandardContainer* AsContainer(StandardComponent* c) { return dynamic_cast<StandardContainer*>(c); }

void ShowIf(StandardComponent* c, bool shown) {
    // Takes null because layouts may lack the child that was looked for.
    if (c) c->SetHidden(!shown);
}

// Text that is shown only when not empty.
void SetTextShown(StandardComponent* c, const std::string& text) {
    if (!c) return;
    hudmsg::SetText(c, text.c_str());
    c->SetHidden(text.empty());
}

// Wider than the test for a physics ship alone: a craft with m_mirror set also counts as flown
// directly, which opens the lock-on to it.
bool FlownDirectly(const Craft* craft) { return craft && (craft->IsPhysicsShip() || craft->m_mirror); }

constexpr uint32_t kCloakTag = MakeKindTag("CLKD");

bool HasCloakingDevice(const Craft& craft) {
    const WeaponSystem* weapons = craft.GetWeaponSystem();
    if (!weapons) return false;
    // The device is found among the craft's weapons, as a special weapon whose class carries the
    // cloak tag. A craft without a weapon system has none.
    for (const Weapon* w : weapons->GetWeapons())
        if (w->IsSpecial() && w->GetClass()->m_kindTag == kCloakTag) return true;
    return false;
}

// The last oversized setting that was logged. Another oversized value is logged again, the same
// one is not.
int32_t s_cappedFrom = 0;

}  // namespace

// Brings the setting into the range from 0 to kMaxEnemyListLength; a negative value gives an empty
// list.
int32_t EnemyListLength() {
    const int32_t wanted = HUD_NUM_ENEMY_TARGETS_TO_DISPLAY;
    if (wanted > kMaxEnemyListLength) {
        // Once per setting: the value is read every frame.
        if (s_cappedFrom != wanted) {
            LLOG_WARN(LogInterface(), "HUD: HUD_NUM_ENEMY_TARGETS_TO_DISPLAY %d is shown as %d\n", wanted,
                      kMaxEnemyListLength);
            s_cappedFrom = wanted;
        }
        return kMaxEnemyListLength;
    }
    return std::max(0, wanted);
}

// Moves the lock-on by one frame and fills marks with the systems to show. The request kept in the
// interface state has three forms: inactive; active with index 0, no system chosen yet; active
// with another index, locked on that system. The result is true just in the second case after the
// aim has been read, when marks holds the systems under the aim; otherwise marks holds at most the
// locked one.
bool StepSubsystemLockOn(SubsystemLockOnTimers& timers, bool conditions, bool enabled, float dt,
                         EntityHandle target,
                         const std::function<void(int32_t marks[SYSTEM_COUNT])>& markFromAim,
                         int32_t marks[SYSTEM_COUNT]) {
    for (int32_t i = 0; i < SYSTEM_COUNT; ++i) marks[i] = 0;
    // The value that goes with an inactive request throughout this function. It lies past the five
    // named systems.
    int32_t index = 5;
    const bool active = GetSubsystemTargetRequest(index);
    if (!conditions) {
        if (active && index != 0) {
            // The lock is broken by circumstances, such as the beam no longer being ready. Target
            // and system are put aside in the display pair, so that the lock can be taken up again
            // if the conditions return soon enough.
            SetDisplayPair(uintptr_t(target), index);
            timers.lockLoss = 0.0f;
        }
        SetSubsystemTargetRequest(false, 5);
        return false;
    }
    if (!enabled) {
        // With targeting switched off the request is held at index 0, so no system is locked and
        // none is marked.
        SetSubsystemTargetRequest(true, 0);
        return false;
    }
    // Advances in frames that get this far, so time spent with the conditions unmet is not
    // counted. It starts from 0 when a lock is broken above.
    timers.lockLoss += dt;
    if (active && index != 0) {
        timers.lock += dt;
        // A fresh lock holds for this time whatever the aim says. Were cfg_lockOnTimer 2 and dt
        // 0.5, lock would read 2.0 in the fourth frame and still hold; the fifth, at 2.5, is the
        // first to test the aim. The timer is not reset by the test, so later frames test it too.
        if (timers.lock <= cfg_lockOnTimer) {
            if (index >= 0 && index < SYSTEM_COUNT) marks[index] = 1;
            return false;
        }
        int32_t found[SYSTEM_COUNT] = {};
        markFromAim(found);
        if (index >= 0 && index < SYSTEM_COUNT && found[index]) {
            marks[index] = 1;
        } else {
            // The aim has left the locked system. The display pair is emptied as well; otherwise
            // the next frame would find the lost lock there and restore it.
            SetSubsystemTargetRequest(false, 5);
            SetDisplayPair(0, 5);
        }
        return false;
    }
    const EntityHandle lost = EntityHandle(GetDisplayPairPointer());
    // Resumes the broken lock if the target is still the same and the time has not run out. The
    // hold time starts afresh, so the restored system is not tested against the aim at once.
    if (lost != 0 && lost == target && timers.lockLoss < cfg_subsystemLockLossTimer) {
        const int32_t restored = GetDisplayPairValue();
        SetSubsystemTargetRequest(true, restored);
        timers.lock = 0.0f;
        if (restored >= 0 && restored < SYSTEM_COUNT) marks[restored] = 1;
        return false;
    }
    // Nothing is locked: the systems under the aim are offered and the request stays at index 0.
    // This repeats from frame to frame until a system's index is put into the request, and
    // clearing lock here gives that lock its full hold time.
    markFromAim(marks);
    SetSubsystemTargetRequest(true, 0);
    timers.lock = 0.0f;
    return true;
}

// Looks up the children of a details container by name once and keeps them, as the details are
// refreshed every frame. Names the layout lacks stay null, so users test what Get() returns.
GameHud::DetailChildren& GameHud::DetailsOf(StandardContainer* container) {
    DetailChildren& d = m_details[container];
    // The map's key is a bare address, which a new container may get after the old one is
    // destroyed. The safe pointer would then read null and differ from the container, so the
    // children are looked up again.
    if (d.owner.Get() != container) {
        d = DetailChildren();
        d.owner = container;
        auto find = [container](const char* name) {
            return LSafePointer<StandardComponent>(container->FindChild(name, nullptr));
        };
        d.icon = find("Icon");
        d.label = find("Label");
        d.status = find("ShipStatusLabel");
        d.name = find("ObjectName");
        d.className = find("ObjectClassName");
        d.subClass = find("ObjectSubClass");
        d.gamertag = find("ObjectGamertag");
        d.distance = find("Distance");
        d.speed = find("Speed");
        for (int32_t i = 0; i < SYSTEM_COUNT; ++i) d.systems[i] = find(kSystemContainers[i]);
        d.cloak = find("Cloak");
        d.cloakLabel = find("CloakButtonLabel");
        d.reticleInfo = find("ReticleInfo");
    }
    return d;
}

// Fills whichever detail fields the container has; the same method serves the enemy panel and the
// reticles. Name and class fields need a craft, distance needs a focus ship, and the system boxes
// are filled when the object is the focus ship itself.
void GameHud::UpdateObjectDetails(GameObject* object, StandardContainer* container) {
    if (!object || !container) return;
    DetailChildren& d = DetailsOf(container);
    const std::string image = HudClassIcon(object);
    if (StandardComponent* icon = d.icon.Get()) {
        hudmsg::SetImage(icon, image.c_str());
        icon->SetHidden(image.empty());
    }
    std::string tooltip;
    WriteObjectTooltip(object, tooltip);
    SetTextShown(d.label.Get(), tooltip);
    auto* craft = dynamic_cast<Craft*>(object);
    if (StandardComponent* status = d.status.Get()) {
        auto* process = craft ? dynamic_cast<CraftProcess*>(craft->m_aiProcess) : nullptr;
        if (process) {
            std::string text;
            process->GetStatusText(text);
            hudmsg::SetText(status, text.c_str());
        }
        // An object without a craft process has no status text to give, so the label is hidden
        // rather than left with the last object's text.
        status->SetHidden(process == nullptr);
    }
    if (craft) {
        // The name may be null, from which a std::string must not be built; the empty text hides
        // the field.
        SetTextShown(d.name.Get(), craft->GetName() ? craft->GetName() : "");
        SetTextShown(d.className.Get(), craft->GetClass().m_label);
        const char* sub = craft->GetCraftClass().GetLocalizedShowClass();
        SetTextShown(d.subClass.Get(), sub ? sub : "");
        if (StandardComponent* tag = d.gamertag.Get(); tag && !IsHudCampaignGame()) {
            const int32_t team = craft->GetTeam();
            std::string name;
            Transport* transport = Transport::GetWorldTransport();
            GameSetup* setup = transport ? transport->GetGameSetup() : nullptr;
            // Slots 0..7 stand for teams 1..8; the name is a player's: text.
            if (setup && team >= 1 && team <= 8) name = setup->GetSlotPlayerName(team - 1).c_str();
            hudmsg::SetText(tag, name.c_str());
            // A slot nobody plays in may be named "empty" in some spelling of case, and is treated
            // like a missing name.
            tag->SetHidden(name.empty() || strcasecmp(name.c_str(), "empty") == 0);
        }
    }
    Craft* focus = GetFocusCraft(false);
    if (StandardComponent* distance = d.distance.Get(); distance && focus) {
        int32_t metres = int32_t(SurfaceDistance(*focus, *object));
        // The distance between the surfaces is not shown below the focus ship's own radius: with
        // radius 40, a distance of 12.7 is cut to 12 and then shown as 40.
        metres = std::max(metres, int32_t(focus->GetRadius()));
        char text[48];
        if (cfg_debugShowID)
            std::snprintf(text, sizeof text, "%d %d", metres, int(object->GetHandle()));
        else
            std::snprintf(text, sizeof text, "%d", metres);
        hudmsg::SetText(distance, text);
    }
    if (StandardComponent* speed = d.speed.Get()) {
        const int32_t v = int32_t(object->GetSpeed());
        char text[24];
        std::snprintf(text, sizeof text, "%d", v);
        hudmsg::SetText(speed, text);
        // The speed is cut to a whole number first, so an object moving slower than 1 shows no
        // speed.
        speed->SetHidden(v <= 0);
    }
    if (object == focus && craft) {
        for (int32_t i = 0; i < SYSTEM_COUNT; ++i) {
            StandardContainer* box = AsContainer(d.systems[i].Get());
            const ShipSystem* system = craft->GetSystem(i);
            // Skips a system the layout has no box for or the craft does not have.
            if (!box || !system) continue;
            UpdateSystemStatistic(box, craft->IsDedicatedRepairOn(i), system->GetHealthFraction(),
                                  system->IsDisabled());
        }
        const bool cloak = HasCloakingDevice(*craft);
        ShowIf(d.cloak.Get(), cloak);
        ShowIf(d.cloakLabel.Get(), cloak);
    }
}

// Sets one system's health gauge and the look of its repair button. The gauge is looked up through
// Statistic and ValueContainer, and a missing step simply leaves it out without stopping the
// button's part.
void GameHud::UpdateSystemStatistic(StandardContainer* container, bool repairing, float fraction,
                                    bool disabled) {
    if (!container) return;
    auto* statistic = AsContainer(container->FindChild("Statistic", nullptr));
    auto* holder = statistic ? AsContainer(statistic->FindChild("ValueContainer", nullptr)) : nullptr;
    if (StandardComponent* value = holder ? holder->FindChild("Value", nullptr) : nullptr) {
        UIAnimationPlayer& player = value->GetAnimationPlayer();
        // Health moves over the first half of the animation: a fraction of 0.8 selects 0.4, full
        // health 0.5. A disabled system is shown by a fixed time instead, whatever its health.
        if (disabled)
            player.SetFrameTime(2.0f, false);
        else
            player.SetFramePercent(fraction * 0.5f, false);
    }
    StandardComponent* button = nullptr;
    // The button may sit beside the box rather than in it, so the search climbs through the
    // parents and stops at the first container that has one.
    for (StandardContainer* c = container; c && !button; c = c->GetParent())
        button = c->FindChild("RepairButton", nullptr);
    if (!button) return;
    // The event sets selection and highlight together. Since it is sent on each call, a button the
    // pad rests on must get the highlighted variant or it would lose its highlight.
    const bool padHighlight = GetUIFrameworkState().highlightOwner.Get() == button;
    if (padHighlight)
        button->FireEvent(repairing ? "SelHigh" : "High", nullptr);
    else
        button->FireEvent(repairing ? "Sel" : "Normal", nullptr);
}

void GameHud::UpdateReticleInfo(StandardContainer* container, GameObject* object) {
    if (!container || !object) return;
    DetailChildren& d = DetailsOf(container);
    auto* info = AsContainer(d.reticleInfo.Get());
    if (!info) return;
    if (dynamic_cast<TerrainObject*>(object)) {
        // Terrain gets no reticle, so the whole container is hidden and not just its info.
        container->SetHidden(true);
        return;
    }
    const bool craft = object->IsCraft() && !object->IsPlanet();
    // Planets and things that are not craft have no status icon; their remaining details are still
    // filled in below.
    info->SetHidden(!craft);
    if (craft) UpdateStatusIcon(object, info, false, false, "Norm", false);
    UpdateObjectDetails(object, container);
}

// Matches the slots to m_enemyTargets, hides those with no live object, and lays the list out
// again. The slot of the focus ship's target is highlighted.
void GameHud::UpdateEnemyList() {
    if (g_bSkipEnnemyShipData) return;
    StandardContainer* list = CachedContainer("EnemyList");
    if (!list) return;
    const int32_t slots = EnemyListLength();
    // Slots are made while the list is empty, so their number is fixed by the setting at that
    // moment.
    if (list->GetChildCount() == 0) {
        const LXMLElement* look = list->FindTemplate("EnemyIcon");
        for (int32_t i = 0; i < slots && look; ++i) list->CreateChildFromXml(look, -1);
    }
    GameObject* target = GetFocusCraftTarget(GetFocusCraft(false));
    LSafePointer<StandardComponent> self(this);
    for (int i = 0; i < list->GetChildCount(); ++i) {
        auto* slot = AsContainer(list->GetChild(i));
        if (!slot) continue;
        GameObject* object = nullptr;
        // While m_updateEnemyList is off, a slot keeps the object its own name points to instead
        // of following the list's new order. The place must still lie within the present number of
        // targets, or the slot is hidden.
        if (size_t(i) < m_enemyTargets.size())
            object = LiveShown(m_updateEnemyList ? m_enemyTargets[size_t(i)] : HandleOfName(slot));
        StandardComponent* highlight = slot->FindChild("Highlight", nullptr);
        if (!object) {
            slot->SetHidden(true);
            ShowIf(highlight, false);
            continue;
        }
        slot->SetHidden(false);
        const char* state = object == target ? "Sel" : "Norm";
        if (i < kEnemySlotsWithIcons) {
            SlotChildren& c = m_enemySlots[i];
            // The children are kept per slot and looked up again when another component has taken
            // that place, as after a rebuilt list.
            if (c.slot.Get() != slot) {
                c.slot = slot;
                c.icon = slot->FindChild("Icon", nullptr);
                c.damage = slot->FindChild("DamageIcon", nullptr);
                c.shields = slot->FindChild("Shields", nullptr);
                c.shieldsBack = slot->FindChild("ShieldsBackground", nullptr);
            }
            UpdateShipIcon(object, slot, c.icon.Get(), c.damage.Get(), c.shields.Get(), c.shieldsBack.Get(),
                           state, object->IsDying());
            // The icon update may have destroyed the HUD, and with it the list and the highlight
            // used next.
            if (!self) return;
        }
        ShowIf(highlight, object == target);
    }
    // Comes last, when it is settled which slots are shown and which are hidden.
    list->LayoutChildrenVertical(0.0f);
}

// Works from the target outwards: details and reticle first, then how well the pilot's beams and
// torpedoes bear, then the lock-on, which needs the best beam, and last the gauges that show these
// results. Without a live hostile target the values stay at zero, so the gauges fall back rather
// than keep old readings.
void GameHud::UpdateEnemyDetails(float dt) {
    Craft* pilot = GetFocusCraft(true);
    if (!pilot) return;
    Craft* focus = GetFocusCraft(false);
    GameObject* target = GetFocusCraftTarget(focus);
    // True also without a target, so hostile alone does not prove there is one. The uses below
    // test target as well, and live joins the two.
    bool hostile = !target || (!target->IsPlanet() && target->IsHostileTo(*pilot));
    if (target && target->IsPlanet()) hostile = false;
    WeaponSystem* weapons = pilot->GetWeaponSystem();
    if (!weapons) return;
    LSafePointer<StandardComponent> self(this);

    if (StandardContainer* details = CachedContainer("EnemyDetails")) {
        details->SetHidden(target == nullptr);
        if (target) {
            UpdateObjectDetails(target, details);
            UpdateStatusIcon(target, details, false, true, "Norm", false);
        }
    }
    auto* tracker = dynamic_cast<ObjectTracker*>(CachedChild("EnemyTarget"));
    if (!tracker) return;
    tracker->SetTrackedObjectFrom(target && hostile ? target : nullptr);
    DetailChildren& d = DetailsOf(tracker);
    if (StandardComponent* info = d.reticleInfo.Get()) {
        // Once the weapons are locked on the target, the info by the reticle gives way.
        if (target && weapons->IsFunctional() && weapons->IsLockedOn(target)) {
            info->SetHidden(true);
        } else if (target && hostile) {
            UpdateReticleInfo(tracker, target);
            if (!self) return;
            // The highlight's own reticle shows it already.
            if (target == GetTargetHighlightObject()) info->SetHidden(true);
        } else {
            info->SetHidden(true);
        }
    }

    float bestBeam = 0.0f, bestTorpedo = 0.0f;
    int32_t beamsBearing = 0, torpedoesBearing = 0;
    Weapon* bestBeamWeapon = nullptr;
    int32_t group = 0;
    bool aiming = false;
    int32_t marks[SYSTEM_COUNT] = {};
    const bool live = target && hostile;
    bool cloaking = pilot->IsCloaking();
    if (live) {
        // The player's name takes the team's colour.
        if (StandardContainer* details = CachedContainer("EnemyDetails"); details && !IsHudCampaignGame()) {
            const Team* team = target->GetTeam() > 0 ? GetTeam(target->GetTeam()) : nullptr;
            if (StandardComponent* tag = DetailsOf(details).gamertag.Get())
                hudmsg::SetColorFromIndex(tag, team ? team->colorIndex : 0);
        }
        group = weapons->ChooseReadyWeapon(target);
        int32_t torpedoSeen = 0;
        for (Weapon* w : weapons->GetWeapons()) {
            if (w->IsBeam()) {
                if (!w->CanFireAtObject(target)) continue;
                ++beamsBearing;
                const float r = w->GetHitChance(target);
                // The first beam that can fire is taken even at a hit chance of 0, so
                // bestBeamWeapon is set whenever beamsBearing is above 0. After that a strictly
                // better chance is needed, and ties keep the earlier beam.
                if (!bestBeamWeapon || r > bestBeam) {
                    bestBeam = r;
                    bestBeamWeapon = w;
                }
            } else if (w->IsLauncher()) {
                ++torpedoSeen;
                // The chosen group picks the launcher by its place among the launchers: group 1
                // the first, group 2 the second. So at most one launcher counts as bearing, and
                // none does for another group.
                if ((torpedoSeen == 1 && group == 1) || (torpedoSeen == 2 && group == 2)) {
                    ++torpedoesBearing;
                    bestTorpedo = std::max(bestTorpedo, w->GetHitChance(target));
                }
            }
        }
        const bool beamReady = bestBeam > cfg_vorlanceLockedOnPercentage;
        if (Captain* captain = pilot->GetCaptain()) {
            captain->UpdateVorlanceReady(beamsBearing, beamReady);
            captain->UpdateVexonReady(torpedoesBearing, bestTorpedo > cfg_vexonLockedOnPercentage);
        }
        // The lock-on.
        const bool direct = FlownDirectly(pilot);
        // For a ship flown directly, a cloaking focus craft counts as well as a cloaking pilot.
        // This also affects the readiness events at the end.
        if (direct) cloaking = cloaking || (focus && focus->IsCloaking());
        if (direct && !focus) return;
        auto* targetCraft = dynamic_cast<Craft*>(target);
        // What must hold for a lock: a ready beam, direct flight, no cloak, and a target that is a
        // craft, not a station, whose class can take damage to single systems. When one fails,
        // StepSubsystemLockOn breaks the lock and remembers it.
        const bool conditions = beamReady && bestBeamWeapon && direct && !target->IsStation() && !cloaking &&
                                targetCraft && targetCraft->GetCraftClass().m_receivesRandomSystemDamage;
        auto markFromAim = [&](int32_t out[SYSTEM_COUNT]) {
            // The systems are chosen from the point the best beam fires from; when that can't be
            // had, the pilot's position stands in. The lambda captures locals by reference and so
            // must not outlive this call.
            Vector3 aim;
            if (!bestBeamWeapon || !targetCraft || !bestBeamWeapon->GetFireOrigin(target, aim))
                aim = pilot->GetPosition();
            targetCraft->SelectSubsystemsToTarget(aim, out);
        };
        aiming = StepSubsystemLockOn(m_lockOn, conditions, IsSubsystemTargetingOn(), dt, target->GetHandle(),
                                     markFromAim, marks);
    }

    if (auto* panel = AsContainer(tracker->FindChild("subsystemUI", nullptr))) {
        int32_t targeted = 5;
        // Read again here because the step above may have changed the request this very frame.
        GetSubsystemTargetRequest(targeted);
        for (const auto& g : kSubsystemGauges) {
            StandardComponent* icon = panel->FindChild(g.icon, nullptr);
            StandardComponent* gauge = panel->FindChild(g.gauge, nullptr);
            if (!icon || !gauge) continue;
            // Testing live first also guards the uses of target below, which may be null
            // otherwise.
            const bool marked = live && marks[g.system] != 0;
            icon->SetHidden(!marked);
            if (!marked) {
                gauge->SetHidden(true);
                continue;
            }
            if (!target->IsSystemWorking(g.system)) {
                icon->FireEvent("Disabled", nullptr);
                // The gauge of a system out of action is hidden, except for the engines, whose
                // gauge is left as it is.
                if (g.system != SYSTEM_ENGINES) gauge->SetHidden(true);
            } else if (g.system == targeted) {
                icon->FireEvent("TargetSystem", nullptr);
                if (const ShipSystem* s = target->GetSystem(g.system)) {
                    gauge->SetHidden(false);
                    hudmsg::SetAnimationPercent(gauge, s->GetHealthFraction(), false);
                }
            } else {
                icon->FireEvent("Normal", nullptr);
                gauge->SetHidden(true);
            }
            if (!self) return;
        }
    }
    const bool weaponsDown = weapons->IsDisabled();
    if (StandardComponent* beams = tracker->FindChild("VorlanceTarget", nullptr)) {
        // While a system is being picked the beam gauge stands full; otherwise it shows the best
        // beam's hit chance.
        hudmsg::SetAnimationPercent(beams, aiming ? 1.0f : bestBeam, true);
        beams->FireEvent(cloaking || weaponsDown ? "NotReady" : "Ready", nullptr);
        if (!self) return;
    }
    if (StandardComponent* torpedoes = tracker->FindChild("VexonTarget", nullptr)) {
        hudmsg::SetAnimationPercent(torpedoes, bestTorpedo, true);
        // Torpedoes need a chosen group as well: a group below 1, as without a live target, reads
        // "NotReady".
        torpedoes->FireEvent(cloaking || weaponsDown || group < 1 ? "NotReady" : "Ready", nullptr);
        if (!self) return;
    }
    // The border tells the player that there is a hostile target but neither a beam nor the chosen
    // launcher bears on it.
    ShowIf(tracker->FindChild("Border", nullptr), live && beamsBearing == 0 && torpedoesBearing == 0);
}
