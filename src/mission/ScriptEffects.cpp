/*
 * Fills a script table with functions that mission scripts call to change crafts, search for
 * objects, drive the objectives panel, fade the screen and play sound. Most entries turn a handle
 * into an object, check the arguments and pass the work on, and a bad handle leaves the game
 * unchanged. Fades, voice-overs and the confirm-key wait can also hold the calling script,
 * recorded in s_holds and counted on the script itself. TickScriptHolds must run with the game
 * time that passed to end the timed holds, while ReleaseConfirmKeyWait ends the untimed ones.
 * BindScriptEffectSlots connects the functions to the table.
 */
#include "mission/ScriptEffects.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "audio/AudioManager.h"
#include "audio/AudioSound3D.h"
#include "audio/CWaveSoundRead.h"
#include "audio/JukeBox.h"
#include "audio/VoiceQueue.h"
#include "core/LConfigValue.h"
#include "core/LLog.h"
#include "hud/MessageDisplay.h"
#include "hud/ObjectivesDisplay.h"
#include "mission/AiMission.h"
#include "mission/ScriptApi.h"
#include "mission/ScriptOrders.h"
#include "mission/ScriptUtils.h"
#include "net/AiPath.h"
#include "net/Transport.h"
#include "services/OdfId.h"
#include "object/ControlInterface.h"
#include "object/Craft.h"
#include "object/EngineSystem.h"
#include "object/GameObject.h"
#include "object/RuleObjects.h"
#include "object/SensorArray.h"
#include "object/ShipSystem.h"
#include "rules/RtsConfig.h"
#include "rules/Team.h"
#include "tactical/CraftProcess.h"
#include "tactical/NeutralTraderManager.h"
#include "tactical/PathPlanner.h"
#include "terrain/Shipyard.h"
#include "terrain/Wormhole.h"
#include "ui/InputControls.h"
#include "ui/OverlayText.h"
#include "weapons/SpecialFlag.h"
#include "ui/ScriptInputCallbacks.h"

// Non-zero makes SlotPlayVoiceOver refuse with -1, but not in a network session, where the setting
// has no effect.
LCONFIG_DEFINE_INT(cfg_SkipVO, 0, false);

