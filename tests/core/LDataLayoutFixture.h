// A data-definition header that the tests both compile and read with the
// DATACLASS reader: the two layouts must agree field by field.
#pragma once

#include "core/LDataClassDecl.h"

// The statement layout of a data-definition header, not C++ style.
// clang-format off

CONST int kLayoutNameLength = 16;

ENUM eLayoutKind {
    Small,
    Large = 4,
    Huge,
};

FLAGS(LayoutFlags)
const uint32 LayoutFlags_Busy = 1;
const uint32 LayoutFlags_Done = (1 << 1);
ENDFLAGS

DATACLASS(LayoutInner)
    int16 a;
    char* label;
ENDCLASS

DATACLASS_INHERIT(LayoutInnerEx, LayoutInner)
    int8 more;
ENDCLASS

DATACLASS(LayoutAll)
    char c;
    bool b;
    int8 i8;
    uint8 u8;
    int16 i16;
    uint16 u16;
    int32 i32;
    uint32 u32;
    int i;
    uint u;
    float f;
    Vec2f v2;
    Vec3f v3;
    char* text;
    LRGBA colour;
    enum eLayoutKind kind;
    FLAGS(LayoutFlags) uint32 state;
    DBINDEX(DbLayout) other;
    DC(LayoutInner)* inner;
    int8 gap;
    VARDC any;
    USERPTR(LayoutInner) user;
    USER LStr note;
    char name[kLayoutNameLength];
    int16 pair[2];
    char* names[3];
    LSizedArray<int16> list;
    int8 gap2;
    LSizedArray<char*> strings;
    LSizedArray<DC(LayoutInner)*> inners;
    USER LDynArray<int32> scratch;
    int8 tail;
ENDVARS
    int CountNames() const { return names[0] ? 1 : 0; }
ENDCLASS
// clang-format on

#include "core/LDataClassDeclEnd.h"
