/*
 * Reads the value of one data-class field from parsed text and writes it in binary form into the
 * object the packer is building. ReadDataElement picks a scalar, fixed-array or sized-array reader
 * by the element's form, and that reader picks a value reader by type tag. Plain values go
 * straight to the field's offset; texts, nested objects and sized-array items go to the packer's
 * area, with their address stored in the field. Nested objects recurse from ReadObject through
 * ReadDataClassObjCsv. False means the field failed, while many bad values are just reported and
 * replaced by a default.
 */
#include "core/LElementReader.h"

#include <cstring>

#include "core/LCsvTable.h"
#include "core/LDataClass.h"
#include "core/LDataClassDecl.h"
#include "core/LDataClassDeclEnd.h"
#include "core/LDataClassPacker.h"
#include "core/LDataTypes.h"
#include "core/LDatabase.h"
#include "core/LDefHeader.h"
#include "core/LHandParser.h"
#include "core/LLog.h"

namespace {

LogSource s_logDb("HandParserDb");

using Sev = LHandParser::Severity;

// A null token counts as no match, so the result of PeekToken can be passed in unchecked.
bool IsChar(const LUVal* token, int code) {
    return token && token->m_kind == LUVal::KIND_CHAR && token->m_value.i == code;
}
// A string token with null text is turned away, so callers may run strlen on the text after this
// test.
bool IsWord(const LUVal* token) {
    return token && token->m_kind == LUVal::KIND_STRING && token->m_value.text;
}

// The type of value decides how many bytes are written, so the casts at the call sites are part of
// the record layout. memcpy keeps the write valid at unaligned addresses.
template <typename T>
void Store(void* at, T value) {
    std::memcpy(at, &value, sizeof(T));
}

void ReportOverflow(LHandParser& parser, const LDataClassPacker& packer) {
    parser.ParseError(Sev::SEV_SERIOUS, "Row data does not fit the %d-byte packing buffer, row refused\n",
                      packer.GetCapacity());
}

// Splits a DBINDEX element name ":database:name"; 0 when it is one, 1 when it
// does not start with ':', 2 when the second ':' is missing.
int SplitDbName(const char* elementName, LStr& database) {
    if (!elementName || elementName[0] != ':') return 1;
    const char* second = std::strchr(elementName + 1, ':');
    if (!second) return 2;
    // The length leaves out both colons: in ":units:target" the second colon is at index 6, so 6 -
    // 1 = 5 characters, "units", are taken.
    database.Assign(elementName + 1, int(second - elementName - 1));
    return 0;
}

// The array rules shared by every item kind: an optional "[", items each
// after an optional "," (or none when commas end the array), at most maximum.
// readItem(i) reads item i and returns whether it did. Returns the count,
// or -1 when the array failed.
template <typename ReadItem>
int32_t ReadArray(LHandParser& parser, int32_t maximum, const char* kind, bool commasInsideOnly,
                  ReadItem readItem) {
    const bool bracket = parser.ExpectChar('[');
    // With commasInsideOnly and no bracket, a comma is left alone, because it then separates
    // fields of the row and not items.
    const bool commas = bracket || !commasInsideOnly;
    int32_t n = 0;
    // The bound is tested before a token is taken, so items past maximum stay in the parser. A
    // bracketed list then does not find its ] and gets the minor error below.
    while (n < maximum && parser.MoreTokens()) {
        const bool comma = commas && parser.ExpectChar(',');
        // Remembered to notice an item reader that succeeds without consuming anything, as
        // ReadEnumValue does at a separator. The loop could otherwise repeat on the same token
        // until maximum.
        const LUVal* before = parser.PeekToken(0);
        if (!readItem(n)) {
            if (comma) parser.Rewind();  // the comma belongs to the row
            break;
        }
        ++n;
        // An item that took no token ends the array (an empty enum field).
        if (!comma && before && parser.PeekToken(0) == before) break;
    }
    if (bracket && !parser.ExpectChar(']'))
        parser.ParseError(Sev::SEV_MINOR, "No matching ']' at end of %s array\n", kind);
    // Empty brackets are a valid array of length 0. Finding neither an item nor a bracket is the
    // failure, so an int array gives 0 for [] and -1 for a lone semicolon.
    if (n == 0 && !bracket) return -1;
    return n;
}

// The names appear in ReadArray's error text. Tags without a case of their own, such as TAG_RGBA,
// are reported as int.
const char* ArrayKindName(uint32_t tag) {
    switch (tag) {
        case TAG_FLOT:
            return "float";
        case TAG_VC2F:
        case TAG_VC3F:
            return "vector";
        case TAG_ENUM:
            return "enum";
        case TAG_FLAG:
            return "flags";
        case TAG_STR:
            return "string";
        case TAG_DBNX:
            return "DbIndex";
        case TAG_DC:
        case TAG_DCVR:
            return "DC";
        default:
            return "int";
    }
}

bool IsIntTag(uint32_t tag) {
    return tag == TAG_IN8 || tag == TAG_IN16 || tag == TAG_IN32 || tag == TAG_BOOL || tag == TAG_CHAR ||
           tag == TAG_UI8 || tag == TAG_UI16 || tag == TAG_UI32;
}
// Meaningful just for tags that pass IsIntTag. TAG_BOOL and TAG_CHAR count as signed, so a
// one-byte char field is clamped to -128..127.
bool IsSignedTag(uint32_t tag) { return !(tag == TAG_UI8 || tag == TAG_UI16 || tag == TAG_UI32); }

// One plain (non-string, non-object, non-index) item of type tag at out.
bool ReadPlainItem(LHandParser& parser, const LDataClassElem& element, int32_t size, void* out) {
    // Floats, vectors, colours, enums and flags are read into locals and copied to out on success,
    // so a vector that breaks off half way leaves the field untouched. ReadInt writes to out
    // itself, but also not before it has a value.
    const uint32_t tag = element.m_type;
    if (tag == TAG_BOOL) {
        // The record is read as a C++ bool: only 0 and 1 are valid values.
        uint8_t value = 0;
        // ReadInt clamps instead of cutting off the high bits, so 256 arrives as 127 and still
        // counts as true.
        if (!LHandParserDb::ReadInt(parser, &value, 1, true)) return false;
        Store(out, uint8_t(value != 0));
        return true;
    }
    if (IsIntTag(tag)) return LHandParserDb::ReadInt(parser, out, size, IsSignedTag(tag));
    float f[3] = {0, 0, 0};
    uint32_t u = 0;
    int32_t i = 0;
    switch (tag) {
        case TAG_FLOT:
            if (!LHandParserDb::ReadFloat(parser, f)) return false;
            Store(out, f[0]);
            return true;
        case TAG_VC2F:
        case TAG_VC3F: {
            const int n = tag == TAG_VC2F ? 2 : 3;
            if (!LHandParserDb::ReadVector(parser, f, n)) return false;
            std::memcpy(out, f, sizeof(float) * size_t(n));
            return true;
        }
        case TAG_RGBA:
            if (!LHandParserDb::ReadColour(parser, &u)) return false;
            Store(out, u);
            return true;
        case TAG_ENUM:
            if (!LHandParserDb::ReadEnumValue(parser, &i, static_cast<const LEnumTable*>(element.m_aux)))
                return false;
            Store(out, i);
            return true;
        case TAG_FLAG:
            if (!LHandParserDb::ReadFlagSet(parser, &u, static_cast<const LFlagsTable*>(element.m_aux)))
                return false;
            Store(out, u);
            return true;
        // Reached for tags that IsPlainTag does not list. A new plain type needs both a case here
        // and an entry there.
        default:
            return false;
    }
}

// Plain items have a fixed size and take nothing from the packer's area while being read.
// ReadSizedArray depends on this when it writes items into space it has not claimed yet.
bool IsPlainTag(uint32_t tag) {
    return IsIntTag(tag) || tag == TAG_FLOT || tag == TAG_VC2F || tag == TAG_VC3F || tag == TAG_RGBA ||
           tag == TAG_ENUM || tag == TAG_FLAG;
}

// Copies the texts of a string array one after another into the area;
// returns the count (at most maximum kept; further ones read and dropped),
// -1 on failure.
int32_t ReadStringTexts(LHandParser& parser, LDataClassPacker& packer, int32_t maximum, bool* overflow) {
    *overflow = false;
    int32_t kept = 0;
    // The read limit is kMaxSizedArray and not maximum, so surplus strings are consumed and do not
    // stay behind for the next field. With maximum 2, the input "a" "b" "c" takes three tokens and
    // keeps two.
    const int32_t n = ReadArray(parser, LHandParserDb::kMaxSizedArray, "string", true, [&](int32_t) {
        const LUVal* token = parser.PeekToken(0);
        if (!IsWord(token)) return false;
        LUVal word;
        parser.TakeToken(word);
        if (kept >= maximum) return true;
        const size_t length = std::strlen(word.m_value.text) + 1;
        // Each text is packed with its terminating zero and must directly follow the one before.
        // Callers find the texts again by stepping strlen + 1 from the first, so nothing else may
        // be allocated in between.
        char* text = static_cast<char*>(packer.Alloc(int32_t(length)));
        if (!text) {
            *overflow = true;
            return false;
        }
        std::memcpy(text, word.m_value.text, length);
        ++kept;
        return true;
    });
    // To ReadArray an overflow looks like the ordinary end of the list and may come back as a
    // positive count, so the flag is tested first.
    if (*overflow) return -1;
    return n < 0 ? -1 : kept;
}

bool ReadScalar(LHandParser& parser, LDataClassPacker& packer, const LDataClassElem& element, uint8_t* at) {
    const uint32_t tag = element.m_type;
    // The lookup needs no null test, because ReadDataElement turns away tags without type
    // information before any form reader runs.
    if (IsPlainTag(tag)) return ReadPlainItem(parser, element, FindDataTypeInfo(tag)->size, at);
    switch (tag) {
        case TAG_STR: {
            char* text = nullptr;
            if (!LHandParserDb::ReadString(parser, packer, &text)) return false;
            Store(at, text);
            return true;
        }
        case TAG_DBNX: {
            int32_t index = -1;
            if (!LHandParserDb::ReadDbIndexScalar(parser, &index, element.m_name.c_str())) return false;
            Store(at, index);
            return true;
        }
        case TAG_DC:
            return LHandParserDb::ReadObject(parser, packer, static_cast<const LDataClass*>(element.m_aux),
                                             at);
        case TAG_DCVR:
            return LHandParserDb::ReadObject(parser, packer, nullptr, at);
        default:
            return true;  // nothing to read
    }
}

// Embedded objects one after another, each after an optional ","; into
// items (address, or address and class) up to maximum. Returns the count or
// -1 after a failed object; a further object past maximum sets *tooMany.
int32_t ReadObjectList(LHandParser& parser, LDataClassPacker& packer, const LDataClassElem& element,
                       int32_t maximum, uint8_t* items, int32_t itemSize, bool* tooMany, bool* failed) {
    const bool isVar = element.m_type == TAG_DCVR;
    const auto* cls = static_cast<const LDataClass*>(element.m_aux);
    *tooMany = false;
    *failed = false;
    const bool bracket = parser.ExpectChar('[');
    int32_t n = 0;
    for (;;) {
        const bool comma = parser.ExpectChar(',');
        const LUVal* token = parser.PeekToken(0);
        // One token tells whether another object follows: a variable-class object starts with its
        // class name, a fixed-class one with an opening brace.
        if (!(isVar ? IsWord(token) : IsChar(token, '{'))) {
            if (comma) parser.Rewind();
            break;
        }
        // Tested once a further object has been seen, so a list of exactly maximum objects is not
        // too long.
        if (n >= maximum) {
            *tooMany = true;
            break;
        }
        // With itemSize 0 every object writes its address to the same slot, which is how a caller
        // discards objects.
        if (!LHandParserDb::ReadObject(parser, packer, isVar ? nullptr : cls, items + n * itemSize)) {
            *failed = true;
            return -1;
        }
        ++n;
    }
    if (bracket && !*tooMany && !parser.ExpectChar(']'))
        parser.ParseError(Sev::SEV_MINOR, "No matching ']' at end of DC array\n");
    return n;
}

// Fills up to m_count slots inside the object itself. A shorter list is accepted, and the slots
// after its last item are not written.
bool ReadFixedArray(LHandParser& parser, LDataClassPacker& packer, const LDataClassElem& element,
                    uint8_t* at) {
    const uint32_t tag = element.m_type;
    const int32_t count = element.m_count;
    const int32_t size = FindDataTypeInfo(tag)->size;
    if (IsPlainTag(tag)) {
        const int32_t n = ReadArray(parser, count, ArrayKindName(tag), false, [&](int32_t i) {
            return ReadPlainItem(parser, element, size, at + i * size);
        });
        return n >= 0;
    }
    switch (tag) {
        case TAG_STR: {
            bool overflow = false;
            // Taken before any text is packed, because ReadStringTexts returns a count and no
            // addresses.
            uint8_t* const first = packer.GetPosition();
            const int32_t n = ReadStringTexts(parser, packer, count, &overflow);
            if (overflow) ReportOverflow(parser, packer);
            if (n < 0) return false;
            // The texts lie one after another from first.
            char* text = reinterpret_cast<char*>(first);
            for (int32_t i = 0; i < n; ++i) {
                Store(at + i * size, text);
                text += std::strlen(text) + 1;
            }
            return true;
        }
        case TAG_DBNX: {
            int32_t* out = reinterpret_cast<int32_t*>(at);
            const int32_t n = LHandParserDb::ReadDbIndexArray(parser, out, count, element.m_name.c_str());
            return n >= 0;
        }
        case TAG_DC:
        case TAG_DCVR: {
            bool tooMany = false, failed = false;
            ReadObjectList(parser, packer, element, count, at, size, &tooMany, &failed);
            if (failed) return false;
            if (tooMany) {
                parser.ParseError(Sev::SEV_MINOR, "Too many DL objects in array, skipping rest.....\n");
                // Drop the rest of the list.
                uint8_t scratch[sizeof(LVarDC)];
                bool more = false, bad = false;
                // The surplus objects are parsed in full to get past their tokens. They still use
                // room in the packer's area, so this step can fail as well.
                ReadObjectList(parser, packer, element, LHandParserDb::kMaxObjectArray, scratch, 0, &more,
                               &bad);
                if (bad) return false;
            }
            return true;
        }
        default:
            return true;
    }
}

// The field holds an address followed by a 32-bit count, and the items live in the packer's area.
// Plain items and indexes are written in place and claimed afterwards, since their number is
// unknown until the list ends. Strings and objects are packed first, and the array of their
// addresses comes after them.
bool ReadSizedArray(LHandParser& parser, LDataClassPacker& packer, const LDataClassElem& element,
                    uint8_t* at) {
    const uint32_t tag = element.m_type;
    const LDataTypeInfo* info = FindDataTypeInfo(tag);
    const int32_t size = info->size;
    // Even one-byte items start on a 4-byte boundary; types with a larger alignment use their own.
    const int32_t alignment = info->alignment > 4 ? info->alignment : 4;
    auto storeArray = [&](void* items, int32_t count) {
        Store(at, items);
        Store(at + sizeof(void*), count);
    };
    if (!packer.Align(alignment)) {
        ReportOverflow(parser, packer);
        return false;
    }
    uint8_t* const start = packer.GetPosition();

    if (IsPlainTag(tag) || tag == TAG_DBNX) {
        int32_t n;
        bool overflow = false;
        if (tag == TAG_DBNX) {
            // ReadDbIndexArray knows no limit but maximum, so the free room is turned into a
            // number of items beforehand. With 10 bytes left and 4-byte items, room is 2.
            const int64_t room = packer.GetRemaining() / size;
            const int32_t maximum =
                int32_t(room < LHandParserDb::kMaxSizedArray ? room : LHandParserDb::kMaxSizedArray);
            int32_t seen = 0;
            n = LHandParserDb::ReadDbIndexArray(parser, reinterpret_cast<int32_t*>(start), maximum,
                                                element.m_name.c_str(), &seen);
            if (n < 0) return false;
            // Surplus names are dropped when kMaxSizedArray set the limit, but the field fails
            // when the buffer did. With room for 2 and three names given, n is 2 and seen is 3, so
            // it fails.
            if (seen > n && maximum < LHandParserDb::kMaxSizedArray) {
                ReportOverflow(parser, packer);
                return false;
            }
        } else {
            n = ReadArray(parser, LHandParserDb::kMaxSizedArray, ArrayKindName(tag), false, [&](int32_t i) {
                // Nothing is claimed yet, so the room is measured from start and has to cover all
                // items so far: with 4-byte items, i = 2 asks for 12 bytes.
                if (!packer.CheckRoom(int64_t(i + 1) * size)) {
                    overflow = true;
                    return false;
                }
                std::memset(start + i * size, 0, size_t(size));
                return ReadPlainItem(parser, element, size, start + i * size);
            });
            if (overflow) {
                ReportOverflow(parser, packer);
                return false;
            }
            if (n < 0) return false;
        }
        // Claims the bytes just filled, so that later packing starts behind them. Whatever a
        // failed last item touched lies past n and stays unclaimed.
        packer.Alloc(n * size);
        storeArray(n ? start : nullptr, n);
        return true;
    }
    switch (tag) {
        case TAG_STR: {
            bool overflow = false;
            const int32_t n = ReadStringTexts(parser, packer, LHandParserDb::kMaxSizedArray, &overflow);
            if (overflow) {
                ReportOverflow(parser, packer);
                return false;
            }
            // A list without strings and a read that found none (-1) both become an empty array.
            // The other source of -1, overflow, has been handled above.
            if (n <= 0) {
                storeArray(nullptr, 0);
                return true;
            }
            // Texts can end at any byte, so the position is aligned anew. "ab" and "c" take 3 + 2
            // = 5 bytes, and with 8-byte alignment the address array begins 8 bytes after start.
            if (!packer.Align(alignment) || !packer.CheckRoom(int64_t(n) * size)) {
                ReportOverflow(parser, packer);
                return false;
            }
            auto* pointers = static_cast<uint8_t*>(packer.Alloc(n * size));
            char* text = reinterpret_cast<char*>(start);
            for (int32_t i = 0; i < n; ++i) {
                Store(pointers + i * size, text);
                text += std::strlen(text) + 1;
            }
            storeArray(pointers, n);
            return true;
        }
        case TAG_DC:
        case TAG_DCVR: {
            // The objects first, then the array of their addresses.
            LVarDC objects[LHandParserDb::kMaxObjectArray];
            // The addresses are gathered in a local array first, because each object takes room in
            // the area, together with its own texts and arrays, while the list is still being
            // read.
            bool tooMany = false, failed = false;
            const int32_t n = ReadObjectList(parser, packer, element, LHandParserDb::kMaxObjectArray,
                                             reinterpret_cast<uint8_t*>(objects), int32_t(sizeof(LVarDC)),
                                             &tooMany, &failed);
            if (failed) return false;
            // Unlike a fixed array, a sized array that is too long fails instead of losing its
            // tail.
            if (tooMany) {
                parser.ParseError(Sev::SEV_SERIOUS, "More than %d objects in sized array %s, row refused\n",
                                  LHandParserDb::kMaxObjectArray, element.m_name.c_str());
                return false;
            }
            if (!packer.Align(alignment) || !packer.CheckRoom(int64_t(n) * size)) {
                ReportOverflow(parser, packer);
                return false;
            }
            auto* items = static_cast<uint8_t*>(packer.Alloc(n * size));
            for (int32_t i = 0; i < n; ++i) {
                // ReadObject writes the object's address at offset 0 and, for a variable class,
                // the class pointer right behind it. LVarDC has to keep that layout, with m_object
                // first, for these reads to work.
                if (tag == TAG_DCVR)
                    Store(items + i * size, objects[i]);
                else
                    Store(items + i * size, objects[i].m_object);
            }
            storeArray(items, n);
            return true;
        }
        default:
            storeArray(nullptr, 0);
            return true;
    }
}

// An 8- or 16-bit field's value, clamped to its range with a minor error.
int32_t ClampToBits(LHandParser& parser, int32_t value, int bits, bool isSigned) {
    // For 8 bits the limits are -128..127 signed and 0..255 unsigned, so 200 becomes 127 or stays
    // 200. bits must be below 31 for the shifts to fit an int; ReadInt passes 8 or 16.
    const int32_t lo = isSigned ? -(1 << (bits - 1)) : 0;
    const int32_t hi = isSigned ? (1 << (bits - 1)) - 1 : (1 << bits) - 1;
    const int32_t bound = value < lo ? lo : value > hi ? hi : value;
    if (bound != value)
        parser.ParseError(Sev::SEV_MINOR, "%d-bit %s int value out of range, clamping %d to %d\n", bits,
                          isSigned ? "signed" : "unsigned", value, bound);
    return bound;
}

}  // namespace