namespace {

// One past the highest team: the loop that uses it runs from 1 to 8 and leaves team 0 out.
constexpr int32_t kTeams = 9;

// ---- the holds ----
// A held script goes on when its time in game time has run out (a fade, a
// voice-over) or when the confirm order ran (the wait, no time).
struct Hold {
    // Not owned. Null marks an entry as finished, waiting for the erase loop that follows each
    // release pass.
    script* held = nullptr;
    float remaining = 0.0f;
    // When false, TickScriptHolds passes the entry over and remaining means nothing;
    // ReleaseConfirmKeyWait is what ends it.
    bool timed = true;
};
// Each entry stands for one AddHold on its script, so a script that is held twice has two entries
// and needs both released.
std::vector<Hold> s_holds;

// The voice-overs by their number: the game time each has left. What the
// sound device plays follows them, never the other way round.
struct VoiceOver {
    float remaining = 0.0f;
    int32_t overlayStream = -1;  // the overlay's number, -1 when nothing plays
};
// Being in the map is what "still running" means: entries are erased when their time runs out or
// the script stops them, and SlotIsVoiceOverDone only looks for the key.
std::map<int32_t, VoiceOver> s_voiceOvers;
// Counts up from 1, so a real number cannot be mistaken for the -1 that a refused voice-over
// returns.
int32_t s_nextVoiceOver = 1;

bool ScriptExists(const script* s) { return ScriptStillExists(s); }

// The script's hold count and the list entry are raised together, so Release can undo exactly one.
// A pointer that matches no existing script is dropped before it is dereferenced, and nothing is
// recorded.
void Hold_(PalPtr value, float seconds, bool timed) {
    script* s = static_cast<script*>(value);
    if (!ScriptExists(s)) return;
    s->AddHold();
    s_holds.push_back(Hold{s, seconds, timed});
}

// The script may have gone since the hold began, so it is looked up again before it is touched,
// and the count test keeps ReleaseHold from running at zero. The entry is only nulled here,
// because callers are still looping over s_holds.
void Release(Hold& h) {
    if (ScriptExists(h.held) && h.held->GetHoldCount() > 0) h.held->ReleaseHold();
    h.held = nullptr;
}

// ---- ducking ----
void Duck() {
    if (AudioManager* m = GetAudioManager()) {
        m->m_fadeState = 2;
        m->m_fadeTarget = 0.5f;
    }
}
// Counterpart of Duck: sets the target back from 0.5 to 1.0. It runs when a voice-over runs out or
// is stopped.
void Rise() {
    if (AudioManager* m = GetAudioManager()) {
        m->m_fadeState = 1;
        m->m_fadeTarget = 1.0f;
    }
}

// The length of a listed wave file in seconds from its header; 0 when
// unreadable.
float WaveSeconds(const char* fileName) {
    const char* folder = ItemCacheGetFolder(fileName);
    if (!folder) return 0.0f;
    const std::string path = std::string(folder) + "\\" + fileName;
    CWaveSoundRead_Win32 reader;
    // A negative result is a failure. The length is then 0, so a script held for it goes on at the
    // next tick.
    if (reader.Open(path.c_str()) < 0) {
        LWARN("PlayVoiceOver(): %s has no wave header: it holds nothing\n", fileName);
        return 0.0f;
    }
    const WaveFormatEx* format = reader.GetFormat();
    const uint32_t bytes = reader.GetSize();
    reader.Close();
    // Without a format or with a zero byte rate there is no length to work out, and the division
    // below would be by zero.
    if (!format || format->avgBytesPerSec == 0) return 0.0f;
    // Data bytes over bytes per second: 88200 bytes at 44100 per second give 2.0 seconds. The
    // division is in double because a float cannot hold every 32-bit size exactly.
    return float(double(bytes) / double(format->avgBytesPerSec));
}

// Without a world transport the answer is false, the same as for a single-player mission or
// instant action.
bool InNetworkSession() {
    const Transport* t = Transport::GetWorldTransport();
    return t && !(t->IsSinglePlayerMission() || t->IsInstantAction());
}

// ---- switches ----

void SlotSetPathConnectivityCheck(int32_t on) { g_pathConnectivityCheck = (on & 0xff) != 0; }
// Only the low byte of the switch counts: 1 is on, but 0x100 reads as off. Many setters below do
// the same, while the music ones test the whole integer.
void SlotSetWeaponsFireEnabled(int32_t on) { g_weaponsFireEnabled = (on & 0xff) != 0; }

// The cast is unchecked and relies on this system slot holding an EngineSystem. The result can be
// null, so callers test it before use.
EngineSystem* Engines(Craft& c) { return static_cast<EngineSystem*>(c.GetSystem(SYSTEM_ENGINES)); }

// 0 is also the answer for a handle without a live craft or a craft without engines, so a script
// cannot tell these from a setting of zero.
float SlotGetImpulseModifier(uint32_t handle) {
    Craft* c = ScriptLiveCraft(handle);
    EngineSystem* e = c ? Engines(*c) : nullptr;
    return e ? e->GetSpeedSetting() : 0.0f;
}
// NaN and infinity are dropped here, so the craft keeps the speed it had.
void SlotSetImpulseSpeed(uint32_t handle, float speed) {
    Craft* c = ScriptLiveCraft(handle);
    if (c && std::isfinite(speed)) c->SetImpulseSpeed(speed);
}
// Does nothing, but gives its table entry a function that can be called.
void SlotReserved244(uint32_t) {}
void SlotSetMaxSpeedOverride(uint32_t handle, float speed) {
    Craft* c = ScriptLiveCraft(handle);
    EngineSystem* e = c ? Engines(*c) : nullptr;
    if (!e || !std::isfinite(speed)) return;
    e->m_maxSpeedOverride = speed;
    // The acceleration follows the speed: an override of 50 sets 100 here. Both fields are written
    // together, so a new speed also replaces the earlier acceleration override.
    e->m_accelerationOverride = 2.0f * speed;
}
void SlotSetAutoLevel(uint32_t handle, int32_t on) {
    Craft* c = ScriptLiveCraft(handle);
    if (c && c->GetControl()) c->GetControl()->SetAutoLevel((on & 0xff) != 0);
}
// Returns the former setting as 0 or 1, which lets a script put it back later.
int32_t SlotSetAllowWarp(int32_t allow) {
    const bool previous = g_missionAllowWarp;
    g_missionAllowWarp = (allow & 0xff) != 0;
    return previous ? 1 : 0;
}
// Has the same effect as SlotSetMaxSpeedOverride, which does its own check for a live craft and
// for engines.
void SlotSetCraftMaxSpeedOverride(uint32_t handle, float speed) {
    if (ScriptLiveCraft(handle)) SlotSetMaxSpeedOverride(handle, speed);
}
PalPtr SlotSetTargetableByTeam(uint32_t handle, int32_t team, int32_t targetable) {
    Craft* c = ScriptLiveCraft(handle);
    if (!c) return nullptr;
    // Only the 32 bits of the mask name teams.
    if (team < 0 || team > 31) return static_cast<GameObject*>(c);
    // The mask is inverted: a set bit means that team ignores the craft. For team 3 the bit is 8,
    // cleared when targetable and set when not, and the bits of other teams stay as they are.
    if (targetable & 0xff)
        c->ignoredAsTargetFlags &= ~(1u << team);
    else
        c->ignoredAsTargetFlags |= 1u << team;
    return static_cast<GameObject*>(c);
}
PalPtr SlotSetForceOntoMap(uint32_t handle, int32_t on) {
    GameObject* o = ScriptLiveObject(handle);
    if (o) o->m_force_onto_map = (on & 0xff) != 0 ? 1 : 0;
    return o;
}
// Starts the craft's dying process instead of removing it. Objects that are not crafts and crafts
// already dead are left alone.
void SlotExplodeCraft(uint32_t handle) {
    GameObject* o = ScriptAnyObject(handle);
    if (o && o->IsCraft() && !o->IsDead()) static_cast<Craft*>(o)->StartDying();
}
// Returns null when the handle names no live craft, so the script can see whether the switch was
// applied. The two setters below answer the same way.
PalPtr SlotSetCanRepairSelf(uint32_t handle, int32_t on) {
    Craft* c = ScriptLiveCraft(handle);
    if (c) c->m_canRepairSelf = (on & 0xff) != 0;
    return c ? static_cast<GameObject*>(c) : nullptr;
}
PalPtr SlotSetCannotDie(uint32_t handle, int32_t on) {
    Craft* c = ScriptLiveCraft(handle);
    if (c) c->CannotDie = (on & 0xff) != 0 ? 1 : 0;
    return c ? static_cast<GameObject*>(c) : nullptr;
}
PalPtr SlotSetCanBeDerelictEvenIfCannotDie(uint32_t handle, int32_t on) {
    Craft* c = ScriptLiveCraft(handle);
    if (c) c->m_canBeDerelictEvenIfCannotDie = (on & 0xff) != 0;
    return c ? static_cast<GameObject*>(c) : nullptr;
}

// ---- searches ----

double Distance2(const Vector3& a, const Vector3& b) {
    // The squared distance is enough for comparing and saves the root: points 3 and 4 apart on two
    // axes give 25. Callers with a radius must square it too. Doubles keep large coordinates from
    // losing precision in the products.
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The nearest live game object (crafts only when asked) other than the
// excluded one; a later one at the same distance does not replace it.
template <typename Pass>
uint32_t Nearest(const Vector3& at, const GameObject* excluded, Pass pass) {
    uint32_t best = 0;
    double bestDistance = 0.0;
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) {
        // The test passed in runs last, so it only ever sees objects that are neither excluded,
        // dying nor dead.
        if (o == excluded || o->IsDying() || o->IsDead() || !pass(*o)) continue;
        const double d = Distance2(at, o->GetPosition());
        // Handle 0 doubles as "nothing found yet". It lets the first candidate in whatever its
        // distance, since no distance could be below the starting 0.0.
        if (best == 0 || d < bestDistance) {
            best = o->GetHandle();
            bestDistance = d;
        }
    }
    return best;
}

uint32_t SlotFindNearestStarbase(uint32_t handle, int32_t team) {
    GameObject* o = ScriptLiveObject(handle);
    // Every negative team is folded to -1 before the search, so -7 and -1 ask the same question.
    // The shipyard searches do this too.
    const Starbase* s = o ? Starbase::FindNearest(*o, team < 0 ? -1 : team, 1e30, nullptr) : nullptr;
    return s ? s->GetHandle() : 0;
}
uint32_t SlotFindNearestShipyard(uint32_t handle, int32_t team, int32_t allowDerelict) {
    GameObject* o = ScriptLiveObject(handle);
    const Shipyard* s =
        o ? Shipyard::FindNearest(*o, team < 0 ? -1 : team, (allowDerelict & 0xff) != 0, false, 1e30, nullptr)
          : nullptr;
    return s ? s->GetHandle() : 0;
}
// Differs from SlotFindNearestShipyard in the two flags: the one for derelicts is fixed at false
// and the next one is true instead of false.
uint32_t SlotFindNearestRepairShipyard(uint32_t handle, int32_t team) {
    GameObject* o = ScriptLiveObject(handle);
    const Shipyard* s =
        o ? Shipyard::FindNearest(*o, team < 0 ? -1 : team, false, true, 1e30, nullptr) : nullptr;
    return s ? s->GetHandle() : 0;
}
// A dynamic_cast of null gives null, so a dead handle and an object that is no wormhole both end
// in doing nothing. A wormhole is not linked to itself.
void SlotLinkWormholes(uint32_t handle, uint32_t otherHandle) {
    auto* a = dynamic_cast<Wormhole*>(ScriptLiveObject(handle));
    auto* b = dynamic_cast<Wormhole*>(ScriptLiveObject(otherHandle));
    if (a && b && a != b) a->SetPartner(b);
}

uint32_t SlotFindNearestOtherObject(uint32_t handle) {
    GameObject* o = ScriptLiveObject(handle);
    return o ? Nearest(o->GetPosition(), o, [](const GameObject&) { return true; }) : 0;
}
// A gate by its class, whether or not its wormhole is open.
uint32_t SlotFindNearestFarvaultGate(uint32_t handle) {
    GameObject* o = ScriptLiveObject(handle);
    return o ? Nearest(o->GetPosition(), o,
                       [](const GameObject& x) {
                           const auto* gate = dynamic_cast<const SensorArrayClass*>(&x.GetClass());
                           return gate && gate->m_isFarvaultGate;
                       })
             : 0;
}
uint32_t SlotFindNearestCraftToPathPoint(const char* name, int32_t index) {
    const AiPath* path = name ? AiPath::Find(name) : nullptr;
    // An unknown path and a path without points both give 0; the second test also keeps the clamp
    // below from producing index -1.
    if (!path || path->GetPointCount() <= 0) return 0;
    // Beyond the ends: the nearest end.
    index = index < 0 ? 0 : index >= path->GetPointCount() ? path->GetPointCount() - 1 : index;
    // With four points, index 9 has become 3 and index -2 has become 0, so the subscript is in
    // range.
    const Vector3 at = path->GetPoints()[size_t(index)];
    // The search starts from a bare point, not from an object, so there is nothing to exclude.
    return Nearest(at, nullptr, [](const GameObject& o) { return o.IsCraft(); });
}
uint32_t SlotFindNearestCraft(uint32_t handle) {
    GameObject* o = ScriptLiveObject(handle);
    return o ? Nearest(o->GetPosition(), o, [](const GameObject& x) { return x.IsCraft(); }) : 0;
}
uint32_t SlotFindNearestVisibleHostile(uint32_t handle, float radius) {
    GameObject* o = ScriptLiveObject(handle);
    // Written as a negated comparison so that NaN fails as well. A negative radius must stop here,
    // because its square would be a valid positive limit.
    if (!o || !(radius >= 0.0f)) return 0;
    const int32_t team = o->GetTeam();
    const double limit = double(radius) * radius;
    const Vector3 at = o->GetPosition();
    return Nearest(at, o, [&](const GameObject& x) {
        // Both sides are squared: radius 100 gives a limit of 10000, and a craft at exactly 100
        // still counts.
        if (!x.IsCraft() || Distance2(at, x.GetPosition()) > limit) return false;
        // isVisible holds one bit per team, and the shift is done before the mask. Teams outside 0
        // to 31 have no bit and would make the shift undefined, so their search finds nothing.
        if (team < 0 || team > 31 || !(x.isVisible >> team & 1u)) return false;
        // Hostility is asked from the searching object's side, not the candidate's.
        return o->IsHostileTo(x);
    });
}

// ---- special flags ----

int32_t SlotCreateSpecialFlag(uint32_t handle, const char* name) {
    // The flag number travels through the script as a signed integer and is cast back to unsigned
    // by the other flag functions, which keeps all 32 bits.
    return int32_t(ScriptCreateSpecialFlag(handle, name ? name : ""));
}
int32_t SlotAddFlagHandleRestriction(int32_t flag, int32_t bits, uint32_t handle) {
    return ScriptAddSpecialFlagHandleRestriction(uint32_t(flag), uint32_t(bits), handle) ? 1 : 0;
}
int32_t SlotAddFlagOdfRestriction(int32_t flag, int32_t bits, const char* odfName) {
    // A missing name gives 0 without reaching the call, so no restriction is added.
    return odfName && ScriptAddSpecialFlagOdfRestriction(uint32_t(flag), uint32_t(bits), odfName) ? 1 : 0;
}
int32_t SlotAddFlagRestriction(int32_t flag, int32_t bits) {
    return ScriptAddSpecialFlagRestrictions(uint32_t(flag), uint32_t(bits)) ? 1 : 0;
}
void SlotClearFlagRestrictions(int32_t flag) { ScriptClearSpecialFlagRestrictions(uint32_t(flag)); }
void SlotMoveSpecialFlag(int32_t flag, uint32_t handle) {
    // A flag that lies nowhere stays there.
    if (ScriptSpecialFlagHolder(uint32_t(flag)) != 0) ScriptMoveSpecialFlag(uint32_t(flag), handle);
}
int32_t SlotHasSpecialFlag(uint32_t handle) { return ScriptHoldsSpecialFlag(handle) ? 1 : 0; }

// ---- mission end ----

void SlotMissionFailed(float shutdownTime, int32_t) {
    if (std::isfinite(shutdownTime)) SetMissionFailed(shutdownTime);
}
void SlotMissionSucceeded(float shutdownTime) {
    // Call site: the focus craft's captain speaks voice event 67 (the
    // object model's captain voice).
    if (std::isfinite(shutdownTime)) SetMissionSucceeded(shutdownTime);
}

// ---- input callback, relations ----

void SlotSetInputCallback(PalPtr callback) {
    // The script hands over a plain pointer that is taken as a function address, so the function
    // behind it must match the Callback signature; nothing here can check that.
    GetScriptInputCallbacks().SetCallback(reinterpret_cast<ScriptInputCallbacks::Callback>(callback));
}
void SlotSetTeamRelation(int32_t team, int32_t other, int32_t relation) {
    if (!ScriptTeamOk(team, 275, false) || !ScriptTeamOk(other, 275, false)) return;
    if (relation < 0 || relation > 2) {
        LWARN("SetTeamRelation(): relation %d refused (0 to 2)\n", int(relation));
        return;
    }
    // Only the first team's SetRelation is called, with the other team as its argument.
    if (Team* t = GetTeam(team)) t->SetRelation(other, relation);
}

PalPtr SlotGetControlPointer(const char* name) { return ControlsGetPointer(name ? name : ""); }

// Reaches beyond the trader manager: it also sets directControlEnable for teams 1 to 8.
void SlotSetTradersCanTrade(int32_t on) {
    const bool allowed = (on & 0xff) != 0;
    if (NeutralTraderManager* m = GetNeutralTraderManager()) m->SetCanTrade(allowed);
    for (int32_t team = 1; team < kTeams; ++team)
        if (Team* t = GetTeam(team)) t->directControlEnable = allowed;
    // Switching on ends here and puts no craft under direct control. Switching off goes on to take
    // it away from crafts that have it, after the teams' enable flags are already cleared.
    if (allowed) return;
    for (Craft* c : Craft::GetCraftList())
        if (c->IsUnderDirectControl()) c->SetDirectControl(false);
}
void SlotSetMaraudersCanSteal(int32_t on) {
    if (NeutralTraderManager* m = GetNeutralTraderManager()) m->SetMaraudersCanSteal((on & 0xff) != 0);
}

// ---- objectives and messages ----
// The objectives panel and the message display of the interface; they
// check the file names (bare data-file names only) and the indices against
// their lists, and log the refusals.
void SlotSetObjectivesMode(int32_t mode) { GetObjectivesDisplay().ActivateObjectivesMode(mode); }
void SlotLoadObjectivesText(const char* fileName, int32_t resetDone) {
    LoadTextObjectives(fileName, (resetDone & 0xff) != 0);
}
// The last argument chooses the list, true for primary and false for secondary objectives. The
// visibility setters use it the same way.
void SlotSetPrimaryObjectiveDone(int32_t index, int32_t done) {
    GetObjectivesDisplay().SetObjectiveComplete(index, (done & 0xff) != 0, true);
}
void SlotSetSecondaryObjectiveDone(int32_t index, int32_t done) {
    GetObjectivesDisplay().SetObjectiveComplete(index, (done & 0xff) != 0, false);
}
void SlotLoadObjectives(const char* fileName) { LoadObjectivesXml(fileName); }
void SlotShowObjectiveDescription(int32_t index) { GetObjectivesDisplay().ShowDescription(index); }
int32_t SlotSetPrimaryObjectiveVisible(int32_t index, int32_t visible) {
    return GetObjectivesDisplay().SetObjectiveVisible(index, (visible & 0xff) != 0, true) ? 1 : 0;
}
int32_t SlotSetSecondaryObjectiveVisible(int32_t index, int32_t visible) {
    return GetObjectivesDisplay().SetObjectiveVisible(index, (visible & 0xff) != 0, false) ? 1 : 0;
}
// Only a structured file has hints: 0 without one, 2 past the list.
int32_t SlotSetHintState(int32_t index, int32_t state) {
    ObjectivesDisplay& panel = GetObjectivesDisplay();
    if (panel.GetFileFormat() == 0) return 0;
    // The negative test comes first because the cast to size_t would turn -1 into a huge number.
    if (index < 0 || size_t(index) >= panel.GetHints().size()) {
        LWARN("Requested Hint out of bounds\n");
        return 2;
    }
    return panel.SetHintVisible(index, (state & 0xff) != 0) ? 1 : 0;
}
void SlotShowMessageFile(const char* fileName) { GetMessageDisplay().ShowMessageFile(fileName); }

// ---- screen fade ----
// The script goes on at start + delay + duration of game time; the
// interface's fade draws the cover frame by frame and releases nothing.
void Fade(PalPtr holder, float duration, float delay, int32_t white, PalPtr holdScript, bool out) {
    // A bad number drops the whole request, hold included, so the script runs on without a fade.
    if (!std::isfinite(duration) || !std::isfinite(delay)) return;
    if (delay < 0.0f) delay = 0.0f;
    ScreenFade& fade = GetScreenFade();
    fade.SetDuration(duration);
    fade.SetDelay(delay);
    fade.SetWhite((white & 0xff) != 0);
    if (out)
        fade.FadeToCover(nullptr);
    else
        fade.FadeToClear(nullptr);
    // holdScript is only tested for null; the script that waits is holder. Delay 2 and duration 3
    // hold it for 5 seconds, while a negative delay or duration counts as 0.
    if (holdScript) Hold_(holder, delay + (duration > 0.0f ? duration : 0.0f), true);
}
void SlotFadeScreenOut(PalPtr s, float duration, float delay, int32_t white, PalPtr hold) {
    Fade(s, duration, delay, white, hold, true);
}
void SlotFadeScreenIn(PalPtr s, float duration, float delay, int32_t white, PalPtr hold) {
    Fade(s, duration, delay, white, hold, false);
}
// Resets the picture only: a script held by a fade stays held until its time in s_holds runs out.
int32_t SlotClearScreenFade() {
    GetScreenFade().Reset();
    return 0;
}

PalPtr SlotSetTintEnabled(uint32_t handle, int32_t) {
    // Call site: the game object's colour-tint switch (object model).
    return ScriptAnyObject(handle);
}
// The world renderer's object culling distance (presentation only).
void SlotSetObjectCullingDistance(float distance) {
    if (std::isfinite(distance)) g_objectCullingDistance = distance;
}
void SlotResetObjectCullingDistance() { g_objectCullingDistance = cfgOBJECT_CULLING_DISTANCE; }
void SlotReserved293() {}
void SlotReserved294() {}

// ---- voice-overs ----

int32_t SlotPlayVoiceOver(PalPtr holder, const char* fileName, PalPtr holdScript) {
    // Each refusal returns -1, which SlotIsVoiceOverDone reports as done, so a script polling that
    // number does not wait.
    if (cfg_SkipVO != 0 && !InNetworkSession()) return -1;
    // After the mission is done only voice-overs that would hold the script are refused; the
    // others still play.
    if (holdScript && IsMissionDone()) return -1;
    if (!fileName || !ScriptBareName(fileName) || !ItemCacheHasFile(fileName)) {
        LWARN("PlayVoiceOver(): \"%s\" is missing\n", fileName ? fileName : "");
        return -1;
    }
    Duck();
    const float seconds = WaveSeconds(fileName);
    // What plays is the device's: without one, or failing, the game time
    // runs all the same.
    const int32_t stream = AudioOverlayPlayStream(fileName, 2, 0x20, nullptr);
    const int32_t number = s_nextVoiceOver++;
    // The entry is made even for a length of 0 or a failed stream; the next tick then removes it
    // in the usual way.
    s_voiceOvers[number] = VoiceOver{seconds, stream};
    // The hold gets the same number of seconds as the voice-over, so both count down in step and
    // end in the same tick.
    if (holdScript) Hold_(holder, seconds, true);
    return number;
}
// Any number not in the map counts as done, whether it ran out, was stopped or was never given.
int32_t SlotIsVoiceOverDone(int32_t number) { return s_voiceOvers.count(number) ? 0 : 1; }
// Ends the voice-over but not a hold that began with it: the script still waits out the full
// length. An unknown number changes nothing, not even the fade target.
void SlotStopVoiceOver(int32_t number) {
    auto it = s_voiceOvers.find(number);
    if (it == s_voiceOvers.end()) return;
    if (it->second.overlayStream >= 0) AudioOverlayStopStream(it->second.overlayStream);
    s_voiceOvers.erase(it);
    Rise();
}

// ---- music and sounds ----

int32_t SlotPlayMusic(const char* fileName) { return GetJukeBox().Play(fileName, nullptr) ? 1 : 0; }
int32_t SlotNextMusic() { return GetJukeBox().Advance() ? 1 : 0; }
void SlotFadeOutMusic() { GetJukeBox().FadeOut(); }
// A null name or a volume that is not finite adds no track.
void SlotAddMusicTrack(const char* fileName, int32_t mood, int32_t parameter, float volume, int32_t looping) {
    if (fileName && std::isfinite(volume))
        GetJukeBox().AddTrack(fileName, mood, parameter, volume, looping != 0);
}
int32_t SlotDisableDynamicMusic() {
    GetJukeBox().SetDynamicMusic(false);
    return 0;
}
int32_t SlotEnableDynamicMusic() {
    GetJukeBox().SetDynamicMusic(true);
    return 0;
}
int32_t SlotPlayMusicOnce(const char* fileName) { return GetJukeBox().PlayOnce(fileName) ? 1 : 0; }
void SlotSetUseOwnMusicLists(int32_t on) { GetJukeBox().SetUseOwnLists(on != 0); }

// A sound source that stands at a point.
class PositionalAudioEntity : public AudioEntity {
public:
    explicit PositionalAudioEntity(const Vector3& at) : m_position(at) {}
    // The entity stands for no game object that could vanish, so it reports itself valid for as
    // long as it lives.
    bool IsValid() override { return true; }
    bool IsAudible() override { return true; }
    void GetPositionAndVelocity(Vector3& position, Vector3& velocity, float elapsed) override {
        // The velocity starts at zero and nothing changes it, so the point stays where it was put
        // whatever the elapsed time.
        m_position = m_position + m_velocity * elapsed;
        position = m_position;
        velocity = m_velocity;
    }

private:
    Vector3 m_position;
    Vector3 m_velocity = Vector3(0.0f, 0.0f, 0.0f);
};

int32_t SlotPlaySoundAtPoint(float x, float y, float z, const char* soundName) {
    // Checked before the entity is allocated, so a refused call creates nothing.
    if (!soundName || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return 0;
    // The sound owns its entity from here on.
    return AudioPlaySound3DOnAudioEntity(soundName, new PositionalAudioEntity(Vector3(x, y, z)), 0, nullptr)
               ? 1
               : 0;
}

// ---- the confirm-key wait ----

void SlotWaitForEnterKey(PalPtr holder) {
    // Tested here as well as in Hold_, because otherwise g_waitForEnterKey would be raised with no
    // script waiting for it.
    if (!ScriptExists(static_cast<script*>(holder))) return;
    Hold_(holder, 0.0f, false);
    g_waitForEnterKey = true;
}

}  // namespace

// Compares addresses across every character's scripts and never dereferences s, so it can be asked
// about a script that has been destroyed.
bool ScriptStillExists(const script* s) {
    if (!s) return false;
    for (int32_t i = 0; i < GetCharacterCount(); ++i)
        if (const character* c = GetCharacter(i))
            for (int32_t k = 0; k < c->GetScriptCount(); ++k)
                if (c->GetScript(k) == s) return true;
    return false;
}

// Also true while a voice-over runs that holds no script, since its remaining time is state too.
bool ScriptHoldsAScript() { return !s_holds.empty() || !s_voiceOvers.empty() || g_waitForEnterKey; }

// Counts down by dt and ends what reaches 0. With 0.5 seconds left and ticks of 0.2, the values
// are 0.3, 0.1 and then below 0, so the end comes in the third tick and is up to one tick late.
void TickScriptHolds(float dt) {
    for (auto it = s_voiceOvers.begin(); it != s_voiceOvers.end();) {
        it->second.remaining -= dt;
        if (it->second.remaining > 0.0f) {
            ++it;
            continue;
        }
        // erase returns the next entry, which is why the loop header does not advance the
        // iterator.
        it = s_voiceOvers.erase(it);
        Rise();
    }
    // Release only nulls entries during this pass; erasing here would invalidate the loop's
    // iterators.
    for (Hold& h : s_holds)
        if (h.timed) {
            h.remaining -= dt;
            if (h.remaining <= 0.0f) Release(h);
        }
    // After an erase the next entry has moved into position i, so i advances only when an entry is
    // kept. The remaining holds keep their order.
    for (size_t i = 0; i < s_holds.size();)
        if (!s_holds[i].held)
            s_holds.erase(s_holds.begin() + long(i));
        else
            ++i;
}

// Forgets the records and nothing more: hold counts on scripts, playing streams, the fade target
// and g_waitForEnterKey are not touched. Numbering restarts at 1, so a voice-over number kept from
// before may later name a different one.
void DropScriptHolds() {
    s_holds.clear();
    s_voiceOvers.clear();
    s_nextVoiceOver = 1;
}

// One confirm releases every untimed hold at once. Timed holds stay, so a script that also waits
// for a fade goes on only when that has ended too. Without a pending wait the call does nothing.
void ReleaseConfirmKeyWait() {
    if (!g_waitForEnterKey) return;
    g_waitForEnterKey = false;
    for (Hold& h : s_holds)
        if (!h.timed) Release(h);
    for (size_t i = 0; i < s_holds.size();)
        if (!s_holds[i].held)
            s_holds.erase(s_holds.begin() + long(i));
        else
            ++i;
}

// Restores only these three globals; g_missionAllowWarp, which a script can change as well, is not
// among them.
void ResetScriptEffectSwitches() {
    g_weaponsFireEnabled = true;
    g_pathConnectivityCheck = true;
    // Not saved: an earlier mission's distance does not reach the next game.
    g_objectCullingDistance = cfgOBJECT_CULLING_DISTANCE;
}

// Assigns plain function pointers, so each function's signature must match its entry in the table.
// Only the entries named here are written.
void BindScriptEffectSlots(PalScriptTable& t) {
    t.SetPathConnectivityCheck = &SlotSetPathConnectivityCheck;
    t.SetWeaponsFireEnabled = &SlotSetWeaponsFireEnabled;
    t.GetImpulseModifier = &SlotGetImpulseModifier;
    t.SetImpulseSpeed = &SlotSetImpulseSpeed;
    t.Reserved244 = &SlotReserved244;
    t.SetMaxSpeedOverride = &SlotSetMaxSpeedOverride;
    t.SetAutoLevel = &SlotSetAutoLevel;
    t.SetAllowWarp = &SlotSetAllowWarp;
    t.SetCraftMaxSpeedOverride = &SlotSetCraftMaxSpeedOverride;
    t.SetTargetableByTeam = &SlotSetTargetableByTeam;
    t.SetForceOntoMap = &SlotSetForceOntoMap;
    t.ExplodeCraft = &SlotExplodeCraft;
    t.SetCanRepairSelf = &SlotSetCanRepairSelf;
    t.SetCannotDie = &SlotSetCannotDie;
    t.SetCanBeDerelictEvenIfCannotDie = &SlotSetCanBeDerelictEvenIfCannotDie;
    t.FindNearestStarbase = &SlotFindNearestStarbase;
    t.FindNearestShipyard = &SlotFindNearestShipyard;
    t.FindNearestRepairShipyard = &SlotFindNearestRepairShipyard;
    t.LinkWormholes = &SlotLinkWormholes;
    t.FindNearestOtherObject = &SlotFindNearestOtherObject;
    t.FindNearestFarvaultGate = &SlotFindNearestFarvaultGate;
    t.FindNearestCraftToPathPoint = &SlotFindNearestCraftToPathPoint;
    t.FindNearestCraft = &SlotFindNearestCraft;
    t.FindNearestVisibleHostile = &SlotFindNearestVisibleHostile;
    t.CreateSpecialFlag = &SlotCreateSpecialFlag;
    t.AddFlagHandleRestriction = &SlotAddFlagHandleRestriction;
    t.AddFlagOdfRestriction = &SlotAddFlagOdfRestriction;
    t.AddFlagRestriction = &SlotAddFlagRestriction;
    t.ClearFlagRestrictions = &SlotClearFlagRestrictions;
    t.MoveSpecialFlag = &SlotMoveSpecialFlag;
    t.HasSpecialFlag = &SlotHasSpecialFlag;
    t.MissionFailed = &SlotMissionFailed;
    t.MissionSucceeded = &SlotMissionSucceeded;
    t.SetInputCallback = &SlotSetInputCallback;
    t.SetTeamRelation = &SlotSetTeamRelation;
    t.GetControlPointer = &SlotGetControlPointer;
    t.SetTradersCanTrade = &SlotSetTradersCanTrade;
    t.SetMaraudersCanSteal = &SlotSetMaraudersCanSteal;
    t.SetObjectivesMode = &SlotSetObjectivesMode;
    t.LoadObjectivesText = &SlotLoadObjectivesText;
    t.SetPrimaryObjectiveDone = &SlotSetPrimaryObjectiveDone;
    t.LoadObjectives = &SlotLoadObjectives;
    t.ShowObjectiveDescription = &SlotShowObjectiveDescription;
    // Shares its function with SetPrimaryObjectiveDone, so a change there affects both entries.
    t.SetPrimaryObjectiveDoneAlt = &SlotSetPrimaryObjectiveDone;
    t.SetPrimaryObjectiveVisible = &SlotSetPrimaryObjectiveVisible;
    t.SetSecondaryObjectiveDone = &SlotSetSecondaryObjectiveDone;
    t.SetSecondaryObjectiveVisible = &SlotSetSecondaryObjectiveVisible;
    t.SetHintState = &SlotSetHintState;
    t.ShowMessageFile = &SlotShowMessageFile;
    t.FadeScreenOut = &SlotFadeScreenOut;
    t.FadeScreenIn = &SlotFadeScreenIn;
    t.ClearScreenFade = &SlotClearScreenFade;
    t.SetTintEnabled = &SlotSetTintEnabled;
    t.Reserved293 = &SlotReserved293;
    t.Reserved294 = &SlotReserved294;
    t.SetObjectCullingDistance = &SlotSetObjectCullingDistance;
    t.ResetObjectCullingDistance = &SlotResetObjectCullingDistance;
    t.PlayVoiceOver = &SlotPlayVoiceOver;
    t.PlayMusic = &SlotPlayMusic;
    t.NextMusic = &SlotNextMusic;
    t.FadeOutMusic = &SlotFadeOutMusic;
    t.AddMusicTrack = &SlotAddMusicTrack;
    t.DisableDynamicMusic = &SlotDisableDynamicMusic;
    t.EnableDynamicMusic = &SlotEnableDynamicMusic;
    t.PlayMusicOnce = &SlotPlayMusicOnce;
    t.SetUseOwnMusicLists = &SlotSetUseOwnMusicLists;
    t.PlaySoundAtPoint = &SlotPlaySoundAtPoint;
    t.WaitForEnterKey = &SlotWaitForEnterKey;
    t.IsVoiceOverDone = &SlotIsVoiceOverDone;
    t.StopVoiceOver = &SlotStopVoiceOver;
}
