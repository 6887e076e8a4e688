// Named ids: process-wide unique tokens for names, in a tree of parents.
// Ids compare by identity, so a comparison is one pointer comparison; an id
// "is a" kind of another when the other is itself or an ancestor. Message
// types are the children of the root "Message".
// Threads: main thread only (and static initialisation), no lock.
#pragma once

#include "core/LStr.h"

class NamedId {
public:
    NamedId(const NamedId&) = delete;
    NamedId& operator=(const NamedId&) = delete;

    const char* GetName() const { return m_name.c_str(); }
    const NamedId* GetParent() const { return m_parent; }

    // True when other is given and is this id or one of its ancestors.
    bool IsA(const NamedId* other) const;
    // True when name is registered and id is that id or descends from it.
    static bool IsAByName(const NamedId* id, const char* name);

private:
    friend const NamedId* NamedIdRegister(const char* name, const NamedId* parent);
    friend void NamedIdShutdown();

    NamedId(const char* name, const NamedId* parent) : m_name(name), m_parent(parent) {}
    ~NamedId() = default;

    LStr m_name;  // case-sensitive
    const NamedId* m_parent;
};

// The id of name; made with the given parent when the name is new. An existing
// id is returned whatever parent is given: the first registration fixes it.
// Null for a null or over-long name.
const NamedId* NamedIdRegister(const char* name, const NamedId* parent);
// The registered id of name, or null; never makes one.
const NamedId* NamedIdFind(const char* name);
// Deletes every id and the registry (program close, after every holder).
void NamedIdShutdown();
// Grows by one at every NamedIdShutdown: an id cached under an older value
// is gone.
uint32_t NamedIdGeneration();

// A set of ids held from call to call (a struct whose members name their
// ids): made again after the table is rebuilt, so a program opened again in
// the same process never compares against ids of the one before.
template <class Ids>
const Ids& CurrentIds() {
    static Ids ids;
    static uint32_t generation = NamedIdGeneration();
    if (generation != NamedIdGeneration()) {
        ids = Ids();
        generation = NamedIdGeneration();
    }
    return ids;
}

// A message type: the id of a name under the root "Message".
class MessageId {
public:
    constexpr MessageId() = default;
    explicit MessageId(const char* name);
    explicit constexpr MessageId(const NamedId* id) : m_id(id) {}

    const NamedId* GetId() const { return m_id; }
    const char* GetName() const { return m_id ? m_id->GetName() : ""; }
    bool IsValid() const { return m_id != nullptr; }
    bool IsA(const MessageId& other) const { return m_id && m_id->IsA(other.m_id); }

    bool operator==(const MessageId& other) const { return m_id == other.m_id; }
    bool operator!=(const MessageId& other) const { return m_id != other.m_id; }

private:
    const NamedId* m_id = nullptr;
};

// The root of every message id.
const NamedId* MessageRootId();
MessageId GetMessageId(const char* name);
