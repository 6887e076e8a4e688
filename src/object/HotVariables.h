// Observable variables: integers, floats, always-dirty integers and
// countdown timers that mission rules watch. A variable that changes puts
// itself on the dirty list; once per game cycle the rule engine propagates
// the dirty list, queueing every rule that watches a dirty variable on its
// character for re-evaluation. Built-in variables (team statistics, the
// selection count, the teams' warp flags) are kept up to date by the game;
// script modules make their own through the scripting table.
//
// Threads: main thread. State: simulation state (the game cycle sets and
// propagates them; the modules save what they own).
#pragma once

#include <cstdint>
#include <list>
#include <vector>

struct Rule;

class hot_type {
public:
    hot_type() = default;
    virtual ~hot_type();
    hot_type(const hot_type&) = delete;
    hot_type& operator=(const hot_type&) = delete;

    // In slot order.
    virtual void AddWatcher(Rule* rule);
    virtual bool RemoveWatcher(Rule* rule);
    virtual void Propagate();
    virtual int16_t IsChanged() const;
    virtual void ClearChanged();
    virtual void MarkChanged();

    // The watchers, newest first.
    int32_t GetWatcherCount() const { return static_cast<int32_t>(m_watchers.size()); }
    Rule* GetWatcher(int32_t index) const;
    bool IsOnDirtyList() const { return m_dirtyListed; }

protected:
    // Onto the front of the dirty list unless already there.
    void ListDirty();
    void UnlistDirty();

    int16_t m_changed = 0;

private:
    friend void PropagateDirty();
    friend void EmptyDirtyList();
    // Newest at the back.
    std::vector<Rule*> m_watchers;
    bool m_dirtyListed = false;
    std::list<hot_type*>::iterator m_dirtyNode;
};

class hot_int : public hot_type {
public:
    hot_int() = default;
    explicit hot_int(int32_t value) : m_value(value) {}
    virtual void Set(int32_t value);
    virtual int32_t GetValue() const { return m_value; }

protected:
    int32_t m_spare = 0;
    int32_t m_value = -1;
};

class hot_float : public hot_type {
public:
    hot_float() = default;
    explicit hot_float(float value) : m_value(value) {}
    virtual void Set(float value);
    virtual float GetValue() const { return m_value; }

private:
    int32_t m_spare = 0;
    float m_value = -1.0f;
};

// Always dirty: its watchers are queued on every tick.
class dirty_int : public hot_int {
public:
    dirty_int();
    int16_t IsChanged() const override { return 1; }
    void ClearChanged() override {}
    // Back on the dirty list (a game opens after the last one emptied it).
    void Relist();
};

// A countdown: fires by becoming 1, then stays dirty for two more
// propagations (2, then 0).
class timer_int : public hot_int {
public:
    timer_int() : hot_int(0) {}
    ~timer_int() override;
    void ClearChanged() override;
    virtual void Start(float seconds);
    virtual void Stop();
    virtual void Tick(float dt);
    virtual float GetRemaining() const { return m_remaining; }
    bool IsRunning() const { return m_activeListed; }

private:
    friend void TickTimers(float dt);
    void Unlist();

    float m_remaining = 0.0f;
    bool m_activeListed = false;
    std::list<timer_int*>::iterator m_activeNode;
};

// The first two steps of every rule-engine tick.
void TickTimers(float dt);
void PropagateDirty();
// The lists' lengths (tests, the benchmark).
int32_t DirtyListCount();
int32_t ActiveTimerCount();
// A game closes: nothing stays listed as dirty.
void EmptyDirtyList();

// Rules that are to be evaluated every cycle watch it.
dirty_int& GetAlwaysEvaluate();

// Variables made for script modules, owned by whoever made them; every
// one still alive is deleted by DeleteMadeVariables (a module's unload).
hot_int* NewHotInt();
dirty_int* NewDirtyInt();
timer_int* NewTimerInt();
hot_float* NewHotFloat();
void DeleteMadeVariable(hot_type* variable);
void DeleteMadeVariables();
int32_t MadeVariableCount();
