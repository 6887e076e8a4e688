/*
 * Turns fixed event numbers into game events and fires them for an object, for a race or locally.
 * The number picks a name, ResolveAdvisorEvent looks that name up and caches the index, and
 * Resolved adds the cut-scene test before the AudioOverlay functions trigger the event. Unit voice
 * events take a shorter way: their caller brings game event indices, so neither names nor cache
 * are used.
 */
#include "object/AdvisorEvents.h"

#include <cstring>

#include "audio/AudioManager.h"
#include "object/GameObject.h"
#include "rules/GameEvent.h"

namespace {

// The position in the array is the event number, so entries must not be reordered. With fewer
// names than kAdvisorEventCount the rest would be null pointers, which AdvisorEventNumber would
// pass to strcmp.
const char* const kNames[kAdvisorEventCount] = {
    "ShipConstructionBegin",
    "ShipConstructionComplete",
    "FacilityConstructionBegin",
    "FacilityConstructionComplete",
    "ResearchBegin",
    "ResearchComplete",
    "ConstructionCancelled",
    "ResearchCancelled",
    "BaseUnderAttack",
    "InsufficientVeridium",
    "InsufficientCrew",
    "InsufficientConOfficers",
    "InsufficientSkarnOfficers",
    "InsufficientSorvOfficers",
    "InsufficientVarrOfficers",
    "InsufficientOstrOfficers",
    "InsufficientVethrinOfficers",
    "InsufficientSpace",
    "CantBuildThere",
    "ShipDecommission",
    "StationDecommission",
    "MoonDepleted",
    "AurexNebulaDepleted",
    "PlanetDepleted",
    "ComputerRedAlert",
    "ComputerYellowAlert",
    "ComputerGreenAlert",
    "InsufficientSpecialEnergy",
    "MetalTransferred",
    "AurexTransferred",
    "BiomatterTransferred",
    "CrewTransferred",
    "VeridiumTransferred",
    "UnitsTransferred",
    "EnemyDetected",
    "EnemyEngaged",
    "InvalidAction",
    "SelfDestructBegun",
    "SelfDestructCancel",
    "UnableToTransport",
    "ComputerAcknowledge",
    "StationRecrewing",
    "CannotRepair",
    "MassFarvaultWarning",
    "TemporalDisplacementWarning",
    "BlackHoleCreatorWarning",
    "SubspaceRippleWarning",
    "GollariArrives",
    "PlanetaryShields",
    "VTuneOn",
    "VTuneOff",
    "InsufficientAurexToBuy",
    "InsufficientVeridiumToBuy",
    "InsufficientMetalToBuy",
    "InsufficientAurex",
    "InsufficientMetal",
    "InsufficientBiomatter",
    "ColonizeStarted",
    "PlanetColonized",
    "ColonyLost",
    "PlanetConquered",
    "PlanetAttack",
    "EnteringDangerousNebula",
    "NebulaDeathImminent",
    "LocalVictorious",
    "LocalVanquished",
    "LocalEliminated",
    "OtherEliminated",
    "GameTied",
    "CTFLocalTaken",
    "CTFLocalDropped",
    "CTFLocalReturned",
    "CTFLocalCaptured",
    "CTFTaken",
    "CTFDropped",
    "CTFReturned",
    "CTFCaptured",
    "CTFEnemyTakenLocal",
    "CTFEnemyDroppedLocal",
    "CTFEnemyCapturedLocal",
    "DefendPlanetLocalFailure",
    "ColonizePlanetsLocalSuccess",
    "AssaultLocalDefenderBaseHeld",
    "AssaultLocalAttackerBaseHeld",
    "AurexLocalCollectedEnough",
    "AurexEnemyCollectedEnough",
    "AurexCollectionMilestone",
    "CeaseFireOneMinuteWarning",
    "CeaseFireOver",
    "AlliancesChangedNotification",
    "PlayerDepartureNotification",
    "ShipUpgradeBegin",
    "ShipUpgradeComplete",
    "ShipUpgradeCancelled",
};

// Game event indices by advisor number, -1 for unresolved. Static storage starts at 0, which
// counts as a resolved index, so s_cacheReset makes the first lookup fill the array with -1.
int32_t s_cache[kAdvisorEventCount];
bool s_cacheReset = false;

// Null during a cut-scene and for a number or name that leads to no event. The cut-scene test
// comes first, so such a call looks nothing up.
GameEvent* Resolved(int32_t number) {
    if (AudioCutSceneCurrent()) return nullptr;
    const int32_t index = ResolveAdvisorEvent(number);
    return index >= 0 ? GetGameEvent(index) : nullptr;
}

GameEventSubject SubjectOf(const GameObject& o) {
    GameEventSubject s;
    s.position = o.GetPosition();
    s.team = o.GetTeam();
    s.race = o.m_race;
    return s;
}

}  // namespace

const char* AdvisorEventName(int32_t number) {
    return number >= 0 && number < kAdvisorEventCount ? kNames[number] : nullptr;
}

int32_t AdvisorEventNumber(const char* name) {
    if (!name) return -1;
    for (int32_t i = 0; i < kAdvisorEventCount; ++i)
        if (std::strcmp(kNames[i], name) == 0) return i;
    return -1;
}

// Needed again whenever game event indices change, because a cached index is returned without
// another lookup.
void ResetAdvisorEventCache() {
    for (int32_t& e : s_cache) e = -1;
    s_cacheReset = true;
}

int32_t ResolveAdvisorEvent(int32_t number) {
    if (number < 0 || number >= kAdvisorEventCount) return -1;
    if (!s_cacheReset) ResetAdvisorEventCache();
    // An unknown name stays unresolved and is looked up again next time.
    if (s_cache[number] == -1) s_cache[number] = FindGameEventNumber(kNames[number]);
    return s_cache[number];
}

bool AudioOverlayPlayEventAt(int32_t number, const GameObject* object, const Race* race) {
    // The object is tested before anything is resolved, since SubjectOf below dereferences it.
    GameEvent* e = object ? Resolved(number) : nullptr;
    if (!e) return false;
    const GameEventSubject subject = SubjectOf(*object);
    return e->TriggerForObject(&subject, race);
}

bool AudioOverlayPlayLocalEvent(int32_t number) {
    GameEvent* e = Resolved(number);
    return e && e->TriggerLocal();
}

bool AudioOverlayPlayEvent(int32_t number, const Race* race) {
    GameEvent* e = Resolved(number);
    return e && e->TriggerForRace(race);
}

// The result tells the caller whether it is done: false means no event is mapped to this kind.
// Ownership is tested first, so another node's craft gives true even with a null table.
bool PlayUnitVoiceEvent(const int32_t* events, int32_t kind, const GameObject& craft) {
    if (!craft.IsOwnedByLocalNode()) return true;
    if (!events || kind < 0 || kind >= 16 || events[kind] < 0) return false;
    // TriggerUnitVoiceEvent does not ask about the cut-scene, so the test is made here.
    if (AudioCutSceneCurrent()) return true;
    TriggerUnitVoiceEvent(events[kind], craft, nullptr);
    return true;
}

void TriggerUnitVoiceEvent(int32_t gameEvent, const GameObject& object, const Race* race) {
    if (gameEvent < 0) return;
    GameEvent* e = GetGameEvent(gameEvent);
    if (!e) return;
    // The trigger gets the address of a local, which is gone once this function returns.
    const GameEventSubject subject = SubjectOf(object);
    e->TriggerForObject(&subject, race);
}
