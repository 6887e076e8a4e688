// Mission scripting: the running mission object. Every game runs under one
// current AiMission: it names the script and rule modules, owns the list of
// unit processes in creation order, runs the AI tick and the processes once
// per game cycle, and waits out the grace time of an ended mission. A map
// without a mission of its own gets an EmptyMission through the mission
// classes; a mission file or saved game stores its mission object.
//
// Threads: main thread only (the game cycle, opening and closing a game).
// State: simulation state (the process list, the end state, the command
// counter); the music mood it switches is presentation.
#pragma once

#include <cstdint>
#include <vector>

#include "services/SObject.h"

class AiProcess;
class GameObject;

// What the mission needs of the folders above it; unset entries do
// nothing.
class AiMission;

struct MissionServices {
    // EndMission(success): campaign sequence, next loop, debriefing winners
    // (program).
    void (*endMission)(bool success) = nullptr;
    // The jukebox plays music (on, volume above 0); the combat-music check
    // over the craft processes of the pass.
    bool (*musicPlaying)() = nullptr;
    void (*combatMusic)(AiMission& mission, const std::vector<AiProcess*>& crafts) = nullptr;
    // The player's focus craft (command interface's GetFocusCraft; unset
    // until it exists: none, and the music keeps its mood).
    GameObject* (*focusCraft)() = nullptr;
};
MissionServices& GetMissionServices();

class AiMission : public SObject {
public:
    static constexpr int32_t kNameSize = 64;
    // No saved game holds more processes than the lockstep has handles.
    static constexpr int32_t kMaxProcesses = 16384;

    AiMission();
    ~AiMission() override;
    AiMission(const AiMission&) = delete;
    AiMission& operator=(const AiMission&) = delete;

    // --- SObject ---
    bool Load(FileReader& reader) override;
    virtual bool Start();
    bool Save(FileWriter& writer) override;
    const SObjectRegistrar* GetClass() const override;
    virtual void Reserved5() {}
    virtual AiProcess* AddProcessFor(GameObject* object, uint8_t param);
    virtual void Update(float dt);
    virtual GameObject* Reserved8(GameObject* object) { return object; }
    virtual void Reserved9(int32_t /*value*/) {}

    void AddProcess(AiProcess* process);
    void RemoveProcess(AiProcess* process);
    // The processes in list order (removed ones of a running pass skipped).
    int32_t GetProcessCount() const;
    AiProcess* GetProcess(int32_t index) const;
    std::vector<AiProcess*> GetProcesses() const;

    static AiMission* GetCurrent();

    char scriptName[kNameSize] = {};
    char ruleName[kNameSize] = {};
    char missionTitle[kNameSize] = {};
    bool done = false;
    float shutdownTime = 0.0f;
    bool failed = false;
    int32_t scriptModule = -1;
    int32_t ruleModule = -1;
    float combatMusicTimer = 10.0f;

private:
    void FreeModules();
    void LoadModules();
    void Compact();
    // The physics ship's process, outside the list (direct control).
    void UpdateLocalProcess(float dt);

    // Entries removed during a pass become null and are dropped after it.
    std::vector<AiProcess*> m_processes;
    int32_t m_walking = 0;
};

// The default mission: an AiMission saved under its own class name.
class EmptyMission : public AiMission {
public:
    ~EmptyMission() override;
    const SObjectRegistrar* GetClass() const override;
    void Update(float dt) override;
};

// A registry entry that makes the mission of a map.
class AiMissionClass {
public:
    explicit AiMissionClass(const char* name);
    virtual ~AiMissionClass() = default;
    AiMissionClass(const AiMissionClass&) = delete;
    AiMissionClass& operator=(const AiMissionClass&) = delete;

    // Exact, case-sensitive comparison of the whole name.
    virtual bool Matches(const char* name) const;
    virtual AiMission* Create() const = 0;
    const char* GetName() const { return m_name; }

    static const std::vector<AiMissionClass*>& GetList();

private:
    char m_name[AiMission::kNameSize] = {};
};

// "empty": any name whose first five characters are "empty", ignoring case.
class EmptyMissionClass : public AiMissionClass {
public:
    EmptyMissionClass() : AiMissionClass("empty") {}
    bool Matches(const char* name) const override;
    AiMission* Create() const override;
};

// The mission of a new map (name: the map file without folder and
// extension), "empty" when no class matches; it becomes the current one.
AiMission* FindMissionClass(const char* name);
// The stored mission replaces the current one; true when one was read.
bool LoadMission(FileReader& reader);
bool SaveMission(FileWriter& writer);
// After the world is loaded: the AI manager, then the mission's Start.
bool MissionStart();
// Per game cycle; an EmptyMission first when none runs.
void MissionUpdate(float dt);
// At game close: the mission goes, then every path left.
void MissionShutdown();
// Mission ends from outside (the script, the balance test).
void SetMissionSucceeded(float shutdownTime);
void SetMissionFailed(float shutdownTime);
bool IsMissionDone();
// The current game was resumed from a saved game (MissionStart's road).
void SetMissionResumedFromSave(bool resumed);
// The current mission, an EmptyMission first when none runs (a spawned
// craft registers with it).
AiMission* GetOrCreateMission();
// A game opens: the command serials start at 0 again.
void MissionGameOpen();
// Puts the mission into the "MissionScript" world block.
void InstallMissionHooks();
