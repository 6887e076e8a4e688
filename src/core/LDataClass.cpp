/*
 * Turns DATACLASS statements into record layouts and keeps the finished classes in one registry of
 * hash buckets. ReadDataClass registers a class, starts it with the parent's elements and size,
 * and hands each element line to ReadDataClassElement, which settles type, name, array size and
 * lookup table before it adds and places the element. Complete then rounds the size and sets the
 * pointer flag, which Relocate tests first when a packed object has moved. Classes refer to each
 * other by plain pointers in m_aux, so a class must outlive the elements that name it.
 */
#include "core/LDataClass.h"

#include <cstring>
#include <new>

#include "core/LDataClassDecl.h"
#include "core/LDataClassDeclEnd.h"
#include "core/LDataTypes.h"
#include "core/LDefHeader.h"
#include "core/LHandParser.h"
#include "core/LLog.h"
#include "core/LMemory.h"
#include "core/LStringComposer.h"
#include "core/LSymbolTable.h"

namespace {

LogSource s_logChdr("HandParserChdr");

using Sev = LHandParser::Severity;

constexpr int kRegistryBuckets = 32;

// Rounds up to the next multiple, so 5 with alignment 4 gives (5 + 3) / 4 * 4 = 8, and 8 stays 8.
// An alignment of 1 or less returns the value as it is, which also keeps the division away from
// zero.
int32_t RoundUp(int32_t value, int32_t alignment) {
    return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

// Records are handled as raw bytes, so pointers are copied in and out with memcpy, which needs
// neither a pointer-typed object nor an aligned address.
void* LoadPtr(const uint8_t* at) {
    void* p;
    std::memcpy(&p, at, sizeof(p));
    return p;
}
void StorePtr(uint8_t* at, void* p) { std::memcpy(at, &p, sizeof(p)); }
// Shifts the pointer stored at at; returns the shifted value.
uint8_t* ShiftPtr(uint8_t* at, ptrdiff_t delta) {
    // Null means no object or no string and must stay null, so it is neither shifted nor written
    // back.
    auto* p = static_cast<uint8_t*>(LoadPtr(at));
    if (p) {
        p += delta;
        StorePtr(at, p);
    }
    return p;
}

bool IsEol(const LUVal* token) {
    return token && token->m_kind == LUVal::KIND_CHAR && token->m_value.i == kTokEol;
}
// A null word matches any string token. A null token matches nothing, so callers may pass the
// result of a peek straight in.
bool IsWord(const LUVal* token, const char* word) {
    return token && token->m_kind == LUVal::KIND_STRING && token->m_value.text &&
           (!word || std::strcmp(token->m_value.text, word) == 0);
}
}  // namespace

// The registry owns every class and the element pool; it goes last, at exit.
struct LDataClassRegistry {
    LDataClass* m_buckets[kRegistryBuckets] = {};
    // The second argument is the number of whole elements that fit in 2048 bytes.
    LMemoryPool m_elements{int32_t(sizeof(LDataClassElem)), int32_t(2048 / sizeof(LDataClassElem))};

