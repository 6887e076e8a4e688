// Lets a data-definition header compile as C++: the DATACLASS statements the
// hand parser reads become the structs the code reads the same records as.
// A header includes this first and "core/LDataClassDeclEnd.h" last, so the
// statement words stay macros only inside it:
//
//   #include "core/LDataClassDecl.h"
//   CONST int kMaxName = 16;
//   ENUM eSize { Small, Large = 4, Huge };
//   DATACLASS(Thing)
//       char* name;
//       enum eSize size;
//       DBINDEX(DbSound) sound;
//       LSizedArray<int16> list;
//   ENDCLASS
//   #include "core/LDataClassDeclEnd.h"
//
// The record-side types below have the sizes the data-type tags report.
#ifndef PALISADE_CORE_LDATACLASSDECL_TYPES
#define PALISADE_CORE_LDATACLASSDECL_TYPES

#include <cstdint>

#include "core/LDynArray.h"
#include "core/LStr.h"

class LDataClass;

using int8 = int8_t;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using uint = unsigned int;

struct Vec2f {
    float x, y;
};
struct Vec3f {
    float x, y, z;
};
// Blue, green, red, alpha in memory: the value 0xAARRGGBB.
using LRGBA = uint32_t;
// An embedded object of a class named per record.
struct LVarDC {
    void* m_object;
    const LDataClass* m_class;
};
using DBNX = int32_t;

// The record form of a sized array: the items and their count.
template <typename T>
struct LDataSizedArray {
    T* m_data;
    int32_t m_count;
    T& operator[](int32_t i) const { return m_data[i]; }
    int32_t Count() const { return m_count; }
};
static_assert(sizeof(LDataSizedArray<int>) == sizeof(LSizedArray), "sized array record form");

#endif  // PALISADE_CORE_LDATACLASSDECL_TYPES

#define DATACLASS(name) struct name {
#define DATACLASS_INHERIT(name, parent) struct name : public parent {
#define ENDVARS
#define ENDCLASS \
    }            \
    ;
#define USER
#define CONST constexpr
#define ENUM enum
#define ENUMVAL(table, value) (value)
#define FLAGS(table)
#define ENDFLAGS
#define DBINDEX(db) int32_t
#define DC(cls) cls
#define VARDC LVarDC
#define USERPTR(cls) cls*
#define LSizedArray LDataSizedArray
#define LDynArray LDynArrayBase