// ---------------------------------------------------------------- single values

bool LHandParserDb::ReadInt(LHandParser& parser, void* out, int width, bool isSigned) {
    // The words true and false are accepted for every integer type and not just for bools. When no
    // value is found, out is left untouched.
    int value = 0;
    if (!parser.MatchInt(value)) {
        if (parser.ExpectWord(nullptr, "true"))
            value = 1;
        else if (parser.ExpectWord(nullptr, "false"))
            value = 0;
        else
            return false;
    }
    if (width == 1) {
        Store(out, uint8_t(ClampToBits(parser, value, 8, isSigned)));
    } else if (width == 2) {
        Store(out, uint16_t(ClampToBits(parser, value, 16, isSigned)));
    } else {
        // Every width other than 1 and 2 writes four bytes. Unsigned 32-bit fields come this way
        // too and are not clamped, so -1 is stored as 0xFFFFFFFF.
        Store(out, int32_t(value));
    }
    return true;
}

bool LHandParserDb::ReadFloat(LHandParser& parser, float* out) { return parser.MatchFloat(*out); }

bool LHandParserDb::ReadVector(LHandParser& parser, float* out, int n) {
    // The brackets are required, the commas between components optional. Components read before a
    // failure stay in out, so the array is usable just when the result is true.
    if (!parser.ExpectChar('[')) return false;
    for (int i = 0; i < n; ++i) {
        if (!parser.MatchFloat(out[i])) {
            parser.ParseError(Sev::SEV_MINOR, "not enough elements for %d element float vector\n", n);
            return false;
        }
        parser.ExpectChar(',');
    }
    float extra;
    // Looking for one more number gives a surplus component its own message; otherwise it would be
    // reported as a missing bracket.
    if (parser.MatchFloat(extra)) {
        parser.ParseError(Sev::SEV_MINOR, "too many elements for %d element float vector\n", n);
        return false;
    }
    if (parser.ExpectChar(']')) return true;
    parser.ParseError(Sev::SEV_MINOR, "No matching ']' for float vector\n");
    return false;
}

