// The message that flows between interface components, modes and the command
// dispatcher: a type (a message id) and parameters kept as the attributes of
// one XML element, so a layout adds a parameter by adding an attribute and
// code reads it by name with a preset default.
//
// Threads: events are built on the main thread and on the threads that build
// screens off it; heap events come from one pool guarded by the UI event
// lock. One event belongs to one thread at a time. Presentation state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/LStr.h"
#include "services/NamedId.h"

class LXMLElement;
class Rect2f;
struct Quarn3D_Color;
struct Vector3;
namespace plat {
class CriticalSection;
}

class UIEvent {
public:
    UIEvent() = default;
    explicit UIEvent(MessageId type) : m_type(type) {}
    UIEvent(MessageId type, const char* text);
    UIEvent(MessageId type, int value);
    // A deep copy of element becomes the parameters; its name, when not
    // empty, the type. Null leaves the event empty.
    explicit UIEvent(const LXMLElement* element);
    virtual ~UIEvent();
    UIEvent(const UIEvent&) = delete;
    UIEvent& operator=(const UIEvent&) = delete;

    // Heap events take their cell from the UI event pool.
    static void* operator new(size_t size);
    static void operator delete(void* cell, size_t size);

    void ReadXml(const LXMLElement* element);

    MessageId GetType() const { return m_type; }
    void SetType(MessageId type) { m_type = type; }
    LXMLElement* GetParameters() const { return m_parameters; }
    // Set by the firing component only while the event is being delivered.
    const void* GetContext() const { return m_context; }
    void SetContext(const void* context) { m_context = context; }

    // Setters create the parameter element on first use and replace an
    // attribute of the same name. Numbers are written locale-free.
    void SetFloat(float value, const char* name);
    void SetInt(int value, const char* name);
    void SetString(const char* value, const char* name);
    void SetBool(bool value, const char* name);
    // With a name: a new child element of that name with "x", "y", "z";
    // without: "x", "y", "z" on the parameter element itself.
    void SetVec3(const Vector3& value, const char* name);

    // True when the destination was written; false leaves it untouched. The
    // name "val" falls back on the element's text.
    bool GetFloat(float& out, const char* name) const;
    bool GetInt(int& out, const char* name) const;
    bool GetBool(bool& out, const char* name) const;
    bool GetString(LStr& out, const char* name) const;
    // From the element itself (empty name) or its first child of that name;
    // missing attributes keep the destination's components.
    bool GetRect(Rect2f& out, const char* name) const;
    bool GetColor(Quarn3D_Color& out, const char* name) const;
    bool GetVec3(Vector3& out, const char* name) const;

private:
    LXMLElement* Parameters();
    const LXMLElement* Group(const char* name) const;
    // The attribute's text, or for "val" the element's text.
    bool FindText(LStr& out, const char* name, bool& fromAttribute) const;

    LXMLElement* m_parameters = nullptr;
    MessageId m_type;
    const void* m_context = nullptr;
};

// The UI event lock: guards the pool; screen-building threads take it too.
plat::CriticalSection& UIEventLock();
// Pool cells handed out and not yet given back.
int32_t UIEventsInUse();
// Frees every block of the pool at the program's close; refused, false,
// while an event is still alive. The pool stays usable.
bool ReleaseUIEventPool();
