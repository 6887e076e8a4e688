/*
 * Implements UI events as a type plus one owned XML element of values, so an event can be built
 * from a layout or from code and read back by name. Setters go through Parameters(), which creates
 * the element on demand; scalar getters go through FindText() and grouped ones through Group().
 * Heap events take cells from a shared locked pool with a short free list per thread in front of
 * it. The count of cells in use decides whether the pool may be released.
 */
#include "ui/UIEvent.h"

#include <atomic>
#include <cstring>
#include <new>

#include "core/LMemory.h"
#include "core/LXML.h"
#include "core/Vector3.h"
#include "scene/Quarn3D_Color.h"
#include "ui/InterfaceUtil.h"

namespace {

LMemoryPool& EventPool() {
    static LMemoryPool pool(int32_t(sizeof(UIEvent)), 100);
    return pool;
}
// Built at static initialisation, so a loader thread never races its creation.
[[maybe_unused]] LMemoryPool& g_eventPoolAtStart = EventPool();
std::atomic<int32_t> g_eventsInUse{0};

// Each thread keeps up to kLocalCells freed cells of its own in front of the
// locked pool, so the common make-and-drop costs no lock. Freeing the pool's
// blocks bumps the generation: caches of an older one are forgotten, never
// used.
constexpr int kLocalCells = 64;
std::atomic<uint32_t> g_poolGeneration{1};
struct LocalCells {
    void* head = nullptr;
    int count = 0;
    uint32_t generation = 0;
};
thread_local LocalCells t_cells;

LocalCells& Cells() {
    LocalCells& c = t_cells;
    const uint32_t generation = g_poolGeneration.load(std::memory_order_acquire);
    // A stale list is dropped without touching its cells, because their blocks may already be
    // freed. A new thread starts at generation 0, so its first call only stamps an empty list.
    if (c.generation != generation) c = LocalCells{nullptr, 0, generation};
    return c;
}

void* TakeCell() {
    LocalCells& c = Cells();
    if (!c.head) return EventPool().Alloc();
    void* cell = c.head;
    // The first bytes of a free cell hold the pointer to the next one. If B was freed after A,
    // head is B and B holds A, so taking B makes A the head again.
    std::memcpy(&c.head, cell, sizeof(void*));
    --c.count;
    return cell;
}

void GiveCell(void* cell) {
    LocalCells& c = Cells();
    // At 64 cells the thread's list is full, and further cells go back to the shared pool.
    if (c.count >= kLocalCells) {
        EventPool().Free(cell);
        return;
    }
    std::memcpy(cell, &c.head, sizeof(void*));
    c.head = cell;
    ++c.count;
}

}  // namespace

plat::CriticalSection& UIEventLock() { return EventPool().GetLock(); }

int32_t UIEventsInUse() { return g_eventsInUse.load(); }

bool ReleaseUIEventPool() {
    if (g_eventsInUse.load() != 0) return false;
    // The generation moves on before the blocks go, so a later Cells() call forgets its list
    // rather than follow links into freed memory.
    g_poolGeneration.fetch_add(1, std::memory_order_acq_rel);
    EventPool().FreeAll();
    return true;
}

void* UIEvent::operator new(size_t size) {
    // Events that fit a cell use the pool; a larger derived type goes to the global heap and is
    // not counted. operator delete must apply the same size test, or memory would go back to the
    // wrong allocator.
    if (size > sizeof(UIEvent)) return ::operator new(size);
    void* cell = TakeCell();
    if (!cell) throw std::bad_alloc();
    ++g_eventsInUse;
    return cell;
}

void UIEvent::operator delete(void* cell, size_t size) {
    if (!cell) return;
    if (size > sizeof(UIEvent)) {
        ::operator delete(cell);
        return;
    }
    GiveCell(cell);
    --g_eventsInUse;
}

UIEvent::UIEvent(MessageId type, const char* text) : m_type(type) { SetString(text, "val"); }

UIEvent::UIEvent(MessageId type, int value) : m_type(type) { SetInt(value, "val"); }

UIEvent::UIEvent(const LXMLElement* element) { ReadXml(element); }