    // The body runs before the member pool is destroyed, so the elements that each class gives
    // back through Destroy still find a live pool.
    ~LDataClassRegistry() {
        for (LDataClass*& bucket : m_buckets) {
            while (bucket) {
                // The link is read first because the delete frees the object that holds it.
                LDataClass* next = bucket->m_next;
                delete bucket;
                bucket = next;
            }
        }
    }
    // Elements are built in pool memory with placement new, so they must go back through
    // FreeElement, which runs the destructor by hand. A plain delete would hand pool memory to the
    // heap.
    LDataClassElem* NewElement() { return new (m_elements.Alloc()) LDataClassElem; }
    void FreeElement(LDataClassElem* element) {
        element->~LDataClassElem();
        m_elements.Free(element);
    }
};

namespace {
LDataClassRegistry& Registry() {
    // Built on the first call, so the registry is ready even when another static initializer is
    // the first to use it.
    static LDataClassRegistry registry;
    return registry;
}
}  // namespace

// ---------------------------------------------------------------- elements

int32_t LDataClassElem::RecordSize() const {
    // Both array templates take the same room in the record whatever they hold, so the item type
    // is not looked at. The items themselves lie outside the record.
    if (m_form == FORM_SIZED_ARRAY) return int32_t(sizeof(LDataSizedArray<void*>));
    if (m_form == FORM_DYN_ARRAY) return int32_t(sizeof(LDynArrayBase<int32_t>));
    const LDataTypeInfo* info = FindDataTypeInfo(m_type);
    // An unregistered type counts as 0 bytes, and RecordAlignment gives 1 for it.
    // ReadDataClassElement rejects such types before it places an element.
    const int32_t item = info ? info->size : 0;
    // Only this form multiplies: a 2-byte type with m_count 4 takes 8 bytes. The other forms may
    // have m_count 0, which must not turn their size into 0.
    return m_form == FORM_FIXED_ARRAY ? item * int32_t(m_count) : item;
}

int32_t LDataClassElem::RecordAlignment() const {
    if (m_form == FORM_SIZED_ARRAY) return int32_t(alignof(LDataSizedArray<void*>));
    if (m_form == FORM_DYN_ARRAY) return int32_t(alignof(LDynArrayBase<int32_t>));
    const LDataTypeInfo* info = FindDataTypeInfo(m_type);
    return info ? info->alignment : 1;
}

// The result points into m_name, so it is valid only while the element lives and its name is
// unchanged. For ":units:target" the search starts after the first colon, finds the second one and
// returns "target".
const char* LDataClassElem::GetPlainName() const {
    const char* name = m_name.c_str();
    if ((m_flags & FLAG_DBINDEX) && name[0] == ':') {
        const char* second = std::strchr(name + 1, ':');
        if (second) return second + 1;
    }
    return name;
}

const char* LDataClassElem::TypeText(char* buffer, int size) const {
    LStringComposer out(buffer, size);
    switch (m_type) {
        case TAG_IN32:
            out.Append("int");
            break;
        case TAG_FLOT:
            out.Append("float");
            break;
        default: {
            char tag[8];
            out.Append(DataTypeTagText(m_type, tag));
            break;
        }
    }
    // The suffix comes from the form alone, so a growable array and a sized array both read as
    // "[]".
    if (m_form == FORM_FIXED_ARRAY)
        out.AppendFormat("[%d]", int(m_count));
    else if (m_form == FORM_SIZED_ARRAY || m_form == FORM_DYN_ARRAY)
        out.Append("[]");
    else if (m_form == FORM_POINTER)
        out.Append("*");
    return buffer;
}

// ---------------------------------------------------------------- classes

LDataClassElem* LDataClass::AddElement(const char* name) {
    LDataClassElem* element = Registry().NewElement();
    element->m_name.Set(name);
    // A provisional offset without alignment. PlaceElement sets the real one once type, form and
    // count are known.
    element->m_offset = m_size;
    // A negative result means the list did not take the element. Nothing else would own it then,
    // so it goes back to the pool.
    if (m_elements.Add(element) < 0) {
        Registry().FreeElement(element);
        return nullptr;
    }
    return element;
}

// Leaves the size and alignment of the class alone, because the copied offset is only right in a
// class that starts with the source's layout. CreateDataClass takes over the parent's size and
// alignment for that reason. The m_aux pointer is shared with the source, not owned.
LDataClassElem* LDataClass::CopyElement(const LDataClassElem& source) {
    LDataClassElem* element = Registry().NewElement();
    element->m_name = source.m_name;
    element->m_type = source.m_type;
    element->m_form = source.m_form;
    element->m_flags = source.m_flags;
    element->m_count = source.m_count;
    element->m_aux = source.m_aux;
    element->m_offset = source.m_offset;
    if (m_elements.Add(element) < 0) {
        Registry().FreeElement(element);
        return nullptr;
    }
    return element;
}

// The first match wins, and inherited elements come first in the list, so a parent's element hides
// a later one with the same name. The index is left untouched when nothing matches.
LDataClassElem* LDataClass::FindElement(const char* name, int* index) const {
    if (!name) return nullptr;
    for (int32_t i = 0; i < m_elements.Count(); ++i) {
        if (EqualsNoCase(m_elements[i]->GetPlainName(), name)) {
            if (index) *index = i;
            return m_elements[i];
        }
    }
    return nullptr;
}

// Type, form and count must be set before this call, since size and alignment are worked out from
// them. With m_size 5, an element of 4 bytes on a 4-byte boundary goes to offset 8 and m_size
// becomes 12. The class alignment ends up as the largest one of its elements.
void LDataClass::PlaceElement(LDataClassElem* element) {
    const int32_t alignment = element->RecordAlignment();
    element->m_offset = RoundUp(m_size, alignment);
    m_size = element->m_offset + element->RecordSize();
    if (alignment > m_alignment) m_alignment = alignment;
}

void LDataClass::Complete() {
    // The class alignment is final only after the last element is placed, so this must come last.
    // The padding keeps records aligned in a row: 13 bytes with alignment 8 become 16. A derived
    // class starts after this padding, because it copies the rounded size.
    m_size = RoundUp(m_size, m_alignment);
    ComputePointerFlag();
}

// The answer depends on the class's own elements only, inherited copies included. Any object
// element counts even when the class it points to holds no pointers, because the pointer to the
// object itself has to be shifted.
void LDataClass::ComputePointerFlag() {
    m_hasPointers = false;
    for (const LDataClassElem* e : m_elements) {
        const bool objects = e->m_type == TAG_DC || e->m_type == TAG_DCVR;
        if (objects || e->m_type == TAG_STR || e->m_form == LDataClassElem::FORM_SIZED_ARRAY ||
            e->m_form == LDataClassElem::FORM_DYN_ARRAY) {
            m_hasPointers = true;
            return;
        }
    }
}

void LDataClass::Destroy() {
    // Elements come from the registry's pool and the list holds only pointers to them, so they
    // must be freed before the list storage goes.
    for (LDataClassElem* element : m_elements) Registry().FreeElement(element);
    m_elements.FreeStorage();
    m_name.Set(nullptr);
}

// Call this after the block has been moved: address is the new place, while the pointers stored
// inside still hold old addresses. If a block moved from 1000 to 1600, delta is 600 and a stored
// 1040 becomes 1640. Run it once per move, and let each nested object be reached through one
// pointer only, since a second visit would shift its contents again.
void LDataClass::Relocate(void* address, ptrdiff_t delta) const {
    if (!m_hasPointers || !address) return;
    auto* base = static_cast<uint8_t*>(address);
    for (const LDataClassElem* e : m_elements) {
        uint8_t* p = base + e->m_offset;
        const bool isDc = e->m_type == TAG_DC;
        const bool isDcvr = e->m_type == TAG_DCVR;
        const auto* itemClass = static_cast<const LDataClass*>(e->m_aux);
        // One object item: its pointer, and for VARDC its class after it.
        auto relocateObject = [&](uint8_t* item) {
            // The pointer is shifted before it is followed, because the nested object already lies
            // at its new address.
            uint8_t* object = ShiftPtr(item, delta);
            if (!object) return;
            const LDataClass* cls =
                isDcvr ? static_cast<const LDataClass*>(LoadPtr(item + sizeof(void*))) : itemClass;
            // The class pointer after a VARDC item is read but not shifted, since it refers to the
            // registry and not to the moved block. Without a class the object's pointer is still
            // corrected, but its contents are left alone.
            if (cls) cls->Relocate(object, delta);
        };
        // The step between items: a VARDC item is a pointer together with its class, while DC and
        // string items are bare pointers.
        const int32_t itemSize = isDcvr ? int32_t(sizeof(LVarDC)) : int32_t(sizeof(void*));
        switch (e->m_form) {
            case LDataClassElem::FORM_SCALAR:
            case LDataClassElem::FORM_POINTER:
                if (isDc || isDcvr)
                    relocateObject(p);
                else if (e->m_type == TAG_STR)
                    ShiftPtr(p, delta);
                break;
            case LDataClassElem::FORM_FIXED_ARRAY:
                if (isDc || isDcvr) {
                    for (int32_t i = 0; i < e->m_count; ++i) relocateObject(p + i * itemSize);
                } else if (e->m_type == TAG_STR) {
                    for (int32_t i = 0; i < e->m_count; ++i) ShiftPtr(p + i * itemSize, delta);
                }
                break;
            case LDataClassElem::FORM_SIZED_ARRAY: {
                // The items pointer is shifted even when the count is 0, and the items are then
                // read at their new address. The count sits in the record right after the pointer.
                uint8_t* items = ShiftPtr(p, delta);
                int32_t count;
                std::memcpy(&count, p + sizeof(void*), sizeof(count));
                if (!items || count <= 0) break;
                if (isDc || isDcvr) {
                    for (int32_t i = 0; i < count; ++i) relocateObject(items + i * itemSize);
                } else if (e->m_type == TAG_STR) {
                    for (int32_t i = 0; i < count; ++i) ShiftPtr(items + i * itemSize, delta);
                }
                break;
            }
            default:
                break;  // growable arrays are USER: set by code, never packed
        }
    }
}

// The class is registered before its own elements are read, so a DC element can name the class it
// belongs to. The pointer flag is not taken from the parent, because Complete works it out from
// the copied elements.
LDataClass* CreateDataClass(const char* name, const LDataClass* parent) {
    auto* cls = new LDataClass;
    cls->m_name.Set(name);
    if (parent) {
        cls->m_size = parent->m_size;
        cls->m_alignment = parent->m_alignment;
        for (const LDataClassElem* e : parent->m_elements) cls->CopyElement(*e);
    }
    // New classes go to the end of the chain, so when a name is used twice the class registered
    // first is the one FindDataClassByName returns.
    LDataClass** link = &Registry().m_buckets[LDataNameHash(name) % kRegistryBuckets];
    while (*link) link = &(*link)->m_next;
    *link = cls;
    return cls;
}

// The bucket is found from the name, so the name must not change while the class is registered.
// Elements of other classes may hold this pointer in m_aux, so remove a class only while nothing
// else refers to it.
void RemoveDataClass(LDataClass* cls) {
    if (!cls) return;
    LDataClass** link = &Registry().m_buckets[LDataNameHash(cls->m_name.c_str()) % kRegistryBuckets];
    while (*link && *link != cls) link = &(*link)->m_next;
    // The class is unlinked before the delete, otherwise the chain would keep a dangling pointer.
    if (*link) *link = cls->m_next;
    delete cls;
}

LDataClass* FindDataClassByName(const char* name) {
    if (!name) return nullptr;
    for (LDataClass* cls = Registry().m_buckets[LDataNameHash(name) % kRegistryBuckets]; cls;
         cls = cls->m_next)
        if (cls->m_name.Equals(name)) return cls;
    return nullptr;
}

// ---------------------------------------------------------------- DATACLASS reader

namespace {

enum ArrayKind { ARRAY_NONE, ARRAY_SIZED, ARRAY_DYN };

// The tag of an item type inside LSizedArray< > / LDynArray< >, with the
// names its aux lookup needs. False after reporting.
bool ReadArrayItemType(LHandParser& parser, const char* templateName, uint32_t& tag, LStr& auxName,
                       LStr& dbName) {
    // Try fills one slot per token of its pattern, punctuation included, so in "( %s ) *" the word
    // is v[1] and the four tokens just fit.
    LUVal v[4];
    if (!parser.ExpectChar('<')) {
        parser.ParseError(Sev::SEV_SERIOUS, "Expected < in %s definition\n", templateName);
        return false;
    }
    // An optional const is taken and dropped, as it has no effect on the layout.
    parser.ExpectWord(nullptr, "const");
    LStr item;
    if (!parser.ExpectWord(&item, nullptr)) {
        parser.ParseError(Sev::SEV_SERIOUS, "Expected array type name in %s definition\n", templateName);
        return false;
    }
    if (item.Equals("enum")) {
        if (!parser.ExpectWord(&auxName, nullptr)) {
            parser.ParseError(Sev::SEV_SERIOUS, "enum keyword not followed by enumeration typename\n");
            return false;
        }
        tag = TAG_ENUM;
    } else if (item.Equals("DC")) {
        if (!parser.Try("( %s ) *", v, 4)) {
            parser.ParseError(Sev::SEV_SERIOUS, "DC keyword not followed by (classname)*\n");
            return false;
        }
        auxName.Set(v[1].m_value.text);
        tag = TAG_DC;
    } else if (item.Equals("USERPTR")) {
        parser.ParseError(Sev::SEV_SERIOUS, "Cannot have LSizeArray of USERPTR\n");
        return false;
    } else if (item.EqualsNoCase("char")) {
        // The star decides the type: "char*" gives string items, a plain "char" gives single
        // characters.
        tag = parser.ExpectChar('*') ? TAG_STR : TAG_CHAR;
    } else if (item.EqualsNoCase("DBINDEX")) {
        if (!parser.Try("( %s )", v, 4)) {
            parser.ParseError(Sev::SEV_SERIOUS, "DBINDEX keyword not followed by (dbname)\n");
            return false;
        }
        dbName.Set(v[1].m_value.text);
        tag = TAG_DBNX;
    } else {
        tag = LookupDataTypeName(item.c_str());
        // Enum, DC and user types are refused when they arrive by this general lookup, because
        // only the branches above read the extra names they need.
        if (!tag || tag == TAG_DC || tag == TAG_ENUM || tag == TAG_USER) {
            parser.ParseError(
                Sev::SEV_SERIOUS,
                "Can't recognize element type name [%s] in DATACLASS declaration [%s] - exiting!\n",
                item.c_str(), templateName);
            return false;
        }
    }
    if (!parser.ExpectChar('>')) {
        parser.ParseError(Sev::SEV_SERIOUS, "Expected > in %s definition\n", templateName);
        return false;
    }
    return true;
}

}  // namespace

// Nothing is added to the class until step 12, so every false return leaves its elements and size
// as they were. The tokens read up to then are not put back, so the caller cannot try the same
// line again.
bool LHandParserDb::ReadDataClassElement(LHandParser& parser, LDataClass* cls, const char* typeWordIn,
                                         bool user) {
    const char* className = cls->m_name.c_str();
    LStr typeWord(typeWordIn);
    LUVal v[8];

    // 1. Prefixes.
    bool flagsPrefix = false;
    LStr flagsName;
    // The prefix form is "FLAGS ( name ) type", so the real type word is read here and replaces
    // FLAGS for all later steps.
    if (typeWord.Equals("FLAGS")) {
        if (!parser.Try("( %s )", v, 8)) {
            parser.ParseError(Sev::SEV_SERIOUS, "Bad syntax:  FLAGS should be followed by '( flagname )'!\n");
            return false;
        }
        flagsName.Set(v[1].m_value.text);
        flagsPrefix = true;
        if (!parser.ExpectWord(&typeWord, nullptr)) {
            parser.ParseError(Sev::SEV_SERIOUS, "Bad syntax:  FLAGS should be followed by '( flagname )'!\n");
            return false;
        }
    }
    ArrayKind arrayKind = ARRAY_NONE;
    uint32_t tag = 0;
    LStr auxName, dbName;
    bool pointer = false;
    bool userPtr = false;
    // The two array templates are opposites: LSizedArray is refused with USER, and LDynArray is
    // accepted only with it.
    if (typeWord.Equals("LSizedArray")) {
        if (user) {
            parser.ParseError(Sev::SEV_MINOR,
                              "Can't put USER flag on LSizedArray in DATACLASS declaration [%s]\n",
                              className);
            return false;
        }
        arrayKind = ARRAY_SIZED;
    } else if (typeWord.Equals("LDynArray")) {
        if (!user) {
            parser.ParseError(Sev::SEV_SERIOUS,
                              "Can't use LDynArray<> except in USER fields - bad elem in DATACLASS [%s]\n",
                              className);
            return false;
        }
        arrayKind = ARRAY_DYN;
    }

    if (arrayKind != ARRAY_NONE) {
        if (!ReadArrayItemType(parser, "LSizedArray", tag, auxName, dbName)) return false;
    } else {
        // 2. - 5. The scalar type word.
        if (typeWord.Equals("LStr") && !user) {
            parser.ParseError(Sev::SEV_SERIOUS,
                              "Can't use LStr except in USER fields - bad elem in DATACLASS [%s]\n",
                              className);
            return false;
        }
        // A DBINDEX brings its database name in parentheses. That name is kept apart here and
        // joined to the element name in step 8.
        if (typeWord.EqualsNoCase("DBINDEX")) {
            if (!parser.Try("( %s )", v, 8)) {
                parser.ParseError(Sev::SEV_SERIOUS, "DBINDEX keyword not followed by (dbname)\n");
                return false;
            }
            dbName.Set(v[1].m_value.text);
            tag = TAG_DBNX;
        } else {
            tag = LookupDataTypeName(typeWord.c_str());
            if (!tag) {
                parser.ParseError(Sev::SEV_SERIOUS,
                                  "Can't recognize element type name [%s] in DATACLASS declaration [%s] - "
                                  "exiting!\n",
                                  typeWord.c_str(), className);
                return false;
            }
        }
        if (tag == TAG_ENUM) {
            if (!parser.ExpectWord(&auxName, nullptr)) {
                parser.ParseError(Sev::SEV_SERIOUS, "enum keyword not followed by enumeration typename\n");
                return false;
            }
        } else if (tag == TAG_DC) {
            if (!parser.Try("( %s )", v, 8)) {
                parser.ParseError(Sev::SEV_SERIOUS, "DC keyword not followed by (classname)\n");
                return false;
            }
            auxName.Set(v[1].m_value.text);
        } else if (tag == TAG_USER) {
            if (!parser.Try("( %s )", v, 8)) {
                parser.ParseError(Sev::SEV_SERIOUS, "USERPTR keyword not followed by (classname)\n");
                return false;
            }
            // USERPTR marks the element as USER by itself, even when the line has no USER word.
            userPtr = true;
        }
        // A star is allowed in two cases: "char*" turns into the string type, and "DC ( name ) *"
        // sets the pointer form. For DC the star is required.
        if (parser.ExpectChar('*')) {
            if (tag == TAG_CHAR) {
                tag = TAG_STR;
            } else if (tag == TAG_DC) {
                pointer = true;
            } else {
                parser.ParseError(Sev::SEV_SERIOUS, "May only have ptrs (*) with char* and DC*\n");
                return false;
            }
        } else if (tag == TAG_DC) {
            parser.ParseError(Sev::SEV_SERIOUS, "DC entries must include *\n");
            return false;
        } else if (tag == TAG_DCVR) {
            // VARDC takes the pointer form without a star.
            pointer = true;
        }
    }

    // 6. FLAGS members.
    if (flagsPrefix) {
        // Only the tag changes, so a uint32 field becomes a FLAG field and its flags table is
        // looked up in step 11. For any other type the prefix is reported and the element is kept
        // with its plain type.
        if (tag == TAG_UI32) {
            tag = TAG_FLAG;
        } else {
            parser.ParseError(Sev::SEV_MINOR, "FLAGS members must be 'uint32', dropping flags\n");
            flagsPrefix = false;
        }
    }
    // 7.
    if (!FindDataTypeInfo(tag)) {
        parser.ParseError(Sev::SEV_SERIOUS,
                          "Element type [%s] in DATACLASS declaration [%s] is not registered - exiting!\n",
                          DataTypeTagText(tag), className);
        return false;
    }
    // 8. The name.
    LStr name;
    if (!parser.ExpectWord(&name, nullptr)) {
        parser.ParseError(Sev::SEV_SERIOUS,
                          "Expected element name in DATACLASS declaration [%s] - exiting!\n", className);
        return false;
    }
    // Names are stored without the member prefix, so "m_count" becomes "count" and FindElement has
    // to be asked for "count".
    if (std::strncmp(name.c_str(), "m_", 2) == 0) name.Erase(0, 2);
    // "DBINDEX ( units ) m_target" is stored as ":units:target". The same condition sets
    // FLAG_DBINDEX in step 12, and GetPlainName needs both the flag and the colons to find the
    // plain part.
    if (tag == TAG_DBNX && !dbName.IsEmpty()) {
        LStr full(":");
        full.Append(dbName.c_str());
        full.Append(":");
        full.Append(name.c_str());
        name = full;
    }

    // 9. A fixed array.
    int32_t count = 0;
    // The size can be a number, "ENUMVAL ( enum , value )", or the name of an integer constant,
    // tried in that order. ENUMVAL must come before the plain word, which would otherwise take it
    // for a constant's name.
    if (parser.ExpectChar('[')) {
        const char* tw = typeWord.c_str();
        if (arrayKind != ARRAY_NONE) {
            parser.ParseError(
                Sev::SEV_SERIOUS,
                "Can't have array of sized-arrays in element [%s] in DATACLASS [%s] - exiting!\n", tw,
                className);
            return false;
        }
        LStr word;
        if (parser.MatchInt(count)) {
        } else if (parser.Try("ENUMVAL ( %s , %s )", v, 8)) {
            // The pattern's tokens are counted from 0, with ENUMVAL in v[0] and the parenthesis in
            // v[1], so the two names are v[2] and v[4].
            const LStr enumName(v[2].m_value.text), valueName(v[4].m_value.text);
            const LEnumTable* table = FindEnumTable(enumName.c_str());
            if (!table) {
                parser.ParseError(Sev::SEV_SERIOUS,
                                  "Array size based on unknown ENUM [%s] in DATACLASS [%s] - exiting!\n",
                                  enumName.c_str(), className);
                return false;
            }
            if (!table->Lookup(valueName.c_str(), count)) {
                parser.ParseError(Sev::SEV_SERIOUS,
                                  "Array size based on unknown ENUM value [%s] ENUM [%s] in DATACLASS [%s] - "
                                  "exiting!\n",
                                  valueName.c_str(), enumName.c_str(), className);
                return false;
            }
        } else if (parser.ExpectWord(&word, nullptr)) {
            // A parser without a definition table is handled like an unknown name.
            LSymbolTableUVal* defs = parser.GetDefinitionTable();
            const auto* symbol = defs ? defs->Find(word.c_str()) : nullptr;
            if (!symbol) {
                parser.ParseError(
                    Sev::SEV_SERIOUS,
                    "Array size based on unknown CONST value [%s] in DATACLASS [%s] - exiting!\n",
                    word.c_str(), className);
                return false;
            }
            if (symbol->m_value.m_kind != LUVal::KIND_INT) {
                parser.ParseError(
                    Sev::SEV_SERIOUS,
                    "Array size based on non-integer CONST value [%s] in DATACLASS [%s] - exiting!\n",
                    word.c_str(), className);
                return false;
            }
            count = symbol->m_value.m_value.i;
        } else {
            parser.ParseError(Sev::SEV_SERIOUS,
                              "Missing array size in element [%s] in DATACLASS [%s] - exiting!\n", tw,
                              className);
            return false;
        }
        // The count is kept in 16 bits; a record must stay far below 2 GB.
        if (count < 1 || count > 65535) {
            // A size of 0 has to stop here as well, because step 12 takes count 0 to mean that the
            // element is no array.
            parser.ParseError(Sev::SEV_SERIOUS,
                              "Array size %d out of range (1 to 65535) in element [%s] in DATACLASS [%s] - "
                              "exiting!\n",
                              count, name.c_str(), className);
            return false;
        }
        if (!parser.ExpectChar(']')) {
            parser.ParseError(
                Sev::SEV_SERIOUS,
                "Missing closing ] in array spec in element [%s] in DATACLASS [%s] - exiting!\n", tw,
                className);
            return false;
        }
    }
    // 10.
    parser.ExpectChar(';');

    // 11. The aux.
    void* aux = nullptr;
    // These tables and classes must be registered before the line that uses them is read, since
    // the pointer is looked up once and then kept. A VARDC gets no aux, because each of its items
    // carries its own class.
    if (tag == TAG_ENUM) {
        aux = FindEnumTable(auxName.c_str());
        if (!aux) {
            parser.ParseError(Sev::SEV_SERIOUS, "Enum type name: %s is not registered\n", auxName.c_str());
            return false;
        }
    } else if (tag == TAG_FLAG) {
        aux = FindFlagsTable(flagsName.c_str());
        if (!aux) {
            parser.ParseError(Sev::SEV_SERIOUS, "Flags type name: %s is not registered\n", flagsName.c_str());
            return false;
        }
    } else if (tag == TAG_DC) {
        // The class being read is already registered, so a record may hold a pointer to its own
        // kind. If an older class has the same name, the older one is found.
        aux = FindDataClassByName(auxName.c_str());
        if (!aux) {
            parser.ParseError(Sev::SEV_SERIOUS, "DalaClass name: %s is not registered\n", auxName.c_str());
            return false;
        }
    }

    // 12. The layout.
    LDataClassElem* element = cls->AddElement(name.c_str());
    if (!element) return false;
    element->m_type = tag;
    element->m_aux = aux;
    // The array forms are tested before the pointer form, so "DC ( name ) * m_items[4]" becomes a
    // fixed array of 4 with type DC, and Relocate knows from the type that its items are pointers.
    if (arrayKind == ARRAY_SIZED)
        element->m_form = LDataClassElem::FORM_SIZED_ARRAY;
    else if (arrayKind == ARRAY_DYN)
        element->m_form = LDataClassElem::FORM_DYN_ARRAY;
    else if (count > 0)
        element->m_form = LDataClassElem::FORM_FIXED_ARRAY;
    else if (pointer)
        element->m_form = LDataClassElem::FORM_POINTER;
    // The range check in step 9 keeps this cast exact. Without it a size of 70000 would be stored
    // as 4464. Elements that are not fixed arrays store 0.
    element->m_count = uint16_t(count);
    if (user || userPtr) element->m_flags |= LDataClassElem::FLAG_USER;
    if (tag == TAG_DBNX && !dbName.IsEmpty()) element->m_flags |= LDataClassElem::FLAG_DBINDEX;
    // Must follow the assignments above, because the element's room in the record depends on type,
    // form and count.
    cls->PlaceElement(element);
    return true;
}

// Each element line either extends the layout or, when malformed, removes the whole class again,
// so a class never stays registered with such a line skipped and the later offsets wrong.
void LHandParserDb::ReadDataClass(LHandParser& parser, const char* nameIn, const char* parentName) {
    const LStr name(nameIn);
    const LDataClass* parent = nullptr;
    if (parentName) {
        // The parent is looked up before the new class exists, so an unknown parent leaves nothing
        // registered, and a class that names itself as parent can only find an earlier one.
        parent = FindDataClassByName(parentName);
        if (!parent) {
            parser.ParseError(Sev::SEV_SERIOUS, "DATACLASS parent class: %s not found - exiting!\n",
                              parentName);
            return;
        }
    }
    LDataClass* cls = CreateDataClass(name.c_str(), parent);
    auto context = parser.PushContext("Reading DATACLASS definition: %s\n", name.c_str());

    // Tested before the first element and again after each step, so a class may go straight to
    // ENDVARS and then has only its inherited elements.
    bool skipToEnd = parser.ExpectWord(nullptr, "ENDVARS");
    while (!skipToEnd) {
        const LUVal* token = parser.PeekToken(0);
        if (IsWord(token, nullptr)) {
            if (EqualsNoCase(token->m_value.text, "ENDCLASS")) {
                LUVal taken;
                // The peek left ENDCLASS in the input, so it has to be taken here for the next
                // statement to start behind it.
                parser.TakeToken(taken);
                break;
            }
            // The prefixes are read in a fixed order: USER, then const, then the type word. Only
            // USER is passed on.
            const bool user = parser.ExpectWord(nullptr, "USER");
            parser.ExpectWord(nullptr, "const");
            LStr typeWord;
            if (!parser.ExpectWord(&typeWord, nullptr)) {
                parser.ParseError(Sev::SEV_SERIOUS, "Invalid tokens found inside DATACLASS [%s] - exiting!\n",
                                  name.c_str());
                break;
            }
            if (!ReadDataClassElement(parser, cls, typeWord.c_str(), user)) {
                // After this cls is gone, so the method has to return without reaching Complete or
                // the log below.
                RemoveDataClass(cls);
                return;
            }
        } else if (IsEol(token)) {
            LUVal taken;
            parser.TakeToken(taken);
        } else {
            // The end of the input comes here too, since a null token fails both tests above. The
            // break is needed because the token is not taken, and the loop would meet it again.
            parser.ParseError(Sev::SEV_SERIOUS, "Invalid tokens found inside DATACLASS [%s] - exiting!\n",
                              name.c_str());
            break;
        }
        skipToEnd = parser.ExpectWord(nullptr, "ENDVARS");
    }
    // Needed only when ENDVARS ended the loop. An ENDCLASS found by the loop has already been
    // taken, and skipping on from there would run into the statements that follow.
    if (skipToEnd) {
        // Member functions and other code after ENDVARS are not read.
        while (parser.MoreTokens()) {
            LUVal taken;
            parser.TakeToken(taken);
            if (taken.m_kind == LUVal::KIND_STRING && taken.m_value.text &&
                EqualsNoCase(taken.m_value.text, "ENDCLASS"))
                break;
        }
    }

    // Needed before the class is used: until now the size lacks its end padding and m_hasPointers
    // is false, which would make Relocate return without shifting anything.
    cls->Complete();
    LLOG_LOG(s_logChdr, "Definition of DATACLASS: %s\n", cls->m_name.c_str());
    // Inherited elements are listed too, and DBINDEX elements appear with their full
    // ":database:name".
    for (const LDataClassElem* e : cls->m_elements) {
        char tag[8];
        LLOG_LOG(s_logChdr, "elem %s: offset: %d, type: %s\n", e->m_name.c_str(), int(e->m_offset),
                 DataTypeTagText(e->m_type, tag));
    }
}
