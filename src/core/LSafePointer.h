// Safe pointers: pointers that turn null by themselves when their target is
// destroyed. A target class derives from LSafePointedTo<T>, which keeps the
// list of safe pointers aimed at it; the list nodes come from one
// process-wide pool, so linking costs no heap call.
// Threads: a target and its safe pointers belong to one thread; only the
// node pool is locked.
#pragma once

class LMemoryPool;
class LSafePointedToBase;

#include <cstdint>

// The process-wide pool of list nodes, created on the first call.
LMemoryPool& GetSafePointerLinkPool();
// Nodes taken from the pool and not yet given back.
int32_t SafePointerLinksInUse();
// Frees the pool's arena (at the program's close); refused, false, while
// any node is still in use. The pool stays usable.
bool ReleaseSafePointerLinkPool();

// The untyped part of LSafePointer<U>: its one field, the target.
class LSafePointerBase {
protected:
    LSafePointerBase() = default;
    ~LSafePointerBase() = default;

    void* m_target = nullptr;

    friend class LSafePointedToBase;
};

// The list of safe pointers aimed at one object.
class LSafePointedToBase {
public:
    // A list node: the next node and the safe pointer it names.
    struct Link {
        Link* next;
        LSafePointerBase* pointer;
    };

    LSafePointedToBase() = default;
    // A copy is a new object: nothing points at it yet.
    LSafePointedToBase(const LSafePointedToBase&) : m_links(nullptr) {}
    LSafePointedToBase& operator=(const LSafePointedToBase&) { return *this; }
    // Clears every safe pointer still aimed at the object.
    virtual ~LSafePointedToBase();

    void AddSafePointer(LSafePointerBase* pointer);
    // Unlinks the first node naming the pointer; no node, no change.
    void RemoveSafePointer(LSafePointerBase* pointer);

    // Number of safe pointers aimed at the object (walks the list).
    int CountSafePointers() const;
    // Every safe pointer aimed at the object reads null from now on.
    void ClearSafePointers();

private:
    Link* m_links = nullptr;
};

template <typename T>
class LSafePointedTo : public LSafePointedToBase {};

template <typename U>
class LSafePointer : public LSafePointerBase {
public:
    LSafePointer() = default;
    LSafePointer(U* target) { Attach(target); }
    LSafePointer(const LSafePointer& other) : LSafePointerBase() { Attach(other.Get()); }
    ~LSafePointer() { Detach(); }

    LSafePointer& operator=(const LSafePointer& other) { return *this = other.Get(); }
    LSafePointer& operator=(U* target) {
        if (target != Get()) {
            Detach();
            Attach(target);
        }
        return *this;
    }

    U* Get() const { return static_cast<U*>(m_target); }
    U* operator->() const { return Get(); }
    U& operator*() const { return *Get(); }
    operator U*() const { return Get(); }
    explicit operator bool() const { return m_target != nullptr; }

private:
    // The target is stored first, then the pointer links itself in.
    void Attach(U* target) {
        m_target = target;
        if (target) static_cast<LSafePointedToBase*>(target)->AddSafePointer(this);
    }
    void Detach() {
        if (U* target = Get()) {
            static_cast<LSafePointedToBase*>(target)->RemoveSafePointer(this);
            m_target = nullptr;
        }
    }
};
