// Data-type tags: four ASCII characters in one 32-bit word (first character in
// the lowest byte) naming the type of every datum the data-definition
// machinery handles, with the size and alignment of one value of that type in
// this build. Filled once at start-up, read-only afterwards.
#pragma once

#include <cstdint>

// The tag of a text of up to four characters; shorter tags are zero-padded.
constexpr uint32_t LDataTypeTag(const char* text) {
    uint32_t tag = 0;
    for (int i = 0; i < 4 && text[i]; ++i) tag |= uint32_t(uint8_t(text[i])) << (8 * i);
    return tag;
}

constexpr uint32_t TAG_CHAR = LDataTypeTag("CHAR");
constexpr uint32_t TAG_BOOL = LDataTypeTag("BOOL");
constexpr uint32_t TAG_IN8 = LDataTypeTag("IN8");
constexpr uint32_t TAG_UI8 = LDataTypeTag("UI8");
constexpr uint32_t TAG_IN16 = LDataTypeTag("IN16");
constexpr uint32_t TAG_UI16 = LDataTypeTag("UI16");
constexpr uint32_t TAG_IN32 = LDataTypeTag("IN32");
constexpr uint32_t TAG_UI32 = LDataTypeTag("UI32");
constexpr uint32_t TAG_FLOT = LDataTypeTag("FLOT");
constexpr uint32_t TAG_VC2F = LDataTypeTag("VC2F");
constexpr uint32_t TAG_VC3F = LDataTypeTag("VC3F");
constexpr uint32_t TAG_STR = LDataTypeTag("STR");
constexpr uint32_t TAG_RGBA = LDataTypeTag("RGBA");
constexpr uint32_t TAG_ENUM = LDataTypeTag("ENUM");
constexpr uint32_t TAG_FLAG = LDataTypeTag("FLAG");
constexpr uint32_t TAG_DBNX = LDataTypeTag("DBNX");
constexpr uint32_t TAG_DATA = LDataTypeTag("DATA");
constexpr uint32_t TAG_DC = LDataTypeTag("DC");
constexpr uint32_t TAG_DCVR = LDataTypeTag("DCVR");
constexpr uint32_t TAG_USER = LDataTypeTag("USER");
constexpr uint32_t TAG_LSTR = LDataTypeTag("LSTR");

struct LDataTypeInfo {
    int32_t size;       // bytes of one value
    int32_t alignment;  // boundary of a value inside a record
};

// Inserts the 21 tags; a tag already present keeps its entry.
void RegisterDataTypes();
// Number of registered tags.
int GetDataTypeCount();
// The tag's info, or null when it is not registered.
const LDataTypeInfo* FindDataTypeInfo(uint32_t tag);
// The tag's characters and a terminator in buffer (at least 8 bytes); with a
// null buffer, one static buffer that the next such call overwrites.
const char* DataTypeTagText(uint32_t tag, char* buffer = nullptr);
// The tag of a header type name ("int16", "char*", ...; case-sensitive), or 0.
uint32_t LookupDataTypeName(const char* name);