UIEvent::~UIEvent() { delete m_parameters; }

void UIEvent::ReadXml(const LXMLElement* element) {
    if (!element) return;
    delete m_parameters;
    m_parameters = element->Clone();
    const char* name = m_parameters->GetName();
    if (name[0] != '\0') m_type = GetMessageId(name);
}

LXMLElement* UIEvent::Parameters() {
    // The element takes the type's name at this moment; a later SetType() does not rename it.
    if (!m_parameters) m_parameters = new LXMLElement(m_type.GetName());
    return m_parameters;
}

void UIEvent::SetFloat(float value, const char* name) { Parameters()->SetAttributeFloat(name, value); }
void UIEvent::SetInt(int value, const char* name) { Parameters()->SetAttributeInt(name, value); }
void UIEvent::SetString(const char* value, const char* name) {
    Parameters()->SetAttribute(name, value ? value : "");
}
void UIEvent::SetBool(bool value, const char* name) { Parameters()->SetAttributeBool(name, value); }

void UIEvent::SetVec3(const Vector3& value, const char* name) {
    LXMLElement* target = Parameters();
    if (name && name[0] != '\0') {
        target = new LXMLElement(name);
        m_parameters->AppendChild(target);
    }
    target->SetAttributeFloat("x", value.x);
    target->SetAttributeFloat("y", value.y);
    target->SetAttributeFloat("z", value.z);
}

bool UIEvent::FindText(LStr& out, const char* name, bool& fromAttribute) const {
    fromAttribute = false;
    if (!m_parameters || !name) return false;
    if (const LXMLAttribute* attribute = m_parameters->FindAttribute(name)) {
        fromAttribute = true;
        out.Set(attribute->GetValue());
        return true;
    }
    // An attribute wins over text, and only "val" falls back: an element with the text "true" and
    // no attributes still answers GetBool() for "val".
    if (std::strcmp(name, "val") != 0) return false;
    return m_parameters->GetText(out);
}

bool UIEvent::GetFloat(float& out, const char* name) const {
    LStr text;
    bool attribute = false;
    if (!FindText(text, name, attribute)) return false;
    // A temporary attribute does the parsing, so attribute text and element text are read by the
    // same number rules.
    out = LXMLAttribute(nullptr, text.c_str()).GetFloat();
    return true;
}

bool UIEvent::GetInt(int& out, const char* name) const {
    LStr text;
    bool attribute = false;
    if (!FindText(text, name, attribute)) return false;
    out = LXMLAttribute(nullptr, text.c_str()).GetInt();
    return true;
}

bool UIEvent::GetBool(bool& out, const char* name) const {
    LStr text;
    bool attribute = false;
    if (!FindText(text, name, attribute)) return false;
    if (attribute) {
        out = LXMLAttribute(nullptr, text.c_str()).GetBool();
        return true;
    }
    // The text form knows only the two words; anything else ("toggle")
    // answers true and leaves the caller's value for it to interpret.
    if (text.EqualsNoCase("true"))
        out = true;
    else if (text.EqualsNoCase("false"))
        out = false;
    return true;
}

bool UIEvent::GetString(LStr& out, const char* name) const {
    bool attribute = false;
    return FindText(out, name, attribute);
}

// The result points into m_parameters and lasts only until ReadXml() or the destructor deletes
// that element.
const LXMLElement* UIEvent::Group(const char* name) const {
    if (!m_parameters) return nullptr;
    if (!name || name[0] == '\0') return m_parameters;
    return m_parameters->FindChildElement(name);
}

bool UIEvent::GetRect(Rect2f& out, const char* name) const {
    const LXMLElement* group = Group(name);
    return group && ReadXmlRect(group, out);
}

bool UIEvent::GetColor(Quarn3D_Color& out, const char* name) const {
    const LXMLElement* group = Group(name);
    return group && ReadXmlColor(group, out);
}

bool UIEvent::GetVec3(Vector3& out, const char* name) const {
    const LXMLElement* group = Group(name);
    return group && ReadXmlVector3(group, out);
}
