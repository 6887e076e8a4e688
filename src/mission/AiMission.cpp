/*
 * Keeps one current mission per game and runs it; it is made from a map name, read from a file, or
 * made empty on demand. An update runs the global AI first, then walks the process list by index
 * while entries may come and go, and deletes exited processes after the walk. Save and Load share
 * one field order; in a resumed game Start relinks the loaded processes instead of starting the
 * script. Deleting a mission also destroys the global AI, so a replacement needs it created again.
 * InstallMissionHooks connects all this to the other services.
 */
#include "mission/AiMission.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "audio/Audio.h"
#include "audio/AudioSound.h"
#include "audio/JukeBox.h"
#include "core/LLog.h"
#include "object/Craft.h"
#include "object/CraftServices.h"
#include "object/GameObject.h"
#include "services/SRandom.h"
#include "services/WorldSave.h"
#include "services/GameClock.h"
#include "command/InterfaceState.h"
#include "mission/Cineractive.h"
#include "mission/RuleEngine.h"
#include "mission/ScriptModules.h"
#include "mission/ScriptEffects.h"
#include "net/NetOrderServices.h"
#include "command/OverView.h"
#include "mission/ScriptState.h"
#include "mission/ScriptUtils.h"
#include "net/AiPath.h"
#include "tactical/AI.h"
#include "tactical/AiProcess.h"
#include "tactical/AvoidanceInterface.h"
#include "tactical/CraftProcess.h"
#include "terrain/TerrainServices.h"

namespace {

SObject* NewAiMission() { return new AiMission(); }
SObject* NewEmptyMission() { return new EmptyMission(); }
// The registered names pair with the factories above; GetClass returns these same objects, so a
// mission is saved under the class it really has.
const SObjectRegistrar s_aiMissionClass("AiMission", &NewAiMission);
const SObjectRegistrar s_emptyMissionClass("EmptyMission", &NewEmptyMission);

// Owns the mission. The destructor clears it when the deleted mission is the current one, so it
// does not keep pointing at freed memory.
AiMission* g_currentMission = nullptr;
// Decides in Start between linking loaded processes and starting the script. Opening and closing a
// game both clear it, so it has to be set after MissionGameOpen.
bool g_resumedFromSave = false;

// A function-local static is ready whenever it is first asked for, so mission classes in other
// files can register during static initialization, whatever order those files run in.
std::vector<AiMissionClass*>*& ClassList() {
    static std::vector<AiMissionClass*>* list = nullptr;
    return list;
}

// Constructing it is what registers the "empty" class; nothing else refers to it by name.
const EmptyMissionClass s_emptyClass;

const MissionServices& S() { return GetMissionServices(); }

void CopyName(char (&to)[AiMission::kNameSize], const char* from) {
    // Zero fill plus a copy of at most 63 characters keeps the name terminated; a longer name is
    // cut and a null one becomes empty.
    std::memset(to, 0, sizeof(to));
    if (from) std::strncpy(to, from, sizeof(to) - 1);
}

// The highest serial of the loaded craft processes, plus one: files from
// before the counter was saved go on from there.
int32_t CounterAfter(const std::vector<AiProcess*>& processes) {
    // Serials 3 and 7 give 8; with no craft process in the list the result is 0.
    int32_t next = 0;
    for (AiProcess* p : processes)
        if (const CraftProcess* c = dynamic_cast<const CraftProcess*>(p))
            next = std::max(next, c->m_this_command + 1);
    return next;
}

}  // namespace

MissionServices& GetMissionServices() {
    static MissionServices s;
    return s;
}

// ---- the mission ----

AiMission::AiMission() = default;

AiMission::~AiMission() {
    FreeModules();
    // Each process unlinks itself as it goes.
    while (!m_processes.empty()) {
        AiProcess* p = m_processes.back();
        // A process that unlinks while a pass is running leaves a null slot instead of shrinking
        // the list. Without this pop the loop would meet the same null for ever.
        if (!p) {
            m_processes.pop_back();
            continue;
        }
        delete p;
    }
    DestroyGlobalAI();
    // A mission that was made but is not the current one must not clear the pointer when it goes.
    if (g_currentMission == this) g_currentMission = nullptr;
}

const SObjectRegistrar* AiMission::GetClass() const { return &s_aiMissionClass; }

AiMission* AiMission::GetCurrent() { return g_currentMission; }

