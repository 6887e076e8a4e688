/*
 * Maps type tags to the size and alignment of the matching compiled type, and type names from
 * headers to tags. The two tables are independent: name lookup works at any time, while
 * FindDataTypeInfo finds nothing until RegisterDataTypes has copied the built-in entries into the
 * registry.
 */
#include "core/LDataTypes.h"

#include <cstring>
#include <map>
#include <string_view>

#include "core/LDataClassDecl.h"
#include "core/LDataClassDeclEnd.h"
#include "core/LDynArray.h"
#include "core/LStr.h"

namespace {

// Sizes and alignments are those of the compiled types: the layouts the
// DATACLASS reader computes must match the structs the code reads.
template <typename T>
constexpr LDataTypeInfo InfoOf() {
    return LDataTypeInfo{int32_t(sizeof(T)), int32_t(alignof(T))};
}

struct TagEntry {
    uint32_t tag;
    LDataTypeInfo info;
};

// The registry keeps pointers into this array, so its entries must stay in place for the whole
// run.
const TagEntry kTags[] = {
    {TAG_CHAR, InfoOf<char>()},    {TAG_BOOL, InfoOf<bool>()},     {TAG_IN8, InfoOf<int8_t>()},
    {TAG_UI8, InfoOf<uint8_t>()},  {TAG_IN16, InfoOf<int16_t>()},  {TAG_UI16, InfoOf<uint16_t>()},
    {TAG_IN32, InfoOf<int32_t>()}, {TAG_UI32, InfoOf<uint32_t>()}, {TAG_FLOT, InfoOf<float>()},
    {TAG_VC2F, InfoOf<Vec2f>()},   {TAG_VC3F, InfoOf<Vec3f>()},    {TAG_STR, InfoOf<char*>()},
    {TAG_RGBA, InfoOf<LRGBA>()},   {TAG_ENUM, InfoOf<int32_t>()},  {TAG_FLAG, InfoOf<uint32_t>()},
    {TAG_DBNX, InfoOf<int32_t>()}, {TAG_DATA, InfoOf<uint8_t>()},  {TAG_DC, InfoOf<void*>()},
    {TAG_DCVR, InfoOf<LVarDC>()},  {TAG_USER, InfoOf<void*>()},    {TAG_LSTR, InfoOf<LStr>()},
};

std::map<uint32_t, const LDataTypeInfo*>& Registry() {
    static std::map<uint32_t, const LDataTypeInfo*> registry;
    return registry;
}

// Several names may share a tag, as int and int32 do. TAG_FLAG and TAG_DATA have no name here, so
// a lookup by name never yields them.
const std::map<std::string_view, uint32_t>& NameTable() {
    static const std::map<std::string_view, uint32_t> names = {
        {"int8", TAG_IN8},     {"uint8", TAG_UI8},   {"int16", TAG_IN16}, {"uint16", TAG_UI16},
        {"int32", TAG_IN32},   {"uint32", TAG_UI32}, {"int", TAG_IN32},   {"uint", TAG_UI32},
        {"float", TAG_FLOT},   {"Vec2f", TAG_VC2F},  {"Vec3f", TAG_VC3F}, {"char", TAG_CHAR},
        {"bool", TAG_BOOL},    {"enum", TAG_ENUM},   {"char*", TAG_STR},  {"LStr", TAG_LSTR},
        {"LRGBA", TAG_RGBA},   {"DBNX", TAG_DBNX},   {"DC", TAG_DC},      {"VARDC", TAG_DCVR},
        {"USERPTR", TAG_USER},
    };
    return names;
}

}  // namespace

void RegisterDataTypes() {
    auto& registry = Registry();
    // A second call changes nothing, because each tag is looked up before it is stored.
    for (const TagEntry& entry : kTags)
        if (registry.find(entry.tag) == registry.end()) registry[entry.tag] = &entry.info;
}

int GetDataTypeCount() { return int(Registry().size()); }

const LDataTypeInfo* FindDataTypeInfo(uint32_t tag) {
    const auto& registry = Registry();
    const auto it = registry.find(tag);
    return it == registry.end() ? nullptr : it->second;
}

const char* DataTypeTagText(uint32_t tag, char* buffer) {
    static char s_text[8];
    if (!buffer) buffer = s_text;
    // The lowest byte comes out first, undoing LDataTypeTag. A three-letter tag such as IN8 has a
    // zero top byte, so its text ends after three characters.
    for (int i = 0; i < 4; ++i) buffer[i] = char((tag >> (8 * i)) & 0xff);
    buffer[4] = 0;
    return buffer;
}

uint32_t LookupDataTypeName(const char* name) {
    if (!name) return 0;
    const auto& names = NameTable();
    // The comparison is exact: int16 is found, while Int16 or a name with a trailing space gives
    // 0.
    const auto it = names.find(std::string_view(name));
    return it == names.end() ? 0 : it->second;
}
