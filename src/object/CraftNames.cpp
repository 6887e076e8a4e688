// Craft names drawn from the class's list, custom names, and the
// command-kind queries the interface and the behaviour processes ask.
#include <algorithm>
#include <string>
#include <strings.h>

#include "core/LLog.h"
#include "net/NetOrderTypes.h"
#include "net/Transport.h"
#include "object/Craft.h"
#include "render/Quarn3D_GraphicsEngine.h"
#include "render/Quarn3D_Texture.h"
#include "object/CraftServices.h"
#include "object/GameObjectServices.h"
#include "rules/Race.h"
#include "rules/RtsConfig.h"
#include "services/SRandom.h"
#include "terrain/Wormhole.h"
#include "net/AiCmdInfo.h"
#include "weapons/Weapon.h"
#include "weapons/WeaponClass.h"

namespace {

const CraftServices& CS() { return GetCraftServices(); }

// The service's answer wins when it is set; otherwise the world transport decides, and having no
// transport counts as single player.
bool IsSinglePlayerMission() {
    if (CS().isSinglePlayerMission) return CS().isSinglePlayerMission();
    Transport* t = Transport::GetWorldTransport();
    return !t || t->IsSinglePlayerMission();
}

// Compares just the last four characters, ignoring case, so "a.DDS" passes and "a.jpeg" fails;
// whether the file exists is not tested.
bool IsTextureFileName(const std::string& name) {
    static const char* const kExtensions[] = {".dds", ".mip", ".tga", ".bmp", ".jpg", ".png", ".dib"};
    if (name.size() < 4) return false;
    const char* tail = name.c_str() + name.size() - 4;
    for (const char* e : kExtensions)
        if (strcasecmp(tail, e) == 0) return true;
    return false;
}

}  // namespace

void Craft::UseName(int32_t index, int32_t delta) {
    // Crafts made outside the lockstep never touch the counters lockstep
    // crafts read.
    CraftClass& c = GetCraftClass();
    // An index of -1, which marks a custom name, falls out here, so callers can release the
    // previous name without checking it first.
    if (!m_countsNames || index < 0 || index >= c.NameCount() || !c.HasNameCounters()) return;
    int32_t& uses = c.NameUses(index);
    // The count stops at 0, so an unmatched release cannot make it negative.
    uses = std::max(0, uses + delta);
}

