/*
 * Set marks a variable as changed and puts it on one shared dirty list; a running timer also sits
 * on an active list. TickTimers runs first in a rule-engine tick, so a timer that fires is already
 * listed when PropagateDirty queues the watching rules on their owners. A variable stays listed
 * until its ClearChanged leaves IsChanged at 0. Variables from the New functions are also
 * recorded, so that one call can delete those still alive.
 */
#include "object/HotVariables.h"

#include <algorithm>

#include "object/RuleObjects.h"

namespace {

std::list<hot_type*>& DirtyList() {
    static auto* list = new std::list<hot_type*>();  // static variables unlist themselves at exit
    return *list;
}

std::list<timer_int*>& ActiveTimers() {
    static auto* list = new std::list<timer_int*>();  // static variables unlist themselves at exit
    return *list;
}

// Made for modules, in the order made.
std::vector<hot_type*>& MadeVariables() {
    static auto* made = new std::vector<hot_type*>();  // static variables unlist themselves at exit
    return *made;
}

template <class T>
T* Made() {
    T* v = new T();
    MadeVariables().push_back(v);
    return v;
}

}  // namespace

hot_type::~hot_type() {
    UnlistDirty();
    for (Rule* rule : m_watchers) rule->ForgetVariable(this);
    m_watchers.clear();
}

// The same rule may be added twice: each entry is paired with one NoteVariable, and RemoveWatcher
// undoes just the newest entry.
void hot_type::AddWatcher(Rule* rule) {
    if (!rule) return;
    m_watchers.push_back(rule);
    rule->NoteVariable(this);
}

bool hot_type::RemoveWatcher(Rule* rule) {
    auto it = std::find(m_watchers.rbegin(), m_watchers.rend(), rule);
    if (it == m_watchers.rend()) return false;
    // The reverse iterator's base points one past its element, so it is stepped on first to make
    // erase hit the rule found.
    m_watchers.erase(std::next(it).base());
    rule->ForgetVariable(this);
    return true;
}

Rule* hot_type::GetWatcher(int32_t index) const {
    if (index < 0 || index >= GetWatcherCount()) return nullptr;
    return m_watchers[m_watchers.size() - 1 - size_t(index)];
}

void hot_type::Propagate() {
    for (auto it = m_watchers.rbegin(); it != m_watchers.rend(); ++it) {
        Rule* rule = *it;
        if (rule->queued) continue;
        if (character* owner = GetCharacter(rule->owner)) owner->GetRuleSet()->Queue(rule);
    }
}

int16_t hot_type::IsChanged() const { return m_changed; }
void hot_type::ClearChanged() { m_changed = 0; }
void hot_type::MarkChanged() { m_changed = 1; }

void hot_type::ListDirty() {
    if (m_dirtyListed) return;
    DirtyList().push_front(this);
    m_dirtyNode = DirtyList().begin();
    m_dirtyListed = true;
}

void hot_type::UnlistDirty() {
    if (!m_dirtyListed) return;
    DirtyList().erase(m_dirtyNode);
    m_dirtyListed = false;
}

// Only the first change since the last clear lists the variable; later ones just replace the value
// until the next propagation.
void hot_int::Set(int32_t value) {
    if (value == m_value) return;
    m_value = value;
    if (IsChanged()) return;
    MarkChanged();
    ListDirty();
}

void hot_float::Set(float value) {
    if (value == m_value) return;
    m_value = value;
    if (IsChanged()) return;
    MarkChanged();
    ListDirty();
}

dirty_int::dirty_int() {
    m_changed = 1;
    ListDirty();
}

void dirty_int::Relist() { ListDirty(); }

timer_int::~timer_int() { Unlist(); }

// PropagateDirty calls this after queueing the watchers. A timer that fired is propagated with 1,
// then 2, then 0, and only the third call clears the flag so that it can be unlisted.
void timer_int::ClearChanged() {
    if (m_value == 0)
        m_changed = 0;
    else if (m_value == 1)
        m_value = 2;
    else
        m_value = 0;
}

void timer_int::Unlist() {
    if (!m_activeListed) return;
    ActiveTimers().erase(m_activeNode);
    m_activeListed = false;
}

void timer_int::Start(float seconds) {
    // The negated test also catches NaN. Such a delay fires at once, without waiting for a tick.
    if (!(seconds >= 0.001f)) {
        Stop();
        Set(1);
        return;
    }
    // Restarting a running timer only replaces its time left; a second listing would overwrite
    // m_activeNode and orphan the first node.
    if (!(m_remaining >= 0.001f) && !m_activeListed) {
        ActiveTimers().push_front(this);
        m_activeNode = ActiveTimers().begin();
        m_activeListed = true;
    }
    m_remaining = seconds;
}

void timer_int::Stop() {
    Unlist();
    m_remaining = 0.0f;
}

void timer_int::Tick(float dt) {
    if (!(m_remaining >= 0.001f)) return;
    m_remaining -= dt;
    if (m_remaining < 0.001f) {
        Set(1);
        Unlist();
    }
}

void TickTimers(float dt) {
    auto& timers = ActiveTimers();
    for (auto it = timers.begin(); it != timers.end();) {
        timer_int* t = *it;
        ++it;  // the tick may take the timer off the list
        t->Tick(dt);
    }
}

void PropagateDirty() {
    auto& dirty = DirtyList();
    for (auto it = dirty.begin(); it != dirty.end();) {
        hot_type* v = *it;
        // Step on before the variable can be unlisted, since erasing its node invalidates an
        // iterator to it.
        ++it;
        v->Propagate();
        v->ClearChanged();
        // A dirty_int reports 1 even after the clear, so it stays for the next tick.
        if (v->IsChanged() == 0) v->UnlistDirty();
    }
}

int32_t DirtyListCount() { return static_cast<int32_t>(DirtyList().size()); }
int32_t ActiveTimerCount() { return static_cast<int32_t>(ActiveTimers().size()); }

void EmptyDirtyList() {
    while (!DirtyList().empty()) DirtyList().front()->UnlistDirty();
}

dirty_int& GetAlwaysEvaluate() {
    static dirty_int* always = new dirty_int();  // lives for the run
    return *always;
}

hot_int* NewHotInt() { return Made<hot_int>(); }
dirty_int* NewDirtyInt() { return Made<dirty_int>(); }
timer_int* NewTimerInt() { return Made<timer_int>(); }
hot_float* NewHotFloat() { return Made<hot_float>(); }

void DeleteMadeVariable(hot_type* variable) {
    if (!variable) return;
    auto& made = MadeVariables();
    auto it = std::find(made.begin(), made.end(), variable);
    // Only what the factories made is theirs to delete.
    if (it == made.end()) return;
    made.erase(it);
    delete variable;
}

void DeleteMadeVariables() {
    auto& made = MadeVariables();
    while (!made.empty()) {
        hot_type* v = made.back();
        // Off the record before the delete, so the record never holds a dead pointer.
        made.pop_back();
        delete v;
    }
}

int32_t MadeVariableCount() { return static_cast<int32_t>(MadeVariables().size()); }