bool LHandParserDb::ReadColour(LHandParser& parser, uint32_t* out) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    const int32_t n =
        ReadArray(parser, 4, "int", false, [&](int32_t i) { return ReadInt(parser, &bytes[i], 1, false); });
    if (n < 0) return false;
    if (n == 3 || n == 4) {
        // The text gives red, green, blue and optional alpha, while memory holds blue, green, red,
        // alpha. [255, 128, 0] becomes the bytes 0, 128, 255, 255, which a little-endian machine
        // reads as 0xFFFF8000.
        const uint8_t red = bytes[0];
        bytes[0] = bytes[2];
        bytes[2] = red;
        if (n == 3) bytes[3] = 255;
    } else {
        // A wrong number of components is reported, yet the field counts as read: the bytes are
        // stored in the order given, with 0 for those left out.
        parser.ParseError(Sev::SEV_MINOR, "RGBA element must have 3 or 4 components\n");
    }
    std::memcpy(out, bytes, 4);
    return true;
}

bool LHandParserDb::ReadString(LHandParser& parser, LDataClassPacker& packer, char** out) {
    *out = nullptr;
    const LUVal* token = parser.PeekToken(0);
    // Anything but a word means the field has no text. The pointer stays null, the token is left
    // for the caller and the read succeeds.
    if (!IsWord(token)) return true;
    const size_t length = std::strlen(token->m_value.text) + 1;
    // The text is packed before its token is taken, so when the buffer is full the word is still
    // unread.
    char* text = static_cast<char*>(packer.Alloc(int32_t(length)));
    if (!text) {
        ReportOverflow(parser, packer);
        return false;
    }
    std::memcpy(text, token->m_value.text, length);
    LUVal taken;
    parser.TakeToken(taken);
    *out = text;
    return true;
}