// Picks an index in three steps: the given one if it lies in range, else a random one, then the
// lowest free one if the pick is already in use. The old name is released before the search, so
// the craft's own previous name can count as free. With used set, the search is skipped and a
// shared name is accepted; async keeps the draw off the lockstep generator.
void Craft::assign_craft_name(bool used, int32_t index, bool async) {
    const uint32_t h = m_handle;
    LLOG(LOG_NET_XBOX, LOG_LOG, "assign_craft_name(%08x) index=%d used=%s async=%s\n", h, index,
         used ? "OK" : "NO", async ? "Y" : "N");
    m_customName.clear();
    CraftClass& c = GetCraftClass();
    // A class without names leaves the craft's name, index and logo as they were; only the custom
    // name has been cleared.
    if (c.NameCount() == 0) return;
    int32_t n = c.NameCount();
    const int32_t raceId = m_race ? m_race->raceId : -1;
    // Outside single player these two races draw from the front of the list only: 20 names with a
    // setting of 8 give n = 8. The lower bound of 1 keeps a setting of 0 from leaving nothing to
    // draw from.
    if (!IsSinglePlayerMission() && !IsPlanet() && (raceId == 2 || raceId == 3))
        n = std::max(1, std::min(n, cfg_MPCraftNameSize));
    LLOG(LOG_NET_XBOX, LOG_LOG, "assign_craft_name(%08x) craft_names_size=%d\n", h, n);

    // The previous name's use ends whenever the index changes.
    UseName(m_nameIndex, -1);
    if (index >= 0 && index < n) {
        m_nameIndex = index;
        LLOG(LOG_NET_XBOX, LOG_LOG, "assign_craft_name(%08x) inew m_name_index=%d\n", h, m_nameIndex);
    } else if (async || !g_syncRandom) {
        // Without a free generator the first name is taken.
        m_nameIndex = g_freeRandom ? static_cast<int32_t>(g_freeRandom->Rand(static_cast<uint32_t>(n))) : 0;
        LLOG(LOG_NET_XBOX, LOG_LOG, "assign_craft_name(%08x) asyn m_name_index=%d\n", h, m_nameIndex);
    } else {
        // This draw advances the generator lockstep shares, so every machine must reach it in the
        // same order; local-only crafts have to pass async.
        m_nameIndex = static_cast<int32_t>(g_syncRandom->Rand(static_cast<uint32_t>(n)));
        LLOG(LOG_NET_XBOX, LOG_LOG, "assign_craft_name(%08x) sync m_name_index=%d\n", h, m_nameIndex);
    }
    // With use counts 1, 0, 2 and a draw of 0, the loop settles on index 1. If all n names are in
    // use the draw stands and the name is shared. Hero classes skip the search and keep their
    // pick.
    if (!used && !c.m_isHero && m_countsNames && c.NameUsesAt(m_nameIndex) != 0) {
        for (int32_t i = 0; i < n; ++i) {
            if (c.NameUsesAt(i) != 0) continue;
            m_nameIndex = i;
            LLOG(LOG_NET_XBOX, LOG_LOG, "assign_craft_name(%08x) free m_name_index=%d\n", h, m_nameIndex);
            break;
        }
    }
    m_craftName = c.m_possibleCraftNames[static_cast<size_t>(m_nameIndex)];
    LLOG(LOG_NET_XBOX, LOG_LOG, "assign_craft_name(%08x) assigned_name='%s'\n", h, m_craftName.c_str());
    if (CS().reportName) CS().reportName(*this, m_craftName.c_str());
    UseName(m_nameIndex, +1);

    m_logoFile.clear();
    m_logoTexture = nullptr;
    // Logos pair with names by index, and the logo list may be shorter; names past its end get no
    // logo.
    if (m_nameIndex < static_cast<int32_t>(c.m_logoFileNames.size())) {
        const std::string& logo = c.m_logoFileNames[static_cast<size_t>(m_nameIndex)];
        if (IsTextureFileName(logo)) {
            m_logoFile = logo;
            // Presentation: the texture is the engine's, requested for drawing.
            Quarn3D_GraphicsEngine* engine = Quarn3D_GraphicsEngine::Get();
            // Without a device or database the file name is still kept, but the texture stays
            // null.
            if (engine && engine->m_device && engine->m_globalDatabase) {
                m_logoTexture = Quarn3D_FindOrCreateTexture(engine->m_globalDatabase, logo.c_str(), 0);
                if (m_logoTexture) m_logoTexture->Request(3);
            }
        } else
            LWARN("Could not locate the logo texture file %s.\n", logo.c_str());
    }
}

// Text matching a class name, ignoring case, goes through assign_craft_name so that use counts and
// logo follow; other text becomes a custom name. Null or empty text changes nothing.
void Craft::SetCraftName(const char* text) {
    if (!text || !text[0]) return;
    // Peers' texts are bounded.
    const std::string name(text, std::min(std::strlen(text), kMaxCraftNameText));
    CraftClass& c = GetCraftClass();
    for (int32_t i = 0; i < c.NameCount(); ++i) {
        if (strcasecmp(name.c_str(), c.m_possibleCraftNames[static_cast<size_t>(i)].c_str()) == 0) {
            // Passing used as true keeps a name that another craft already bears from being
            // swapped for a free one.
            assign_craft_name(true, i, !m_countsNames);
            return;
        }
    }
    UseName(m_nameIndex, -1);
    // With -1 stored, the next name change releases no count a second time.
    m_nameIndex = -1;
    if (CS().reportName) CS().reportName(*this, name.c_str());
    m_customName = name;
    m_craftName = name;
    m_logoFile.clear();
}

// Changes nothing on this craft directly: the name goes out as an order, with null sent as empty
// text.
void Craft::SendRename(const char* text) { NetOrderRename(m_handle, text ? text : "").Issue(); }