void AiMission::AddProcess(AiProcess* process) {
    if (process) m_processes.push_back(process);
}

// Erasing during a pass would shift later processes under the index Update is using, so the slot
// is nulled then. A process that is not listed is ignored.
void AiMission::RemoveProcess(AiProcess* process) {
    auto it = std::find(m_processes.begin(), m_processes.end(), process);
    if (it == m_processes.end()) return;
    if (m_walking > 0)
        *it = nullptr;  // the running pass drops it afterwards
    else
        m_processes.erase(it);
}

// Moves entries, so it may run only when no pass holds an index into the list.
void AiMission::Compact() {
    m_processes.erase(std::remove(m_processes.begin(), m_processes.end(), nullptr), m_processes.end());
}

int32_t AiMission::GetProcessCount() const {
    return static_cast<int32_t>(
        std::count_if(m_processes.begin(), m_processes.end(), [](AiProcess* p) { return p != nullptr; }));
}

// The index counts live entries, not slots: with the list {a, null, b}, index 1 gives b. An index
// past the end gives null.
AiProcess* AiMission::GetProcess(int32_t index) const {
    for (AiProcess* p : m_processes)
        if (p && index-- == 0) return p;
    return nullptr;
}

// A copy, so a caller's loop is not disturbed when processes are added or removed. It does not
// keep the processes alive.
std::vector<AiProcess*> AiMission::GetProcesses() const {
    std::vector<AiProcess*> out;
    for (AiProcess* p : m_processes)
        if (p) out.push_back(p);
    return out;
}

AiProcess* AiMission::AddProcessFor(GameObject* object, uint8_t param) {
    return CreateAiProcessForObject(this, object, param);
}

void AiMission::FreeModules() {
    FreeScriptModule(scriptModule);
    FreeRuleModule(ruleModule);
    // -1 is the value that Start and the map script hook test for "no module".
    scriptModule = ruleModule = -1;
}

void AiMission::LoadModules() {
    // A failed load leaves -1 and does not fail the mission.
    scriptModule = scriptName[0] ? LoadScriptModule(scriptName) : -1;
    ruleModule = ruleName[0] ? LoadRuleModule(ruleName) : -1;
}

// The names and title go into every mission file; the process list and the end state follow only
// in a saved game. Load reads the same order, so a field added here needs its version check there.
bool AiMission::Save(FileWriter& w) {
    bool ok = FileWriteSection(w, "[AiMission]");
    ok = FileWriteString(w, scriptName, kNameSize, "scriptName") && ok;
    ok = FileWriteString(w, ruleName, kNameSize, "ruleName") && ok;
    ok = FileWriteBytes(w, missionTitle, kNameSize, "missionTitle") && ok;
    if (!w.IsSavedGame()) return ok;
    // Filtered before counting, because the stored size must equal the number of records that
    // follow.
    std::vector<AiProcess*> saved;
    for (AiProcess* p : m_processes)
        if (p && !p->IsNotSaved()) saved.push_back(p);
    ok = FileWriteInt(w, static_cast<int32_t>(saved.size()), "size") && ok;
    // After the first failed write the rest is skipped, while the header fields above are each
    // tried regardless.
    for (AiProcess* p : saved) ok = ok && SaveSObject(w, p);
    ok = ok && FileWriteBool(w, done, "done");
    ok = ok && FileWriteFloat(w, shutdownTime, "shutdownTime");
    ok = ok && FileWriteBool(w, failed, "failed");
    ok = ok && FileWriteInt(w, GetCommandCounter(), "commandCounter");
    return ok;
}