bool LHandParserDb::ReadEnumValue(LHandParser& parser, int32_t* out, const LEnumTable* table) {
    LStr word;
    if (parser.ExpectWord(&word, nullptr)) {
        int32_t value = 0;
        // A missing table is treated like an unknown name: a minor error, the value 0 and a
        // successful read.
        if (!table || !table->Lookup(word.c_str(), value)) {
            parser.ParseError(Sev::SEV_MINOR, "Couldn't find enum: %s, substituting 0 instead\n",
                              word.c_str());
            value = 0;
        }
        *out = value;
        return true;
    }
    const LUVal* token = parser.PeekToken(0);
    // An empty field counts as 0. The separator is looked at but not taken, so the reader of the
    // row still finds it.
    if (IsChar(token, ',') || IsChar(token, ';')) {
        *out = 0;
        return true;
    }
    return false;
}

bool LHandParserDb::ReadFlagSet(LHandParser& parser, uint32_t* out, const LFlagsTable* table) {
    // A bare number is taken as the complete set of bits. Inside parentheses just names are
    // accepted, and a number there ends the loop with the syntax error.
    if (!IsChar(parser.PeekToken(0), '(')) {
        int value = 0;
        if (parser.MatchInt(value)) {
            *out = uint32_t(value);
            return true;
        }
    }
    const bool paren = parser.ExpectChar('(');
    uint32_t set = 0;
    int found = 0;
    // Each pass handles one token. With A = 1 and B = 4, (A|B) gives 1 | 4 = 5. Names that follow
    // each other without a | sign are combined as well.
    for (;;) {
        const LUVal* token = parser.PeekToken(0);
        if (IsChar(token, ')')) {
            parser.ExpectChar(')');
            if (!paren) parser.ParseError(Sev::SEV_MINOR, "No left paren to match right paren\n");
            break;
        }
        if (IsChar(token, '|')) {
            if (!paren) {
                parser.ParseError(Sev::SEV_SERIOUS, "Must put flag expressions inside parentheses!\n");
                break;
            }
            parser.ExpectChar('|');
            if (found == 0)
                parser.ParseError(Sev::SEV_MINOR, "No value to left of | sign, proceeding anyway...\n");
            continue;
        }
        if (IsWord(token)) {
            LStr word;
            parser.ExpectWord(&word, nullptr);
            uint32_t value = 0;
            // An unknown name is consumed without a report and adds neither bits nor to found.
            if (table && table->Lookup(word.c_str(), value)) {
                set |= value;
                ++found;
            }
            continue;
        }
        if (paren) parser.ParseError(Sev::SEV_MINOR, "Missing right paren or bad syntax in flags value\n");
        break;
    }
    *out = set;
    // At least one known name is needed for success, so () fails even though out has been set to
    // 0.
    return found > 0;
}