// --- command-kind queries ---
int32_t Craft::DefaultCommandForPoint(const ModeInfo& request, const Vector3& point, bool ctrlHeld) const {
    // The answer is a command kind, with kCommandRefused added when the kind fits but cannot be
    // carried out here; CMD_NONE means no command at all. A weapon request needs a weapon of that
    // class that can target a location.
    if (request.m_modeType == kRequestWeaponClass) {
        const Weapon* w = FindWeaponOfClass(request.m_weaponClass);
        return w && w->GetClass()->m_targetLocation ? CMD_SPECIAL_ATTACK
                                                    : CMD_SPECIAL_ATTACK | kCommandRefused;
    }
    if (request.m_modeType != kRequestKind) return CMD_NONE;
    // Blocked space of the planner's octree refuses the move; without a
    // planner every point is free.
    // A craft without engines is never refused for where the point lies.
    bool (*isPointFree)(const Vector3&) = GetCraftPlannerServices().isPointFree;
    const int32_t f = HasEngines() && isPointFree && !isPointFree(point) ? kCommandRefused : 0;
    switch (request.m_commandKind) {
        case CMD_DEFAULT: {
            // No engines gives no command, while engines that exist but do not work give a refused
            // one.
            if (!HasEngines()) return CMD_NONE;
            const int32_t kind = ctrlHeld ? CMD_GO_WARP : CMD_GO;
            return EnginesWork() ? kind | f : kind | kCommandRefused;
        }
        case CMD_GO:
            return CMD_GO | f;
        case CMD_GO_WOK:
            // Unlike the other moves, this one ignores blocked space and asks only for engines.
            return HasEngines() ? CMD_GO_WOK : CMD_GO_WOK | kCommandRefused;
        case CMD_ATTACK:
            return CMD_ATTACK | f;
        case CMD_TRANSPORT_ATTACK:
            // This kind, docking and crew transport need an object as target, so a bare point
            // refuses them.
            return CMD_TRANSPORT_ATTACK | kCommandRefused;
        case CMD_DOCK:
            return CMD_DOCK | kCommandRefused;
        case CMD_PATROL:
            return CMD_PATROL | f;
        case CMD_TRANSPORT:
        case CMD_TRANSPORT_SPECIAL:
            return CMD_TRANSPORT | kCommandRefused;
        case CMD_SET_RALLY_POINT:
            return CMD_SET_RALLY_POINT | f;
        default:
            return CMD_NONE;
    }
}

