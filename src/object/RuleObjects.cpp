/*
 * Keeps characters in a slot table and runs their rules and scripts. A queued rule is evaluated in
 * its set's Step, which keeps a list of the rules now true and fires from it by mode; scripts
 * advance separately through StepScripts. Rules and scripts are also on global live lists, so
 * those no character lists any more can still be freed. Callbacks may delete what is being walked,
 * so deleted rules wait for the end of their set's step, and deleted characters wait for
 * EndRuleTick when BeginRuleTick has been called.
 */
#include "object/RuleObjects.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "services/SRandom.h"

namespace {

// count is the next slot to give out, not the number of characters alive: deleting one empties its
// slot but leaves count alone.
struct CharacterTable {
    character* slots[character::kTableSize] = {};
    int32_t count = 0;
};

CharacterTable& Table() {
    static CharacterTable table;
    return table;
}

std::vector<Rule*>& LiveRules() {
    static auto* rules = new std::vector<Rule*>();  // static variables unlist themselves at exit
    return *rules;
}

std::vector<script*>& LiveScripts() {
    static auto* scripts = new std::vector<script*>();  // static variables unlist themselves at exit
    return *scripts;
}

// Takes out the first match and keeps the order of the rest; an item that is not listed is no
// error.
template <class T>
void Erase(std::vector<T*>& list, T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) list.erase(it);
}

// Cuts a name that is too long to size - 1 characters, and a null name becomes an empty one.
void CopyName(char* to, size_t size, const char* from) { std::snprintf(to, size, "%s", from ? from : ""); }

Rule* MakeRule(int32_t owner, const char* name) {
    Rule* rule = new Rule();
    rule->owner = owner;
    CopyName(rule->name, sizeof rule->name, name);
    LiveRules().push_back(rule);
    return rule;
}

// The rule leaves every variable that watches it.
void Detach(Rule* rule) {
    while (!rule->watching.empty()) {
        hot_type* v = rule->watching.back();
        // A successful RemoveWatcher has to take the variable off watching itself; the entry is
        // popped here only when it fails, so the loop moves on.
        if (!v->RemoveWatcher(rule)) rule->watching.pop_back();
    }
}

void Free(Rule* rule) {
    Detach(rule);
    Erase(LiveRules(), rule);
    delete rule;
}

}  // namespace

// ---- rules ----

void Rule::ForgetVariable(hot_type* variable) {
    auto it = std::find(watching.begin(), watching.end(), variable);
    if (it != watching.end()) watching.erase(it);
}

// A missing condition counts as 0, which is false, so such a rule does not become true.
int32_t Rule::Evaluate(character* owner) const {
    if (takesCharacter) return condition ? condition(owner) : 0;
    return plainCondition ? plainCondition() : 0;
}

void Rule::Fire(character* owner) const {
    if (takesCharacter) {
        if (action) action(owner);
    } else if (plainAction) {
        plainAction();
    }
}

// ---- rule sets ----

IIIE::~IIIE() { DeleteAll(); }

Rule* IIIE::AddRule(RuleCondition condition, RuleAction action, const char* name) {
    Rule* rule = MakeRule(m_owner, name);
    rule->condition = condition;
    rule->action = action;
    rule->takesCharacter = true;
    rule->inAllRules = true;
    m_all.push_back(rule);
    return rule;
}

// Unlike AddRule, this leaves the rule out of m_all. RemoveRule and DeleteAll therefore pass it
// by, and it goes through DeleteRule or DeleteAllRules.
Rule* IIIE::NewRule(RuleConditionPlain condition, RuleActionPlain action, const char* name) {
    Rule* rule = MakeRule(m_owner, name);
    rule->plainCondition = condition;
    rule->plainAction = action;
    return rule;
}

// Searches from the newest, so among rules of the same name the last one added goes and the others
// stay. It returns at once because the deletion changes the list being walked.
void IIIE::RemoveRule(const char* name) {
    if (!name) return;
    for (auto it = m_all.rbegin(); it != m_all.rend(); ++it) {
        if (std::strcmp((*it)->name, name) == 0) {
            DeleteRule(*it);
            return;
        }
    }
}

// Clears every list and flag that refers to the rule except m_dead, which FreeDead empties itself.
// It must run before Free, or the set would keep a pointer to freed memory.
void IIIE::Unlink(Rule* rule) {
    if (m_chosen == rule) m_chosen = nullptr;
    Erase(m_true, rule);
    rule->onTrueList = false;
    rule->lastValue = 0;
    if (rule->queued) {
        Erase(m_queued, rule);
        rule->queued = false;
    }
    if (rule->inAllRules) {
        Erase(m_all, rule);
        rule->inAllRules = false;
    }
}