bool AiMission::Load(FileReader& r) {
    if (!FileReadSection(r, "[AiMission]")) return false;
    if (!FileReadString(r, scriptName, kNameSize) || !FileReadString(r, ruleName, kNameSize)) return false;
    // The bytes come from a file and may lack a terminator; the names are used as C strings right
    // after.
    scriptName[kNameSize - 1] = ruleName[kNameSize - 1] = 0;
    if (r.GetVersion() > 2041 && !FileReadBytes(r, missionTitle, kNameSize)) return false;
    // The names may have changed, so the modules held under the old ones go first.
    FreeModules();
    LoadModules();
    if (!r.IsSavedGame()) return true;

    int32_t size = 0;
    if (!FileReadInt(r, size)) return false;
    // Every record takes bytes of the file: the count can't exceed them.
    if (size < 0 || size > kMaxProcesses || size > r.Remaining()) {
        LWARN("AiMission::Load(): %d processes refused\n", int(size));
        return false;
    }
    for (int32_t i = 0; i < size; ++i) {
        bool readOk = false;
        uint32_t stored = 0;
        SObject* object = LoadSObject(r, &readOk, &stored);
        // The cast gives null both for a failed load and for an object of another class; the two
        // are told apart below because the wrong object has to be deleted.
        AiProcess* process = dynamic_cast<AiProcess*>(object);
        if (!process) {
            if (object) {
                LWARN("AiMission::Load(): record %d is no unit process; refused\n", int(i));
                delete object;
            } else {
                LWARN("AiMission::Load(): process record %d could not be made\n", int(i));
            }
            return false;
        }
        // The objects' process links may only take a process.
        r.MapPointer(stored, process, "AiProcess");
        // AddProcess does not set the back link. Processes accepted before a later failure stay
        // listed and are deleted with the mission.
        process->mission = this;
        AddProcess(process);
    }
    bool ok = FileReadBool(r, done) && FileReadFloat(r, shutdownTime) && FileReadBool(r, failed);
    if (!ok) return false;
    // Taken from the loaded list as the fallback; a file new enough to store the counter
    // overwrites it.
    int32_t counter = CounterAfter(m_processes);
    if (r.GetVersion() >= kSaveFirstLockstepState) ok = FileReadInt(r, counter);
    SetCommandCounter(counter);
    return ok;
}

// A fresh game runs the script's init if a module is loaded. A resumed one skips that and rebuilds
// the links between objects and processes; one failing PostLoad fails the whole start.
bool AiMission::Start() {
    if (!g_resumedFromSave) {
        if (scriptModule != -1) ScriptInit(scriptModule);
        return true;
    }
    // The objects' stored links are ids a damaged file can map to anything:
    // each loaded process links its checked owner again.
    for (GameObject* o = GameObject::GetFirst(); o; o = o->GetNextObject()) o->m_aiProcess = nullptr;
    for (AiProcess* p : GetProcesses())
        if (!p->PostLoad()) return false;
    // A game saved after its mission ended reports the result at once instead of waiting for
    // shutdownTime again.
    if (done && S().endMission) S().endMission(!failed);
    return true;
}

void AiMission::Update(float dt) {
    // Once the mission is done neither the AI nor any process is updated. The end is reported on
    // updates where the game clock has passed shutdownTime.
    if (done) {
        if (GameClockGetTime() > shutdownTime && S().endMission) S().endMission(!failed);
        return;
    }
    combatMusicTimer += dt;
    if (AI* ai = GetGlobalAI()) {
        ai->Update(dt);
        ai->UpdateSpecialWeaponUsers();
    }

    std::vector<AiProcess*> crafts;
    std::vector<AiProcess*> finished;
    // While this is above 0, RemoveProcess nulls slots rather than erasing them, which keeps the
    // indexes of the loop below valid.
    ++m_walking;
    // Processes added during the pass wait for the next one.
    const size_t count = m_processes.size();
    for (size_t i = 0; i < count; ++i) {
        AiProcess* p = m_processes[i];
        if (!p) continue;
        if (!p->exited) {
            p->Update(dt);
            // The slot no longer holds p, so p may be freed memory and must not be touched, not
            // even to read exited.
            if (m_processes[i] != p) continue;  // deleted by someone else in its update
            if (dynamic_cast<CraftProcess*>(p)) crafts.push_back(p);
        }
        // Collected rather than deleted here, so that processes later in the pass still find this
        // one alive. One that had already exited before the pass lands here as well.
        if (p->exited) finished.push_back(p);
    }
    --m_walking;
    if (m_walking == 0) Compact();
    UpdateLocalProcess(dt);
    if (S().musicPlaying && S().musicPlaying() && !crafts.empty() && combatMusicTimer >= 10.0f &&
        S().combatMusic)
        S().combatMusic(*this, crafts);  // presentation: it resets combatMusicTimer
    // Deleting one process can take others along. The search compares addresses without following
    // them, so a process already gone is not deleted twice.
    for (AiProcess* p : finished)
        if (std::find(m_processes.begin(), m_processes.end(), p) != m_processes.end()) delete p;
}

