// Data classes: the run-time description of a record layout read from a
// DATACLASS statement (elements with their types, offsets and array forms,
// and the record size). Layouts use the sizes and alignments of the compiled
// types, so a DATACLASS matches the struct the same header compiles to.
//
// Classes are created on the main thread while headers are read at start-up
// and stay registered until the program ends; lookups afterwards only read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/LDynArray.h"
#include "core/LStr.h"

class LHandParser;

class LDataClassElem {
public:
    enum Form : uint8_t {
        FORM_SCALAR = 0,
        FORM_POINTER = 1,      // DC* or VARDC
        FORM_FIXED_ARRAY = 2,  // m_count items in the record
        FORM_SIZED_ARRAY = 3,  // items pointer and count
        FORM_DYN_ARRAY = 4,    // a growable array (USER only)
    };
    enum Flags : uint8_t {
        FLAG_USER = 1,     // set from code only: never read from data or packed
        FLAG_DBINDEX = 2,  // the name is ":database:name"
    };

    // Bytes the element takes in the record, and the boundary it is placed on.
    int32_t RecordSize() const;
    int32_t RecordAlignment() const;
    bool IsUser() const { return (m_flags & FLAG_USER) != 0; }
    // The name without a DBINDEX element's ":database:" part.
    const char* GetPlainName() const;
    // Writes the type as text: "int", "float", "UI16[4]", "STR[]" ...
    const char* TypeText(char* buffer, int size) const;

    LStr m_name;
    uint32_t m_type = 0;
    uint8_t m_form = FORM_SCALAR;
    uint8_t m_flags = 0;
    uint16_t m_count = 0;
    // Enum table of an ENUM, flags table of a FLAG, class of a DC element.
    void* m_aux = nullptr;
    int32_t m_offset = 0;
};

class LDataClass {
public:
    LDataClass(const LDataClass&) = delete;
    LDataClass& operator=(const LDataClass&) = delete;

    // A new element at the current size (placed by the caller).
    LDataClassElem* AddElement(const char* name);
    // Appends a copy of an element (same offset and form).
    LDataClassElem* CopyElement(const LDataClassElem& element);
    // By name without regard to case (a DBINDEX element by its plain name);
    // its index through index when given. Null when absent.
    LDataClassElem* FindElement(const char* name, int* index = nullptr) const;
    void ComputePointerFlag();
    // Shifts every internal pointer of a packed object at address by delta
    // (the distance its block was moved), nested objects included.
    void Relocate(void* address, ptrdiff_t delta) const;
    // Frees the elements and the name.
    void Destroy();

    const LStr& GetName() const { return m_name; }
    int32_t GetSize() const { return m_size; }
    int32_t GetAlignment() const { return m_alignment; }
    bool HasPointers() const { return m_hasPointers; }
    int32_t GetElementCount() const { return m_elements.Count(); }
    LDataClassElem* GetElement(int32_t i) const { return m_elements[i]; }

    // Layout while a declaration is read.
    void PlaceElement(LDataClassElem* element);
    // Raises the size to a multiple of the class alignment.
    void Complete();

    LStr m_name;
    LDynArrayBase<LDataClassElem*> m_elements;
    int32_t m_size = 0;
    int32_t m_alignment = 1;
    bool m_hasPointers = false;
    LDataClass* m_next = nullptr;  // registry bucket chain

private:
    friend LDataClass* CreateDataClass(const char*, const LDataClass*);
    friend void RemoveDataClass(LDataClass*);
    friend struct LDataClassRegistry;
    LDataClass() = default;
    ~LDataClass() { Destroy(); }
};

// A new class, registered at once: empty, or with copies of the parent's
// elements and size.
LDataClass* CreateDataClass(const char* name, const LDataClass* parent);
// Unregisters and destroys a class.
void RemoveDataClass(LDataClass* dataClass);
// The first class registered under name (case-sensitive), or null.
LDataClass* FindDataClassByName(const char* name);

namespace LHandParserDb {
// Reads one DATACLASS statement after its opening pattern was matched;
// parent is null for a plain DATACLASS.
void ReadDataClass(LHandParser& parser, const char* name, const char* parent);
// Reads one element line, the type word already taken. False when the line
// is malformed.
bool ReadDataClassElement(LHandParser& parser, LDataClass* dataClass, const char* typeWord, bool user);
}  // namespace LHandParserDb
