/*
 * Runs the HUD's frame: Update advances the base container, rebuilds the enemy list, then updates
 * one panel after another, ending with hit triggers and cheat chords. Router messages and
 * interface events arrive between those steps and mostly leave a flag that a later update acts on.
 * Children are found by name through a cache of safe pointers, which is emptied whenever the
 * layout is read. Each HUD enters itself in one process-wide list, so a ship's change of team
 * reaches it through a free function.
 */
#include "hud/GameHud.h"

#include <algorithm>

#include "command/SubSystemTargetingMode.h"

#include "command/InterfaceState.h"
#include "command/ObjectTracker.h"
#include "core/LConfigValue.h"
#include "hud/ChatDisplay.h"
#include "net/AiCmdInfo.h"
#include "net/Transport.h"
#include "net/TransportLocal.h"
#include "object/Craft.h"
#include "object/GameObject.h"
#include "object/Scanner.h"
#include "rules/Team.h"
#include "services/DamageInfo.h"
#include "services/GameClock.h"
#include "services/Localized_Strings.h"
#include "services/MsgRouter.h"
#include "ui/LController.h"
#include "ui/UIEvent.h"

LCONFIG_DEFINE_INT(cfg_cheats, 0, true);
LCONFIG_DEFINE_INT(g_bSkipGameHudSimulate, 0, true);
LCONFIG_DEFINE_INT(g_bSkipEnnemyShipData, 0, true);
LCONFIG_DEFINE_INT(HUD_NUM_ENEMY_TARGETS_TO_DISPLAY, 6, true);
LCONFIG_DEFINE_INT(cfg_debugShowID, 0, true);
LCONFIG_DEFINE_FLOAT(cfg_lockOnTimer, 4.0f, true);
LCONFIG_DEFINE_FLOAT(cfg_subsystemLockLossTimer, 2.0f, true);

namespace {

struct HudIds {
    MessageId resetPlayer{"MODE_GAMEHUD_RESET_PLAYER"};
    MessageId toggleSubsystem{"MODE_TOGGLE_SUBSYTEM_TARGETING"};
    MessageId updateEnemyList{"MODE_UPDATE_ENEMY_LIST"};
    MessageId assignDefaultGroup{"MODE_ASSIGN_DEFAULT_GROUP"};
    MessageId respawned{"SHIP_RESPAWNED"};
};

// Names resolve again after the id table is rebuilt.
const HudIds& Ids() { return CurrentIds<HudIds>(); }

constexpr int32_t kDamageBeam = 1, kDamageTorpedo = 2, kDamageLightning = 3;

// The HUDs that exist (a layout may build more than one).
std::vector<GameHud*>& LiveHuds() {
    // Built on first use. The pointers are not owned: the constructor adds a HUD and the
    // destructor takes it out, so an entry lasts as long as its HUD.
    static std::vector<GameHud*> huds;
    return huds;
}

}  // namespace

// Walks the live list directly, so OnShipTeamChanged must not create or destroy a HUD. It only
// raises a flag for the next update.
void NoteHudShipTeamChanged(EntityHandle handle) {
    for (GameHud* hud : LiveHuds()) hud->OnShipTeamChanged(handle);
}

GameHudHooks& GetGameHudHooks() {
    static GameHudHooks hooks;
    return hooks;
}

void ToggleSubsystemTargeting() {
    // One switch: the targeting modes read the same one.
    const bool on = !IsSubsystemTargetingOn();
    SetSubsystemTargetingOn(on);
    // The localized line is text, never a format.
    if (ChatDisplay* chat = GetChatDisplay())
        chat->AddLine(LocalizedText(on ? "GUI_SUBSYSTEM_TARGETING_ON" : "GUI_SUBSYSTEM_TARGETING_OFF"),
                      Vector3(1.0f, 1.0f, 0.0f));
}

GameHud::GameHud(StandardContainer* parent) : StandardContainer(parent) {
    LiveHuds().push_back(this);
    // Without a router the channel stays null, and OnMessage then passes every message to the base
    // container.
    if (MsgRouter* router = MsgRouter::GetInstance())
        m_respawnChannel = router->AddListener(Ids().respawned, nullptr, this);
}