bool LHandParserDb::ReadDbIndexScalar(LHandParser& parser, int32_t* out, const char* elementName) {
    const LUVal* token = parser.PeekToken(0);
    if (IsWord(token)) {
        LStr database;
        // The element name is checked before the object name is taken, so after either error the
        // word is still in the parser.
        const int split = SplitDbName(elementName, database);
        if (split == 1) {
            parser.ParseError(Sev::SEV_MINOR, "ReadDbIndexScalar: element name %s should be database name!\n",
                              elementName);
            return false;
        }
        if (split == 2) {
            parser.ParseError(Sev::SEV_MINOR, "ReadDbIndexScalar: element name %s missing second colon!\n",
                              elementName);
            return false;
        }
        LStr object;
        parser.ExpectWord(&object, nullptr);
        // An alias extends the database name before the lookup: "units" with the alias "_b" is
        // looked up as "units_b".
        if (const char* alias = FindCsvAlias(parser, database.c_str())) database.Append(alias);
        const LDatabase* db = FindDatabase(database.c_str());
        // A missing database and a missing object both give -1. That is a minor error, and the
        // field still counts as read.
        const int32_t index = db ? db->FindIndex(object.c_str()) : -1;
        if (index < 0)
            parser.ParseError(Sev::SEV_MINOR,
                              "Object [%s] not found in database [%s],\n substituting -1 index\n",
                              object.c_str(), database.c_str());
        *out = index;
        return true;
    }
    int value = 0;
    // A number is stored as the index as it stands, without a check against any database.
    if (parser.MatchInt(value)) {
        *out = value;
        return true;
    }
    // An empty field means no object and gives -1; the separator stays in the parser.
    if (IsChar(token, ',') || IsChar(token, ';')) {
        *out = -1;
        return true;
    }
    return false;
}