void IIIE::DeleteRule(Rule* rule) {
    if (!rule || rule->dead) return;
    if (std::find(LiveRules().begin(), LiveRules().end(), rule) == LiveRules().end()) return;
    // The rule may belong to another character's set.
    character* owner = GetCharacter(rule->owner);
    IIIE* set = owner ? owner->GetRuleSet() : this;
    Detach(rule);
    if (rule->inAllRules) {
        Erase(set->m_all, rule);
        rule->inAllRules = false;
    }
    if (set->m_stepping) {
        // Its character's step still walks its lists: freed after it.
        rule->dead = true;
        // GetChosen must not hand out a rule that is about to be freed.
        if (set->m_chosen == rule) set->m_chosen = nullptr;
        set->m_dead.push_back(rule);
        return;
    }
    set->Unlink(rule);
    Free(rule);
}

// The flag keeps a rule on the list once, however many of its variables change before the next
// step.
void IIIE::Queue(Rule* rule) {
    if (!rule || rule->queued || rule->dead) return;
    m_queued.push_back(rule);
    rule->queued = true;
}

void IIIE::FreeDead() {
    for (Rule* rule : m_dead) {
        Unlink(rule);
        Free(rule);
    }
    m_dead.clear();
}

void IIIE::Step(character& owner, int32_t mode) {
    m_stepping = true;
    std::vector<Rule*> queued;
    // The swap leaves m_queued empty, so conditions that queue rules do not alter the list being
    // walked.
    queued.swap(m_queued);
    // From the front of the list: the newest queued first.
    for (auto it = queued.rbegin(); it != queued.rend(); ++it) {
        Rule* rule = *it;
        rule->queued = false;
        if (rule->dead) continue;
        const int32_t value = rule->Evaluate(&owner);
        // Only a changed value touches the true list: 0 to 1 adds the rule, 1 to 2 just stores the
        // value, 2 to 0 removes it. A rule that stays true remains listed and can fire again in
        // later steps without being queued.
        if (rule->dead || value == rule->lastValue) continue;
        rule->lastValue = value;
        if (value != 0) {
            // A rule already true stays where it is: one node per rule.
            if (!rule->onTrueList) {
                m_true.push_back(rule);
                rule->onTrueList = true;
            }
        } else if (rule->onTrueList) {
            Erase(m_true, rule);
            rule->onTrueList = false;
        }
    }
    // A rule a condition deleted takes no part in the firing.
    m_true.erase(std::remove_if(m_true.begin(), m_true.end(), [](Rule* r) { return r->dead; }), m_true.end());
    if (mode == character::FIRE_ONE) {
        m_chosen = nullptr;
        if (!m_true.empty()) {
            const uint32_t n = static_cast<uint32_t>(m_true.size());
            const uint32_t pick = g_syncRandom ? g_syncRandom->Rand(n) : 0u;
            // The pick counts from the newest: with three true rules, 0 takes index 2 and 2 takes
            // index 0. Without a generator the newest fires.
            m_chosen = m_true[m_true.size() - 1 - pick];
            m_chosen->Fire(&owner);
        }
    } else if (mode == character::FIRE_ALL && !m_true.empty()) {
        // Fires a copy, newest first. dead is tested before each one because an earlier action may
        // have deleted a later rule.
        const std::vector<Rule*> firing(m_true.rbegin(), m_true.rend());
        for (Rule* rule : firing)
            if (!rule->dead) rule->Fire(&owner);
    }
    // What an action queued during the step waits for the next propagation.
    for (Rule* rule : m_queued) rule->queued = false;
    m_queued.clear();
    m_stepping = false;
    FreeDead();
}

void IIIE::DeleteAll() {
    // Dead rules have already left m_all, so the loop below would miss them.
    FreeDead();
    while (!m_all.empty()) {
        Rule* rule = m_all.back();
        Unlink(rule);
        Free(rule);
    }
    m_true.clear();
    // What is still queued here was not in m_all and stays alive, so its flag is cleared to let it
    // be queued again.
    for (Rule* rule : m_queued) rule->queued = false;
    m_queued.clear();
    m_chosen = nullptr;
}

// ---- scripts ----

script::script(const char* name) {
    CopyName(m_name, sizeof m_name, name);
    LiveScripts().push_back(this);
}

script::~script() { Erase(LiveScripts(), this); }

void script::AddStep(ScriptStep step) { m_steps.push_back(step); }

// The end is tested before the holds, so a finished script reports -1 even while held. With two
// steps, the first two unheld calls return 0 and the third returns -1.
int32_t script::Step() {
    if (m_counter >= static_cast<int32_t>(m_steps.size())) return -1;
    if (m_holds > 0) return 0;
    ScriptStep step = m_steps[size_t(m_counter)];
    if (step) step(this);
    // The counter moves after the step, which thus sees its own index. A hold the step adds stops
    // the next step, not this one.
    ++m_counter;
    return 0;
}

// ---- characters ----

character::character(const char* name, int32_t mode, int32_t index)
    : m_mode(mode), m_index(index), m_index2(index), m_ruleSet(index) {
    SetName(name);
    Table().slots[index] = this;
}

character::~character() {
    m_bound.clear();
    DeleteScripts();
    m_ruleSet.DeleteAll();
    delete[] m_name;
    CharacterTable& t = Table();
    // DeleteCharacter may have emptied the slot earlier in the tick, so it is cleared only if it
    // still holds this character.
    if (m_index >= 0 && m_index < kTableSize && t.slots[m_index] == this) t.slots[m_index] = nullptr;
}