void AiMission::UpdateLocalProcess(float dt) {
    GameObject* ship = GameObject::GetCurrent();
    // The ship's process was taken off the mission's list when it was attached, so the walk in
    // Update does not reach it; it is found through the ship.
    if (!ship || !ship->IsPhysicsShip() || ship->IsDead() || ship->IsDying() || !ship->m_aiProcess) return;
    AiProcess* p = ship->m_aiProcess;
    if (p->exited) return;
    // Stays in force until the function returns, so random draws made in this update leave the
    // shared generator's sequence alone.
    LocalRandomScope local;
    p->Update(dt);
}

EmptyMission::~EmptyMission() = default;

const SObjectRegistrar* EmptyMission::GetClass() const { return &s_emptyMissionClass; }

void EmptyMission::Update(float dt) { AiMission::Update(dt); }

// ---- mission classes ----

AiMissionClass::AiMissionClass(const char* name) {
    CopyName(m_name, name);
    if (!ClassList()) ClassList() = new std::vector<AiMissionClass*>();
    // The list stores the address and nothing takes it out again, so a mission class object has to
    // live as long as lookups are made; copying is deleted for the same reason.
    ClassList()->push_back(this);
}

bool AiMissionClass::Matches(const char* name) const { return name && std::strcmp(name, m_name) == 0; }

const std::vector<AiMissionClass*>& AiMissionClass::GetList() {
    // Stands in when no class has registered yet, so callers can loop without a null check.
    static const std::vector<AiMissionClass*> none;
    return ClassList() ? *ClassList() : none;
}

bool EmptyMissionClass::Matches(const char* name) const {
    // "Empty_North" matches, "emp" is too short, and a null name matches nothing.
    return name && std::strlen(name) >= 5 && strncasecmp(name, "empty", 5) == 0;
}

AiMission* EmptyMissionClass::Create() const { return new EmptyMission(); }

// ---- the current mission ----

AiMission* FindMissionClass(const char* name) {
    AiMission* made = nullptr;
    // The whole registry is tried with the map's name before "empty" gets its turn, so a specific
    // class wins even if it registered after the empty one. A null name goes straight to the
    // second round.
    for (const char* n : {name, "empty"}) {
        for (AiMissionClass* c : AiMissionClass::GetList()) {
            if (c->Matches(n)) {
                made = c->Create();
                break;
            }
        }
        if (made) break;
    }
    if (g_currentMission && g_currentMission != made) delete g_currentMission;
    g_currentMission = made;
    // Must follow the delete above: the old mission's destructor destroys the global AI, and one
    // created earlier would go with it.
    CreateGlobalAI();
    return made;
}

bool LoadMission(FileReader& r) {
    // The old mission goes before reading, so a failed load leaves no current mission. Its
    // destructor also takes the global AI, which MissionStart creates again.
    delete g_currentMission;
    g_currentMission = nullptr;
    bool readOk = false;
    SObject* object = LoadSObject(r, &readOk);
    AiMission* mission = dynamic_cast<AiMission*>(object);
    if (!mission) {
        if (object) {
            LWARN("LoadMission(): the stored object is no mission; refused\n");
            delete object;
            return false;
        }
        // A file without a mission: the next update makes the empty one.
        return readOk;
    }
    g_currentMission = mission;
    return true;
}

bool SaveMission(FileWriter& w) { return SaveSObject(w, g_currentMission); }

bool MissionStart() {
    // Created even without a mission; in that case the start counts as successful and
    // MissionUpdate makes an empty one later.
    CreateGlobalAI();
    return g_currentMission ? g_currentMission->Start() : true;
}

void MissionUpdate(float dt) {
    if (!g_currentMission) g_currentMission = new EmptyMission();
    g_currentMission->Update(dt);
}

void MissionShutdown() {
    // The processes go with the mission, before the paths are deleted. The delete does nothing
    // when there is no mission.
    delete g_currentMission;
    g_currentMission = nullptr;
    DeleteAllAiPaths();
    g_resumedFromSave = false;
}

// The time is a point on the game clock, not a duration: at clock 100, a grace period of 5 s needs
// 105. A later call of either function replaces the result and the time.
void SetMissionSucceeded(float time) {
    if (!g_currentMission) return;
    g_currentMission->done = true;
    g_currentMission->failed = false;
    g_currentMission->shutdownTime = time;
}

void SetMissionFailed(float time) {
    if (!g_currentMission) return;
    g_currentMission->done = true;
    g_currentMission->failed = true;
    g_currentMission->shutdownTime = time;
}

