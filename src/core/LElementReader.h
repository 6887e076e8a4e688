// The typed element readers: the tokens of one field of a CSV row become the
// bytes of one element of the record the packer is filling; strings, sized
// arrays and embedded objects go into the packer's area behind the record.
// Values out of range are clamped, unknown enum and object names become 0
// and -1, all with a parse error; a field that cannot be read fails its row.
#pragma once

#include <cstdint>

class LDataClass;
class LDataClassElem;
class LDataClassPacker;
class LEnumTable;
class LFlagsTable;
class LHandParser;

namespace LHandParserDb {

// The most items of a sized array, and of a sized array of embedded objects.
constexpr int32_t kMaxSizedArray = 50000;
constexpr int32_t kMaxObjectArray = 1000;

// Reads one element of the packer's current object.
bool ReadDataElement(LHandParser& parser, LDataClassPacker& packer, const LDataClassElem& element);

// Single values. out points at width (1, 2 or 4) bytes.
bool ReadInt(LHandParser& parser, void* out, int width, bool isSigned);
bool ReadFloat(LHandParser& parser, float* out);
bool ReadVector(LHandParser& parser, float* out, int n);
bool ReadColour(LHandParser& parser, uint32_t* out);
bool ReadString(LHandParser& parser, LDataClassPacker& packer, char** out);
bool ReadEnumValue(LHandParser& parser, int32_t* out, const LEnumTable* table);
bool ReadFlagSet(LHandParser& parser, uint32_t* out, const LFlagsTable* table);
bool ReadDbIndexScalar(LHandParser& parser, int32_t* out, const char* elementName);
// An embedded object; slot receives its address (and for a VARDC element,
// dataClass null, its class after it).
bool ReadObject(LHandParser& parser, LDataClassPacker& packer, const LDataClass* dataClass, void* slot);
// Object names into items (at most maximum); the count stored, or -1 when
// the element name is not of the DBINDEX form. seen receives the number of
// names read, stored or not.
int32_t ReadDbIndexArray(LHandParser& parser, int32_t* items, int32_t maximum, const char* elementName,
                         int32_t* seen = nullptr);

}  // namespace LHandParserDb