void character::SetName(const char* name) {
    delete[] m_name;
    m_name = nullptr;
    if (!name) return;
    const size_t n = std::strlen(name);
    m_name = new char[n + 1];
    std::memcpy(m_name, name, n + 1);
}

script* character::NewScript(const char* name) {
    // Modes 0 and 2 keep one script: the newest is dropped (it never runs
    // again; the engine frees it at close).
    if ((m_mode == FIRE_ONE || m_mode == FIRE_NONE) && !m_scripts.empty()) m_scripts.pop_back();
    script* s = new script(name);
    m_scripts.push_back(s);
    return s;
}

script* character::GetScript(int32_t index) const {
    if (index < 0 || index >= GetScriptCount()) return nullptr;
    // Index 0 is the newest: of three scripts it gives m_scripts[2].
    return m_scripts[m_scripts.size() - 1 - size_t(index)];
}

void character::StepScripts() {
    // A step may add or drop scripts: the ones listed now, if still listed.
    const std::vector<script*> listed = m_scripts;
    for (script* s : listed) {
        // Compares the pointer without following it, since an earlier step may have deleted the
        // script.
        if (std::find(m_scripts.begin(), m_scripts.end(), s) == m_scripts.end()) continue;
        // A finished script that is still held stays listed until its holds are released.
        if (s->Step() == -1 && s->GetHoldCount() <= 0) {
            Erase(m_scripts, s);
            delete s;
        }
    }
}

void character::DeleteScripts() {
    while (!m_scripts.empty()) {
        script* s = m_scripts.back();
        m_scripts.pop_back();
        delete s;
    }
}

void character::ForgetScript(script* s) { Erase(m_scripts, s); }

character* character::Create(const char* name, int32_t mode) {
    // Makes WORLD first, so that it gets slot 0. Slots of deleted characters are not reused before
    // ResetCharacterTable, which leaves 99 creations in between.
    GetWorldCharacter();
    CharacterTable& t = Table();
    if (t.count >= kTableSize) return nullptr;
    return new character(name, mode, t.count++);
}

character& GetWorldCharacter() {
    static character* world = [] {
        CharacterTable& t = Table();
        return new character(nullptr, character::FIRE_ONE, t.count++);
    }();
    return *world;
}

character* GetCharacter(int32_t index) {
    GetWorldCharacter();
    if (index < 0 || index >= Table().count) return nullptr;
    return Table().slots[index];
}

int32_t GetCharacterCount() {
    GetWorldCharacter();
    return Table().count;
}

namespace {

bool s_ticking = false;
// Characters deleted during the tick: a step of theirs may still run.
std::vector<character*>& PendingCharacters() {
    static auto* pending = new std::vector<character*>();
    return *pending;
}

}  // namespace

// The character is looked up by pointer in the slots, so a second call during the tick finds
// nothing and does not list it twice.
void DeleteCharacter(character* c) {
    if (!c || c == &GetWorldCharacter()) return;
    CharacterTable& t = Table();
    for (int32_t i = 1; i < t.count; ++i)
        if (t.slots[i] == c) {
            if (s_ticking) {
                t.slots[i] = nullptr;
                PendingCharacters().push_back(c);
            } else {
                delete c;
            }
            return;
        }
}

void BeginRuleTick() { s_ticking = true; }

void EndRuleTick() {
    // Cleared first, so that a character deleted while the pending ones are freed goes at once.
    s_ticking = false;
    auto& pending = PendingCharacters();
    while (!pending.empty()) {
        character* c = pending.back();
        pending.pop_back();
        delete c;
    }
}

void ResetCharacterTable() {
    character& world = GetWorldCharacter();
    CharacterTable& t = Table();
    for (int32_t i = 1; i < t.count; ++i) {
        delete t.slots[i];
        t.slots[i] = nullptr;
    }
    // WORLD has index 0, so count becomes 1 and the next character takes slot 1.
    t.count = world.GetIndex() + 1;
}

int32_t LiveRuleCount() { return static_cast<int32_t>(LiveRules().size()); }
int32_t LiveScriptCount() { return static_cast<int32_t>(LiveScripts().size()); }

void DeleteAllRules() {
    for (int32_t i = 0; i < Table().count; ++i)
        if (character* c = Table().slots[i]) c->GetRuleSet()->DeleteAll();
    // The rules made outside every list (NewRule).
    while (!LiveRules().empty()) {
        Rule* rule = LiveRules().back();
        character* owner = GetCharacter(rule->owner);
        if (owner) owner->GetRuleSet()->DeleteRule(rule);
        // A rule whose character is gone was not deleted above. It is still last in the list and
        // is freed directly, so the loop ends.
        if (!LiveRules().empty() && LiveRules().back() == rule) Free(rule);
    }
}

void DeleteAllScripts() {
    for (int32_t i = 0; i < Table().count; ++i)
        if (character* c = Table().slots[i]) c->DeleteScripts();
    // The dropped ones.
    while (!LiveScripts().empty()) delete LiveScripts().back();
}
