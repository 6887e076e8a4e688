// The campaign's first mission, "Beacon Run" (sol/pal_m01.sol): an intro
// cut-scene sweeps past the concord fleet with a voice line, the briefing
// waits for the confirm key, the fleet flies to the beacon (the first
// primary objective), skarn raiders jump in under a second cut-scene and
// the fleet destroys them (the second primary; the secondary when the
// flagship "Resolute" lives). The screen fades and the mission succeeds; losing the whole
// fleet fails it.
//
// Everything runs from one rule on ALWAYS_EVALUATE and two scripts for the
// cut-scenes; the stage, the handles and the raiders' timer go into saved
// games through the save callbacks, and the rule comes back on load.
#include "mission/ScriptApi.h"

PAL_SCRIPT_DECLARE_LAYOUT();

namespace {

enum Stage : int32_t {
    STAGE_INTRO = 0,    // the intro's cut-scene and the briefing
    STAGE_BEACON = 1,   // the fleet flies to the beacon
    STAGE_WAITING = 2,  // the raiders' timer runs
    STAGE_ARRIVAL = 3,  // the raiders' cut-scene
    STAGE_FIGHT = 4,    // until the raiders are gone
    STAGE_ENDING = 5,   // success or failure is on its way
};

constexpr float kIntroScale = 0.25f;   // the 4-point flight in 12 s
constexpr float kArrivalScale = 0.5f;  // the 2-point flight in 2 s
constexpr float kBeaconRadius = 600.0f;
constexpr float kRaidersDelay = 8.0f;
constexpr int32_t kRaiders = 2;

const PalScriptTable* s;
int32_t s_stage = STAGE_INTRO;
uint32_t s_flagship = 0;
uint32_t s_raiders[kRaiders] = {};
PalPtr s_timer = nullptr;
// The steps of the two scripts already run: a saved game (a replay's start
// too) makes the scripts again from the next one.
int32_t s_introSteps = 0, s_arrivalSteps = 0;

void IntroStart(PalPtr script) {
    s_introSteps = 1;
    s->CineractiveStart(script, script);
    s->ShotAlongPathLookObject(script, "cine_intro", kIntroScale, s_flagship);
    s->PlayVoiceOver(script, "pal_m01_intro.wav", nullptr);
}

void IntroEnd(PalPtr script) {
    s_introSteps = 2;
    s->CineractiveEnd();
    s->ShowMessageFile("pal_m01_briefing.txt");
    s->WaitForEnterKey(script);
}

void Briefed(PalPtr) {
    s_introSteps = 3;
    s->LoadObjectives("pal_m01_objectives.xml");
    PalVector3 at = *static_cast<const PalVector3*>(s->GetPathPointRef("beacon", 0));
    PalVector3 angles = {0.0f, 0.0f, 0.0f};
    s->PlaceMarker("BeaconMarker", &at, &angles);
    s_stage = STAGE_BEACON;
}

void ArrivalStart(PalPtr script) {
    s_arrivalSteps = 1;
    s->CineractiveStart(script, script);
    for (int32_t i = 0; i < kRaiders; ++i) {
        s_raiders[i] =
            s->CreateAtPathPoint("skarn_frigate.odf", 2, "raider_entry", 0, 0.0f, 0.0f, 250.0f * i);
        s->OrderGotoPath(s_raiders[i], "raider_entry", 0);
    }
    s->ShotAlongPathLookPathPoint(script, "cine_arrival", kArrivalScale, "raider_entry", 0);
}

void ArrivalEnd(PalPtr) {
    s_arrivalSteps = 2;
    s->CineractiveEnd();
    for (int32_t i = 0; i < kRaiders; ++i) s->OrderAttack(s_raiders[i], s_flagship);
    s_stage = STAGE_FIGHT;
}

// The intro's script from step `from` on.
void MakeIntro(int32_t from) {
    if (from >= 3) return;
    PalPtr intro = s->character_NewScript(s->GetWorldCharacter(), "pal_m01_intro");
    const PalStep steps[3] = {&IntroStart, &IntroEnd, &Briefed};
    for (int32_t i = from; i < 3; ++i) s->script_AddStep(intro, steps[i]);
}

void MakeArrival(int32_t from) {
    if (from >= 2) return;
    PalPtr arrival = s->character_NewScript(s->GetWorldCharacter(), "pal_m01_arrival");
    const PalStep steps[2] = {&ArrivalStart, &ArrivalEnd};
    for (int32_t i = from; i < 2; ++i) s->script_AddStep(arrival, steps[i]);
}

int32_t Always(PalPtr) { return 1; }

void Tick(PalPtr) {
    if (s_stage == STAGE_ENDING || s_stage == STAGE_INTRO) return;
    const int32_t fleet = s->CountTeamObjects(1, nullptr);
    if (fleet == 0) {
        s->FadeScreenOut(nullptr, 2.0f, 0.0f, 0, nullptr);
        s->MissionFailed(3.0f, 0);
        s_stage = STAGE_ENDING;
        return;
    }
    switch (s_stage) {
        case STAGE_BEACON:
            if (s->CountObjectsNearPathPoint("beacon", kBeaconRadius, 1, nullptr, 0) > 0) {
                s->SetPrimaryObjectiveDone(0, 1);
                s->HideMarker("BeaconMarker");
                s->timer_int_Start(s_timer, kRaidersDelay);
                s_stage = STAGE_WAITING;
            }
            break;
        case STAGE_WAITING:
            if (s->timer_int_GetRemaining(s_timer) <= 0.0f) {
                MakeArrival(0);
                s_stage = STAGE_ARRIVAL;
            }
            break;
        case STAGE_FIGHT:
            if (s->CountTeamObjects(2, nullptr) == 0) {
                s->SetPrimaryObjectiveDone(1, 1);
                if (s->IsLiveObject(s_flagship)) s->SetSecondaryObjectiveDone(0, 1);
                s->FadeScreenOut(nullptr, 2.0f, 0.0f, 0, nullptr);
                s->MissionSucceeded(3.0f);
                s_stage = STAGE_ENDING;
            }
            break;
        default:
            break;
    }
}

void AddRule() {
    PalPtr rule = s->IIIE_AddRule(s->character_GetRuleSet(s->GetWorldCharacter()), &Always, &Tick, "pal_m01");
    s->hot_type_AddWatcher(s->GetAlwaysEvaluate(), rule);
}

constexpr int32_t kStateInts = 4 + kRaiders;

int32_t Save(PalPtr file) {
    int32_t state[kStateInts] = {s_stage, int32_t(s_flagship), s_introSteps, s_arrivalSteps};
    for (int32_t i = 0; i < kRaiders; ++i) state[4 + i] = int32_t(s_raiders[i]);
    return s->WriteInts(file, state, int32_t(sizeof state), "pal_m01 state") &&
           s->WriteTimerInt(file, s_timer, "pal_m01 raiders timer");
}

int32_t Load(PalPtr file) {
    int32_t state[kStateInts];
    if (!s->ReadInts(file, state, int32_t(sizeof state))) return 0;
    if (state[0] < STAGE_INTRO || state[0] > STAGE_ENDING || state[2] < 0 || state[2] > 3 || state[3] < 0 ||
        state[3] > 2)
        return 0;
    s_timer = s->NewTimerInt("pal_m01 raiders timer");
    if (!s->ReadTimerInt(file, s_timer)) return 0;
    s_stage = state[0];
    s_flagship = uint32_t(state[1]);
    s_introSteps = state[2];
    s_arrivalSteps = state[3];
    for (int32_t i = 0; i < kRaiders; ++i) s_raiders[i] = uint32_t(state[4 + i]);
    AddRule();
    MakeIntro(s_introSteps);
    if (s_stage == STAGE_ARRIVAL) MakeArrival(s_arrivalSteps);
    return 1;
}

}  // namespace

PAL_SCRIPT_EXPORT int32_t ScriptExtendInterface(const PalScriptTable* table, int32_t) {
    s = table;
    s->AddSaveCallback(reinterpret_cast<PalPtr>(&Save));
    s->AddLoadCallback(reinterpret_cast<PalPtr>(&Load));
    return PAL_SCRIPT_VERSION;
}

PAL_SCRIPT_EXPORT int32_t ScriptInit(void) {
    s_stage = STAGE_INTRO;
    s_flagship = s->FindObjectByName("Resolute");
    s_timer = s->NewTimerInt("pal_m01 raiders timer");
    s_introSteps = 0;
    s_arrivalSteps = 0;
    AddRule();
    MakeIntro(0);
    return 0;
}