bool LHandParserDb::ReadObject(LHandParser& parser, LDataClassPacker& packer, const LDataClass* dataClass,
                               void* slot) {
    // A null dataClass selects the variable form, where a class name precedes the brace and the
    // slot receives the class as well. The slot is written after the whole object has been read,
    // so a failure leaves it unchanged.
    const bool isVar = dataClass == nullptr;
    if (isVar) {
        LStr name;
        if (!parser.ExpectWord(&name, nullptr)) return false;
        dataClass = FindDataClassByName(name.c_str());
        if (!dataClass) {
            parser.ParseError(Sev::SEV_SERIOUS, "Can't find supplied dataclass name: %s!\n", name.c_str());
            return false;
        }
    }
    if (!parser.ExpectChar('{')) return false;
    // From here until PopObject the new object is the packer's current one, and
    // ReadDataClassObjCsv is handed the packer to fill it.
    void* object = packer.PushObject(dataClass);
    if (!object) {
        // A failed push has two possible causes; the depth tells which one to report.
        if (packer.GetDepth() >= LDataClassPacker::kMaxDepth)
            parser.ParseError(Sev::SEV_SERIOUS, "DC objects nested more than %d deep, row refused\n",
                              LDataClassPacker::kMaxDepth);
        else
            ReportOverflow(parser, packer);
        return false;
    }
    bool ok = ReadDataClassObjCsv(parser, packer);
    if (ok && !parser.ExpectChar('}')) {
        parser.ParseError(Sev::SEV_SERIOUS, "DC object needs closing curly brace\n");
        ok = false;
    }
    // Runs after a failed read too, so each successful push is matched and the enclosing object
    // becomes current again.
    packer.PopObject();
    if (!ok) return false;
    auto* out = static_cast<uint8_t*>(slot);
    Store(out, object);
    if (isVar) Store(out + sizeof(void*), dataClass);
    return true;
}