bool IsMissionDone() { return g_currentMission && g_currentMission->done; }

void SetMissionResumedFromSave(bool resumed) { g_resumedFromSave = resumed; }

AiMission* GetOrCreateMission() {
    if (!g_currentMission) g_currentMission = new EmptyMission();
    return g_currentMission;
}

void MissionGameOpen() {
    // Serials start afresh in every game; a loaded game takes its own.
    SetCommandCounter(0);
    g_resumedFromSave = false;
    avoidanceEnabled = false;
}

namespace {

// The combat music: battle music while a craft near the focus craft fights
// a target near it too, else calm music; at most one switch per 10 s.
void UpdateCombatMusic(AiMission& mission, const std::vector<AiProcess*>& crafts) {
    GameObject* focus = S().focusCraft ? S().focusCraft() : nullptr;
    if (!focus) return;
    const Vector3 at = focus->GetPosition();
    // Compares squares and so needs no root: an offset of (3000, 0, 1500) gives 11.25 million
    // against 12.25 million and counts as near. A missing target is not near.
    auto near = [&](const GameObject* o) {
        if (!o) return false;
        const Vector3 d = o->GetPosition() - at;
        return d.x * d.x + d.y * d.y + d.z * d.z <= 3500.0f * 3500.0f;
    };
    int32_t fighting = 0;
    for (auto it = crafts.rbegin(); it != crafts.rend(); ++it)
        if (near((*it)->owner) && near((*it)->GetTarget())) ++fighting;
    const int32_t mood = fighting == 0 ? 1 : 2;
    // Without a switch the timer is not reset, so the check runs again on the next update and a
    // change of mood is caught promptly.
    if (mood == GetJukeBox().GetMood()) return;
    GetJukeBox().SetMood(mood, 0);
    mission.combatMusicTimer = 0.0f;
}

}  // namespace

void InstallMissionHooks() {
    SetWorldBlock("MissionScript", &SaveMission, &LoadMission);
    InstallRuleEngineHooks();
    // A map started without a file takes the script named after it; none
    // is no mission logic, silently.
    GetSaveGameServices().loadMissionScript = [](const char* name) {
        AiMission* mission = GetOrCreateMission();
        // A script that came with the mission file is kept; the map's name is tried only when no
        // module is loaded.
        if (mission->scriptModule != -1) return;
        mission->scriptModule = LoadScriptModule(name);
    };
    SetWorldBlock("ScriptUtils", &ScriptUtilsSave, &ScriptUtilsLoad);
    GetSaveGameServices().scriptSavingOff = &ScriptRefusesSaving;
    GetOverViewHooks().scriptWaitsForConfirmKey = [] { return g_waitForEnterKey; };
    GetNetOrderServices().confirmKey = [](int32_t) { ReleaseConfirmKeyWait(); };
    GetMissionServices().musicPlaying = [] {
        return GetJukeBox().IsDynamicMusicOn() && AudioVolumeLevel(kSoundVolumeMusic) > 0;
    };
    GetMissionServices().combatMusic = &UpdateCombatMusic;
    GetMissionServices().focusCraft = []() -> GameObject* {
        GameObject* focus = GetFocusCraft(false);
        // A dying focus craft counts as none, and the music then keeps its mood.
        return focus && !focus->IsDying() ? focus : nullptr;
    };
    InstallCineractiveHooks();
    InstallCraftProcessHooks();
    InstallAIHooks();
    // A physics ship's process is run apart from the mission's list, with
    // the local generator (it exists on one machine only).
    GetCraftServices().attachLocalProcess = [](Craft& ship) {
        AiMission* mission = AiMission::GetCurrent();
        if (!mission) return;
        AiProcess* p = CreateAiProcessForObject(mission, &ship, 1);
        if (!p) return;
        // The physics ship may outlive the mission (a retired one is freed
        // at close): its process forgets the mission it is not listed in.
        mission->RemoveProcess(p);
        p->mission = nullptr;
    };
    // What producers build joins the running mission.
    GetTerrainServices().giveProcess = [](GameObject& object) {
        GetOrCreateMission()->AddProcessFor(&object, 0);
    };
    // The crafts the AI builds (neutral traders) join the running mission.
    GetAIMissionServices().addProcessFor = [](GameObject& object) {
        GetOrCreateMission()->AddProcessFor(&object, 0);
    };
}