GameHud::~GameHud() {
    std::vector<GameHud*>& huds = LiveHuds();
    huds.erase(std::remove(huds.begin(), huds.end(), this), huds.end());
    // The router is fetched again instead of being kept from the constructor, since it may have
    // gone before this HUD.
    if (m_respawnChannel)
        if (MsgRouter* router = MsgRouter::GetInstance()) router->RemoveListener(m_respawnChannel, this);
}

StandardComponent* GameHud::CachedChild(const char* name) {
    LSafePointer<StandardComponent>& slot = m_cache[name];
    // An empty slot is searched again on each call, so a child that is missing now is found once
    // the layout has it, at the price of a name search every time until then.
    if (!slot.Get()) slot = FindChild(name, nullptr);
    return slot.Get();
}

StandardContainer* GameHud::CachedContainer(const char* name) {
    // A child of that name that is no container gives null, just like a missing one.
    return dynamic_cast<StandardContainer*>(CachedChild(name));
}

void GameHud::ReadProperties(const LXMLElement* element) {
    StandardContainer::ReadProperties(element);
    // Cached children may belong to the layout before this read, so both caches are emptied before
    // BuildScoreboard and the PostLoad trigger can look anything up.
    m_cache.clear();
    m_details.clear();
    BuildScoreboard();
    FireEvent("PostLoad", nullptr);
}

bool GameHud::OnResetPlayer() {
    // Only a request: UpdateFleetIcons removes and rebuilds the icons on its next run, not in the
    // middle of event handling.
    m_resetPlayer = 1;
    return true;
}

bool GameHud::HandleEvent(UIEvent* event) {
    if (event) {
        const HudIds& ids = Ids();
        if (event->GetType() == ids.resetPlayer) return OnResetPlayer();
        if (event->GetType() == ids.toggleSubsystem) {
            ToggleSubsystemTargeting();
            return true;
        }
        if (event->GetType() == ids.updateEnemyList) {
            bool on = true;
            event->GetBool(on, "data");
            m_updateEnemyList = on ? 1 : 0;
            return true;
        }
    }
    return StandardContainer::HandleEvent(event);
}

void GameHud::OnMessage(MsgListenerListElement* node, void* payload) {
    if (!node || node != m_respawnChannel) {
        StandardContainer::OnMessage(node, payload);
        return;
    }
    // The payload is read as the number of the team whose ship respawned; other teams' respawns
    // leave the local groups alone.
    if (!payload || *static_cast<const int32_t*>(payload) != GetLocalPlayerTeam()) return;
    // The icons stay and only the four direction groups are cleared, so the default assignment
    // that follows starts from empty groups.
    ClearFleetIcons(false);
    UIEvent assign(Ids().assignDefaultGroup);
    assign.SetBool(false, "reset");
    HandleEvent(&assign);
}

void GameHud::BuildEnemyTargetList() {
    m_enemyTargets.clear();
    if (!GetFocusCraft(false)) return;
    for (uint32_t handle : GetNearbyHostiles()) {
        GameObject* object = HandleToLiveGameObject(handle);
        if (!object || object->IsDying()) continue;
        // Each high-priority target goes to the very front, so the last one met leads: A, B, C, D
        // with B and D high priority become D, B, A, C.
        if (IsHighPriorityTarget(handle))
            m_enemyTargets.insert(m_enemyTargets.begin(), handle);
        else
            m_enemyTargets.push_back(handle);
    }
    // A negative setting becomes 0 before the cast, which would otherwise turn it into a huge
    // length and leave the list uncut. Cutting after the ordering drops high-priority targets
    // last.
    const size_t length = size_t(std::max(0, HUD_NUM_ENEMY_TARGETS_TO_DISPLAY));
    if (m_enemyTargets.size() > length) m_enemyTargets.resize(length);
}