int32_t LHandParserDb::ReadDbIndexArray(LHandParser& parser, int32_t* items, int32_t maximum,
                                        const char* elementName, int32_t* seen) {
    if (seen) *seen = 0;
    LStr database;
    const int split = SplitDbName(elementName, database);
    if (split != 0) {
        parser.ParseError(Sev::SEV_SERIOUS,
                          split == 1 ? "ReadDbIndexArray: element name %s should be database name!\n"
                                     : "ReadDbIndexArray: element name %s missing second colon!\n",
                          elementName);
        return -1;
    }
    const LDatabase* db = FindDatabase(database.c_str());
    // Reading goes on without a database, so the names are still consumed; each stored item is
    // then -1.
    if (!db)
        parser.ParseError(Sev::SEV_SERIOUS, "Database [%s] not found in current database set!\n",
                          database.c_str());
    const bool bracket = parser.ExpectChar('[');
    int32_t n = 0;
    bool reported = false;
    for (;;) {
        // Commas separate items just within brackets. Without brackets the first comma ends the
        // list, as it belongs to the row.
        const bool comma = bracket && parser.ExpectChar(',');
        LStr object;
        if (!parser.ExpectWord(&object, nullptr)) {
            if (comma) parser.Rewind();
            break;
        }
        // Names beyond maximum are counted too, which lets ReadSizedArray tell a cut list from one
        // that fitted.
        if (seen) ++*seen;
        if (n >= maximum) {
            if (!reported)
                parser.ParseError(Sev::SEV_MINOR, "Too many DbIndex strings in array, skipping rest.....\n");
            reported = true;
            continue;
        }
        int32_t index = -1;
        if (db) {
            index = db->FindIndex(object.c_str());
            if (index < 0)
                parser.ParseError(Sev::SEV_MINOR, "Object [%s] not found in database [%s]\n", object.c_str(),
                                  database.c_str());
        }
        Store(items + n, index);
        ++n;
    }
    if (bracket && !parser.ExpectChar(']'))
        parser.ParseError(Sev::SEV_MINOR, "No matching ']' at end of DbIndex array\n");
    // An empty list gives 0 even without brackets, where ReadArray would report failure with -1.
    return n;
}