int32_t Craft::DefaultCommandForObject(const ModeInfo& request, GameObject& target, bool ctrlHeld) const {
    if (&target == this) return CMD_NONE;
    const CraftClass& c = GetCraftClass();
    const bool targetIsCraft = target.IsCraft();
    if (request.m_modeType == kRequestWeaponClass) {
        // A target that is not a craft leaves the weapon null, which ends in the refused answer.
        const Weapon* w = targetIsCraft ? FindWeaponOfClass(request.m_weaponClass) : nullptr;
        return w && w->GetClass()->CanTarget(const_cast<Craft*>(this), &target)
                   ? CMD_SPECIAL_ATTACK
                   : CMD_SPECIAL_ATTACK | kCommandRefused;
    }
    if (request.m_modeType != kRequestKind) return CMD_NONE;
    // A wormhole answers WORMHOLE when the craft may use it, and nothing
    // when it may not; so does a gate array through the wormhole it holds
    // open.
    if (request.m_commandKind == CMD_DEFAULT) {
        const Wormhole* hole = AsWormhole(&target);
        if (!hole && target.IsCraft()) hole = static_cast<Craft&>(target).GetGateWormhole();
        if (hole) return hole->CanBeUsedBy(*this, true) ? CMD_WORMHOLE : CMD_NONE;
    }
    const bool planet = target.IsPlanet();
    // Docking: working engines, and a planet or a shipyard of the own team
    // with a repair bay. A freighter docks at what it can mine and at its
    // own team's stations that take cargo.
    constexpr uint32_t kFreighterKind = 0x80, kCargoStationKinds = 0x100000 | 0x400, kShipyardKind = 0x200;
    // Resources on the target are enough whatever its team; the cargo station kinds must belong to
    // the craft's own team.
    const bool freighterDock = (m_kindFlags & kFreighterKind) &&
                               (target.GetResources() ||
                                ((target.m_kindFlags & kCargoStationKinds) && target.GetTeam() == GetTeam()));
    const auto docks = GetCraftServices().shipyardDocks;
    // The IsCraft test must come before the cast in the last term; without the shipyardDocks
    // service no yard accepts docking.
    const bool yardDock = (target.m_kindFlags & kShipyardKind) && target.IsCraft() &&
                          target.GetTeam() == GetTeam() && docks && docks(static_cast<const Craft&>(target));
    const bool mayDock = EnginesCanDock() && (planet || freighterDock || yardDock);
    switch (request.m_commandKind) {
        // The order decides: attack first, then dock, then nothing for a hostile target, then a
        // move to its position. A hostile planet that the class cannot attack can therefore still
        // answer dock.
        case CMD_DEFAULT: {
            const uint32_t bit = GetTeamMask();
            // Call site: the weapon system can attack (ship systems); until
            // then the class's "canAttack".
            const bool armed = c.m_canAttack || !c.m_missileDetonator.empty();
            const bool hostile = IsHostileTo(target);
            // Both flag fields are tested against this craft's team mask, so a target can be
            // barred for one team and open to another.
            if (armed && hostile && !(target.invalidAsTargetFlags & bit) &&
                !(target.ignoredAsTargetFlags & bit) && (!planet || c.m_canAttackPlanets))
                return CMD_ATTACK;
            if (mayDock) return CMD_DOCK;
            if (hostile) return CMD_NONE;
            return DefaultCommandForPoint(request, target.GetPosition(), ctrlHeld);
        }
        case CMD_GO:
            return CMD_NONE;
        case CMD_ATTACK:
            // An explicit attack order does not ask for hostility or weapons; only a planet can be
            // refused, when the class cannot attack planets.
            return planet && !c.m_canAttackPlanets ? CMD_ATTACK | kCommandRefused : CMD_ATTACK;
        case CMD_TRANSPORT_ATTACK:
            // A target without a race passes the race test; one with a race needs
            // canBeCommandeered.
            return targetIsCraft && (c.m_flags & (1u << 21)) && IsHostileTo(target) &&
                           (!target.m_race || target.m_race->canBeCommandeered)
                       ? CMD_TRANSPORT_ATTACK
                       : CMD_TRANSPORT_ATTACK | kCommandRefused;
        case CMD_DOCK:
            return mayDock ? CMD_DOCK : CMD_DOCK | kCommandRefused;
        case CMD_GUARD:
            return CMD_GUARD;
        case CMD_TRANSPORT:
        case CMD_TRANSPORT_SPECIAL:
            // Success returns the kind that was requested, but a refusal reports CMD_TRANSPORT for
            // both transport kinds.
            return targetIsCraft && CanReceiveCrew(static_cast<const Craft&>(target))
                       ? request.m_commandKind
                       : CMD_TRANSPORT | kCommandRefused;
        default:
            return CMD_NONE;
    }
}

// Tells whether a setting command would change nothing. Transport and super repair are plain
// states, so value is ignored for them.
bool Craft::IsCommandSettingCurrent(int32_t kind, int32_t value) const {
    if (kind < CMD_SPECIAL_ATTACK || kind > CMD_GET_SUPER_REPAIR) return false;
    switch (kind) {
        case CMD_TACTICS:
            return value == GetTactics();
        case CMD_ENERGY_TRIANGLE_AUTONOMY:
            return value == GetEnergyAutonomy();
        case CMD_WEAPON_AUTONOMY:
            return value == GetWeaponAutonomy();
        case CMD_TRANSPORT:
            return m_isTransporting;
        case CMD_SET_ATTACK_MODE:
            return value == GetAttackMode();
        case CMD_GET_SUPER_REPAIR:
            return IsGettingSuperRepair();
        default:
            return false;
    }
}

bool Craft::CanAcceptCommand(int32_t kind) const {
    switch (kind) {
        case CMD_GO:
            return HasEngines();
        case CMD_SPECIAL_ATTACK:
            return false;
        case CMD_TRANSPORT:
            // The comparison is strict: a crew of exactly TRANSPORTER_MAX is too small, so someone
            // stays aboard after a full transport.
            return !dorvathState && m_curCrew > static_cast<float>(TRANSPORTER_MAX);
        case CMD_DECOMMISSION:
            return !dorvathState && m_canBeDecommissioned;
        default:
            return true;
    }
}
