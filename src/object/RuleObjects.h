// The rule engine's objects: characters with their rule sets and scripts.
// A rule is a condition and an action in a script module, re-evaluated only
// when a variable it watches changed; a character fires its true rules by
// its firing mode. A script is a list of steps run one per game cycle
// unless held. Characters sit in a table of 100 slots; WORLD is slot 0.
//
// Threads: main thread. State: simulation state, driven from the game cycle
// (the rule-engine tick); the modules save their own state.
#pragma once

#include <cstdint>
#include <vector>

#include "object/HotVariables.h"

class hot_type;
class character;
class script;

// The callbacks as the modules hand them over.
using RuleCondition = int32_t (*)(void* character);
using RuleAction = void (*)(void* character);
using RuleConditionPlain = int32_t (*)();
using RuleActionPlain = void (*)();
using ScriptStep = void (*)(void* script);

struct Rule {
    static constexpr int32_t kNameSize = 100;

    int32_t owner = 0;  // character index
    bool queued = false;
    int32_t lastValue = 0;
    bool onTrueList = false;
    // One pair is set: the plain pair when the callbacks take nothing.
    RuleCondition condition = nullptr;
    RuleAction action = nullptr;
    RuleConditionPlain plainCondition = nullptr;
    RuleActionPlain plainAction = nullptr;
    bool takesCharacter = false;
    char name[kNameSize] = {};

    // The variables it watches, so that deleting either side unhooks the
    // other.
    void NoteVariable(hot_type* variable) { watching.push_back(variable); }
    void ForgetVariable(hot_type* variable);
    int32_t Evaluate(character* owner) const;
    void Fire(character* owner) const;

    std::vector<hot_type*> watching;
    bool inAllRules = false;
    bool dead = false;  // deleted during the tick; freed after its character's step
};

class IIIE {
public:
    explicit IIIE(int32_t ownerIndex) : m_owner(ownerIndex) {}
    virtual ~IIIE();
    IIIE(const IIIE&) = delete;
    IIIE& operator=(const IIIE&) = delete;

    // In slot order.
    virtual Rule* AddRule(RuleCondition condition, RuleAction action, const char* name);
    virtual Rule* NewRule(RuleConditionPlain condition, RuleActionPlain action, const char* name);
    virtual void RemoveRule(const char* name);
    // Detaches the rule from its variables and lists first; during the
    // tick the rule is freed after its character's step.
    virtual void DeleteRule(Rule* rule);

    // Onto the front of the re-evaluation list (a variable propagates).
    void Queue(Rule* rule);
    // Evaluate the queued rules, fire by mode, empty the queue.
    void Step(character& owner, int32_t mode);
    Rule* GetChosen() const { return m_chosen; }
    int32_t GetTrueCount() const { return static_cast<int32_t>(m_true.size()); }
    int32_t GetRuleCount() const { return static_cast<int32_t>(m_all.size()); }
    int32_t GetQueuedCount() const { return static_cast<int32_t>(m_queued.size()); }
    // Every rule of the set goes (a module's unload, a character's deletion).
    void DeleteAll();

private:
    void Unlink(Rule* rule);
    void FreeDead();

    Rule* m_chosen = nullptr;
    // Each newest at the back.
    std::vector<Rule*> m_queued;
    std::vector<Rule*> m_true;
    std::vector<Rule*> m_all;
    std::vector<Rule*> m_dead;
    int32_t m_owner;
    bool m_stepping = false;
};

class script {
public:
    static constexpr int32_t kNameSize = 100;

    explicit script(const char* name);
    virtual ~script();
    script(const script&) = delete;
    script& operator=(const script&) = delete;

    virtual void AddStep(ScriptStep step);

    void AddHold() { ++m_holds; }
    void ReleaseHold() { --m_holds; }
    int32_t GetHoldCount() const { return m_holds; }
    // -1 when finished; else runs the next step unless held, and 0.
    int32_t Step();
    const char* GetName() const { return m_name; }
    int32_t GetStepCount() const { return static_cast<int32_t>(m_steps.size()); }
    int32_t GetCounter() const { return m_counter; }

private:
    char m_name[kNameSize] = {};
    int32_t m_counter = 0;
    int32_t m_holds = 0;
    std::vector<ScriptStep> m_steps;  // in the order added
};

class character {
public:
    static constexpr int32_t kTableSize = 100;
    enum FiringMode : int32_t { FIRE_ONE = 0, FIRE_ALL = 1, FIRE_NONE = 2 };

    virtual ~character();
    character(const character&) = delete;
    character& operator=(const character&) = delete;

    virtual IIIE* GetRuleSet() { return &m_ruleSet; }
    virtual script* NewScript(const char* name);

    const char* GetName() const { return m_name; }
    void SetName(const char* name);
    int32_t GetMode() const { return m_mode; }
    void SetMode(int32_t mode) { m_mode = mode; }
    int32_t GetIndex() const { return m_index; }
    hot_int& GetOwnVariable() { return m_own; }
    // Newest first.
    int32_t GetScriptCount() const { return static_cast<int32_t>(m_scripts.size()); }
    script* GetScript(int32_t index) const;
    // Steps every script from the oldest; finished unheld ones go.
    void StepScripts();
    void DeleteScripts();
    // A script is deleted elsewhere (a module's unload).
    void ForgetScript(script* s);

    // A new character takes the next slot; null when the table is full.
    static character* Create(const char* name, int32_t mode);

private:
    friend character& GetWorldCharacter();
    character(const char* name, int32_t mode, int32_t index);

    char* m_name = nullptr;
    int32_t m_mode = FIRE_ONE;
    int32_t m_index = 0;
    int32_t m_index2 = 0;
    std::vector<void*> m_bound;  // nothing binds objects; only emptied
    IIIE m_ruleSet;
    hot_int m_own;
    std::vector<script*> m_scripts;  // newest at the back
};

// Slot 0, made without a name in mode 0; a game opening names it "WORLD"
// and gives it mode 1.
character& GetWorldCharacter();
// The character in that slot, or null.
character* GetCharacter(int32_t index);
int32_t GetCharacterCount();
// Deletes a character made by Create (WORLD stays). During the tick the
// character leaves its slot at once and is freed when the tick ends.
void DeleteCharacter(character* c);
// The rule-engine tick runs between these.
void BeginRuleTick();
void EndRuleTick();
// Every character but WORLD goes and the table starts again after it: each
// game's modules begin with the same slots.
void ResetCharacterTable();

// Every rule and script alive (a module's unload frees them all); scripts a
// mode-0 or mode-2 character dropped are among them until then.
int32_t LiveRuleCount();
int32_t LiveScriptCount();
void DeleteAllRules();
void DeleteAllScripts();