// ---------------------------------------------------------------- the entry point

bool LHandParserDb::ReadDataElement(LHandParser& parser, LDataClassPacker& packer,
                                    const LDataClassElem& element) {
    // Kept in a named variable so that the context lasts until the function returns and covers the
    // errors reported by the nested readers.
    auto context = parser.PushContext("Reading data element: %s\n", element.m_name.c_str());
    if (element.IsUser()) {
        parser.ParseError(Sev::SEV_MINOR,
                          "Element: %s is a USER element and may not be set from parsed data\n",
                          element.m_name.c_str());
        return false;
    }
    // The readers below use the result of FindDataTypeInfo without a null test, so unknown tags
    // have to stop here.
    if (!FindDataTypeInfo(element.m_type)) {
        parser.ParseError(Sev::SEV_SERIOUS, "Can't read data for named type: %s\n",
                          DataTypeTagText(element.m_type));
        return false;
    }
    // Worked out before any nested object is pushed, while GetBase still refers to the object that
    // owns this field.
    uint8_t* const at = packer.GetBase() + element.m_offset;
    // The addresses are cut to their low 32 bits for the log and are not used for access.
    const unsigned address = unsigned(reinterpret_cast<uintptr_t>(at));
    const unsigned offset = unsigned(element.m_offset);
    const unsigned aux = unsigned(reinterpret_cast<uintptr_t>(packer.GetPosition()));
    const char* className = packer.GetClass() ? packer.GetClass()->m_name.c_str() : "";
    bool ok;
    switch (element.m_form) {
        case LDataClassElem::FORM_SIZED_ARRAY:
            LLOG_LOG(s_logDb, "      ReadDataElement: sized array at $%x (offset $%x), aux: $%x\n", address,
                     offset, aux);
            ok = ReadSizedArray(parser, packer, element, at);
            // The nested reader may already have reported the exact cause; this message adds which
            // element and class it happened in.
            if (!ok)
                parser.ParseError(Sev::SEV_SERIOUS, "Couldn't read sized array: %s in DATACLASS [%s]\n",
                                  element.m_name.c_str(), className);
            break;
        case LDataClassElem::FORM_FIXED_ARRAY:
            LLOG_LOG(s_logDb, "      ReadDataElement: embedded array at $%x (offset $%x), aux: $%x\n",
                     address, offset, aux);
            ok = ReadFixedArray(parser, packer, element, at);
            if (!ok)
                parser.ParseError(Sev::SEV_SERIOUS,
                                  "Couldn't read embedded array data element: %s in DATACLASS [%s]\n",
                                  element.m_name.c_str(), className);
            break;
        case LDataClassElem::FORM_DYN_ARRAY:
            ok = true;  // USER only; never reached
            break;
        default:
            LLOG_LOG(s_logDb, "      ReadDataElement: scalar at $%x (offset $%x), aux: $%x\n", address,
                     offset, aux);
            ok = ReadScalar(parser, packer, element, at);
            if (!ok)
                parser.ParseError(Sev::SEV_SERIOUS,
                                  "Couldn't read scalar data element: %s in DATACLASS [%s]\n",
                                  element.m_name.c_str(), className);
            break;
    }
    return ok;
}