void GameHud::FireHitEffects() {
    const Craft* focus = GetFocusCraft(false);
    if (!focus) return;
    // The reports stay until the next cycle: each cycle's show once.
    const int64_t cycle = int64_t(GameCycleCount());
    if (cycle == m_hitCycle) return;
    // Marked only once a focus craft exists, so a cycle that began without one can still show its
    // hits if focus arrives before it ends.
    m_hitCycle = cycle;
    const int32_t handle = int32_t(focus->GetHandle());
    for (const DamageReport* report : GameObject::GetDamageReports()) {
        if (!report || report->m_value != handle) continue;
        const float hull = report->m_systemDamage[0];
        const float shield = report->m_shieldLoss;
        // For beams and torpedoes hull damage outranks shield loss: hull 5 with shield 10 fires
        // only the "HitBy" trigger, and zero for both fires nothing. Lightning fires whatever the
        // amounts.
        switch (report->m_damage.m_kind) {
            case kDamageBeam:
                if (hull > 0.0f)
                    FireEvent("HitByVorlance", nullptr);
                else if (shield > 0.0f)
                    FireEvent("AbsorbedByVorlance", nullptr);
                break;
            case kDamageTorpedo:
                if (hull > 0.0f)
                    FireEvent("HitByVexon", nullptr);
                else if (shield > 0.0f)
                    FireEvent("AbsorbedByVexon", nullptr);
                break;
            case kDamageLightning:
                FireEvent("HitByLightning", nullptr);
                break;
            default:
                break;
        }
    }
}

void GameHud::ProcessCheatChords() {
    if (!cfg_cheats) return;
    Transport* transport = Transport::GetWorldTransport();
    // The cast also fails for a null transport, so the chords work only in a world run by the
    // local transport.
    if (!dynamic_cast<TransportLocal*>(transport)) return;
    auto held = [](int32_t n) { return ControllerButtonState(n) != 0; };
    auto down = [](int32_t n) { return ControllerButtonPressed(n); };
    auto end = [](bool success) {
        if (GetGameHudHooks().endMission) GetGameHudHooks().endMission(success);
    };
    const bool chord = held(8) && held(9);
    const bool win = held(12) || down(12);
    const bool lose = held(13) || down(13);
    if (chord && (down(8) || down(9))) {
        if (win) end(true);
        if (lose)
            end(false);
        else
            m_strategicIconsOnlyVisible = m_strategicIconsOnlyVisible ? 0 : 1;
    }
    if (chord && win) end(true);
    if (chord && lose) end(false);
}

void GameHud::Update(float dt) {
    // This skips the base update too, so the children stand still along with the HUD's own panels.
    if (g_bSkipGameHudSimulate) return;
    StandardContainer::Update(dt);
    // Kept for ApplyIconLook, which needs the frame's length for its recent-hit test but takes no
    // time argument.
    m_lastDt = dt;
    // Triggers and messages may run handlers that delete this HUD. The safe pointer then reads
    // null, and the checks between the steps return before another member is touched.
    LSafePointer<StandardComponent> self(this);
    BuildEnemyTargetList();
    UpdateEnergyPanel(dt);
    UpdateImpulseIcons(dt);
    UpdateSpecialsTimers(dt);
    if (!self) return;
    UpdateFleetIcons(dt);
    if (!self) return;
    UpdateEnemyList();
    if (!self) return;
    UpdateEnemyDetails(dt);
    if (!self) return;
    // The highlighted object's reticle and its details.
    if (auto* highlight = dynamic_cast<ObjectTracker*>(CachedChild("TargetingHighlight"))) {
        GameObject* object = GetTargetHighlightObject();
        highlight->SetTrackedObjectFrom(object);
        UpdateReticleInfo(highlight, object);
        if (!self) return;
    }
    if (GetStrategicMapViewFlag()) {
        UpdateStrategicComponents(dt);
        if (!self) return;
        UpdateMiniMap(dt);
    } else {
        UpdateRadar(dt);
    }
    if (!self) return;
    UpdateScoreboard(dt);
    FireHitEffects();
    ProcessCheatChords();
}
