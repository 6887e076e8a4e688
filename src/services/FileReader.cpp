/*
 * Takes back what the writers in File.cpp store. The whole file lies in one buffer with a cursor:
 * binary entries pass through ReadRecordInPlace(), text entries through a Scan over the current
 * line, which is then consumed. Keys are skipped, not looked up, so reads must follow the order of
 * the writes. Pointers come back as ids: a fixup notes the field to fill, MapPointer() tells which
 * object an id now stands for, and ApplyFixups() joins the two once all objects are mapped.
 */
#include "services/FileReader.h"

#include <cstdlib>
#include <cstring>

#include "core/LittleEndian.h"
#include "core/LLog.h"

namespace {

LogSource s_pointerLog("SaveLoadPointer");

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// A cursor over one text line; never reads outside [p, e).
struct Scan {
    // p moves forward and e stays one past the last character. The line has no closing zero, so
    // each access is checked against e.
    const char* p;
    const char* e;

    void SkipBlanks() {
        while (p < e && IsBlank(*p)) ++p;
    }
    // The key, of at most maxLength characters: words up to the '=' or an
    // array's '[' (a few saved keys are several words).
    bool Word(int maxLength = kSaveFileMaxKey) {
        SkipBlanks();
        const char* start = p;
        const char* end = p;
        // Each turn takes one word and the blanks behind it, while end stays at the word's last
        // character. For "hit points [2] =" the key is the 10 characters "hit points". A '=' or
        // '[' ends the key only where a word would start, so it must follow a blank.
        while (p < e && *p != '=' && *p != '[') {
            while (p < e && !IsBlank(*p)) ++p;
            end = p;
            SkipBlanks();
        }
        p = end;
        return end > start && end - start <= maxLength;
    }
    // Blanks are skipped even when the character does not match.
    bool Literal(char c) {
        SkipBlanks();
        if (p >= e || *p != c) return false;
        ++p;
        return true;
    }
    // Reads up to the first character that is no digit and ignores what follows it.
    bool Integer(int64_t& out) {
        SkipBlanks();
        bool negative = false;
        if (p < e && (*p == '-' || *p == '+')) negative = *p++ == '-';
        const char* start = p;
        uint64_t v = 0;
        while (p < e && *p >= '0' && *p <= '9') {
            // Eighteen digits stay below 2^63, so neither the sum nor the negation can overflow.
            if (p - start >= 18) return false;  // beyond any 32-bit field
            v = v * 10 + uint64_t(*p++ - '0');
        }
        if (p == start) return false;
        out = negative ? -int64_t(v) : int64_t(v);
        return true;
    }
    // A leading "0x" is optional and not counted in maxDigits. Sixteen digits fill the 64 bits, so
    // at that limit the shift below loses none.
    bool Hex(uint64_t& out, int maxDigits) {
        SkipBlanks();
        if (e - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
        const char* start = p;
        uint64_t v = 0;
        for (; p < e; ++p) {
            const char c = *p;
            int d;
            if (c >= '0' && c <= '9') {
                d = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                d = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                d = c - 'A' + 10;
            } else {
                break;
            }
            if (p - start >= maxDigits) return false;
            v = v << 4 | uint64_t(d);
        }
        if (p == start) return false;
        out = v;
        return true;
    }
    bool Number(double& out, bool asFloat) {
        SkipBlanks();
        // strtof and strtod need a closing zero, which the line lacks, so the token is copied.
        char token[64];
        int n = 0;
        while (p < e && !IsBlank(*p) && n < int(sizeof(token)) - 1) token[n++] = *p++;
        token[n] = 0;
        if (n == 0) return false;
        char* stop = nullptr;
        // A float is parsed by strtof directly, because rounding to double first and then to float
        // can change the last bit. Widening the result is exact, so the caller's cast back
        // restores the same float.
        out = asFloat ? double(std::strtof(token, &stop)) : std::strtod(token, &stop);
        // A token that does not begin with a number leaves stop at its start.
        return stop != token;
    }
    // "%*s [%d] =" (a key and a count are both required).
    bool Header(int32_t& count) {
        int64_t v = 0;
        if (!Word() || !Literal('[') || !Integer(v) || !Literal(']') || !Literal('=')) return false;
        // The check keeps the narrowing exact. A negative count still passes here and is refused
        // by ReadTextHeader().
        if (v < INT32_MIN || v > INT32_MAX) return false;
        count = int32_t(v);
        return true;
    }
};

// Sets the scan on the current line without consuming it. Callers consume after a good parse, so a
// malformed line stays under the cursor.
bool LineScan(FileReader& r, Scan& s) {
    const char* b;
    const char* e;
    if (!r.CurrentLine(b, e)) return false;
    s.p = b;
    s.e = e;
    return true;
}

// Reads and consumes an array header; the count must be non-negative, fit
// the destination's room (or equal it when exact) and the bytes left.
bool ReadTextHeader(FileReader& r, int32_t elemSize, int32_t bytes, bool exact, int32_t& count,
                    const char* what) {
    Scan s;
    if (!LineScan(r, s) || !s.Header(count)) return false;
    r.ConsumeLine();
    // Converts the destination's bytes to elements: 12 bytes of floats give room for 3.
    const int32_t room = bytes > 0 ? bytes / elemSize : 0;
    if (exact ? count != room : (count < 0 || count > room)) {
        LWARN("%s(): stored count %d does not fit the room for %d\n", what, int(count), int(room));
        return false;
    }
    // An element takes at least one byte of text, so a larger count can't be genuine. The callers
    // that pass INT32_MAX as room have this as their real bound.
    if (count > r.Remaining()) {
        LWARN("%s(): stored count %d exceeds the %lld bytes left\n", what, int(count),
              (long long)r.Remaining());
        return false;
    }
    return true;
}

// Reads one value per line through parse. Values ahead of a bad line are already stored when it
// fails, and without exact a shorter array leaves the rest of the destination as it was.
template <typename T, typename Parse>
bool ReadTextArray(FileReader& r, T* values, int32_t bytes, bool exact, const char* what, Parse parse) {
    int32_t count = 0;
    if (!ReadTextHeader(r, int32_t(sizeof(T)), bytes, exact, count, what)) return false;
    for (int32_t i = 0; i < count; ++i) {
        Scan s;
        if (!LineScan(r, s) || !parse(s, values[i])) return false;
        r.ConsumeLine();
    }
    return true;
}

bool ParsePointerLine(FileReader& r, uint32_t& stored) {
    Scan s;
    if (!LineScan(r, s) || !s.Word() || !s.Literal('=')) return false;
    s.SkipBlanks();
    // Some C libraries print a null "%p" this way; it counts as id 0.
    if (s.e - s.p >= 5 && std::memcmp(s.p, "(nil)", 5) == 0) {
        stored = 0;
    } else {
        uint64_t v = 0;
        // Up to 16 digits are accepted for zero-padded 64-bit forms, but the value itself must fit
        // an id's 32 bits.
        if (!s.Hex(v, 16) || v > 0xFFFFFFFFull) return false;
        stored = uint32_t(v);
    }
    r.ConsumeLine();
    return true;
}

bool ReadBinaryPointer(FileReader& r, uint32_t& stored) {
    uint8_t payload[4];
    if (!r.ReadRecord(FILETAG_POINTER, 4, payload)) return false;
    stored = LEGetU32(payload);
    return true;
}

// A stored count record (tag 4) of an int list, bounded by the bytes left.
bool ReadBinaryCount(FileReader& r, int32_t& count, const char* what) {
    if (!FileReadInt(r, count)) return false;
    // The product is formed in 64 bits, where a count of 0x40000000 can't wrap to 0. Once it
    // passes, the callers' own count * 4 fits 32 bits.
    if (count < 0 || int64_t(count) * 4 > r.Remaining()) {
        LWARN("%s(): bad stored count %d\n", what, int(count));
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------

FileReader::FileReader(const std::string& path) {
    plat::FileStream stream;
    if (!stream.Open(path.c_str(), "rb")) {
        m_failed = true;
        // With no buffer, cursor and end are both null, so the bounds checks refuse whatever is
        // read.
        Attach(nullptr, 0, false);
        return;
    }
    const int64_t size = stream.GetSize();
    if (size < 0 || size > kMaxFileSize) {
        LWARN("File Read Error: %s\n", path.c_str());
        m_failed = true;
        Attach(nullptr, 0, false);
        return;
    }
    uint8_t* buffer = new uint8_t[size_t(size) + 1];
    const size_t got = size > 0 ? stream.Read(buffer, size_t(size)) : 0;
    stream.Close();
    if (got != size_t(size)) {
        LWARN("File Read Error: %s\n", path.c_str());
        m_failed = true;
    }
    // After a short read the bytes that did arrive are still attached, and owned, so the
    // destructor frees them; m_failed tells the caller.
    Attach(buffer, int32_t(got), true);
}

// Without copy the reader works in the caller's memory, which must outlive it. Null data, a
// negative size or an empty block gives an owned empty buffer instead.
FileReader::FileReader(const void* data, int32_t size, bool copy) {
    if (!data || size < 0) size = 0;
    if (copy || size == 0) {
        uint8_t* buffer = new uint8_t[size_t(size) + 1];
        if (size > 0) std::memcpy(buffer, data, size_t(size));
        Attach(buffer, size, true);
    } else {
        Attach(static_cast<uint8_t*>(const_cast<void*>(data)), size, false);
    }
}

FileReader::~FileReader() {
    if (m_ownsBuffer) delete[] m_buffer;
}

// Releases no earlier buffer, so it is meant for one call per constructor.
void FileReader::Attach(uint8_t* buffer, int32_t size, bool owned) {
    m_buffer = buffer;
    m_size = buffer ? size : 0;
    m_ownsBuffer = owned;
    m_cursor = m_buffer;
    m_end = m_buffer ? m_buffer + m_size : nullptr;
}

// Hands out a pointer into the reader's buffer, valid no longer than that buffer and with no
// promise of alignment. Without record headers the n bytes are taken as they come, with no tag or
// length to compare.
bool FileReader::ReadRecordInPlace(int32_t tag, int32_t n, const uint8_t*& data) {
    if (n < 0) return false;
    if (m_recordHeaders) {
        if (Remaining() < 8) return false;
        const uint32_t storedTag = LEGetU32(m_cursor);
        const int32_t storedLength = int32_t(LEGetU32(m_cursor + 4));
        m_cursor += 8;
        // Unless whole tags are asked for, only the low byte counts: a stored 0x104 then matches
        // tag 4.
        const uint32_t mask = m_wholeTags ? 0xFFFFFFFFu : 0xFFu;
        // The stored length must equal n exactly. On a mismatch the cursor already stands behind
        // the header, so the same record can't be tried again with another tag.
        if ((storedTag & mask) != (uint32_t(tag) & mask) || storedLength != n) return false;
    }
    if (n > Remaining()) return false;
    data = m_cursor;
    m_cursor += n;
    return true;
}

bool FileReader::ReadRecord(int32_t tag, int32_t n, void* destination) {
    const uint8_t* data = nullptr;
    if (!ReadRecordInPlace(tag, n, data)) return false;
    // The payload can lie at an odd address, hence a byte copy. With n = 0 the destination is not
    // touched.
    if (n > 0) std::memcpy(destination, data, size_t(n));
    return true;
}

// Gives the line without its CR or LF. A blank line is an empty range and still a success; only
// the end of the data fails.
bool FileReader::CurrentLine(const char*& begin, const char*& end) const {
    if (m_cursor >= m_end) return false;
    const char* p = reinterpret_cast<const char*>(m_cursor);
    const char* stop = reinterpret_cast<const char*>(m_end);
    begin = p;
    while (p < stop && *p != '\r' && *p != '\n') ++p;
    end = p;
    return true;
}

// Takes one line end, be it CR LF, a lone LF or a lone CR, so blank lines remain as lines of their
// own.
void FileReader::ConsumeLine() {
    while (m_cursor < m_end && *m_cursor != '\r' && *m_cursor != '\n') ++m_cursor;
    if (m_cursor < m_end && *m_cursor == '\r') ++m_cursor;
    if (m_cursor < m_end && *m_cursor == '\n') ++m_cursor;
}

// The field is written only in ApplyFixups(), so its address must hold until then: a container
// that could still move its elements must not own it.
void FileReader::AddFixup(void* field, void (*assign)(void*, void*), uint32_t stored, const char* key) {
    m_fixups.push_back({field, assign, stored, nullptr});
    LLOG(s_pointerLog, LOG_LOG, "Fix: %08X :: %s\n", unsigned(stored), key ? key : "");
}

// As AddFixup(), but the mapped object's key must equal type as text. Only the string's address is
// kept, so it has to live until ApplyFixups().
void FileReader::AddTypedFixup(void* field, void (*assign)(void*, void*), uint32_t stored, const char* type,
                               const char* key) {
    m_fixups.push_back({field, assign, stored, type});
    LLOG(s_pointerLog, LOG_LOG, "Fix: %08X :: %s\n", unsigned(stored), key ? key : "");
}

// Returns the id's slot, or the free slot where it would go, or null while the map has no storage.
// The caller tells the first two apart by used. The search ends because MapPointer() keeps at
// least half of the slots free.
FileReader::MapSlot* FileReader::FindMapSlot(uint32_t stored) {
    if (m_pointerMap.empty()) return nullptr;
    const size_t mask = m_pointerMap.size() - 1;
    for (size_t i = size_t((stored * 0x9E3779B1u) >> 8) & mask;; i = (i + 1) & mask) {
        MapSlot& slot = m_pointerMap[i];
        if (!slot.used || slot.stored == stored) return &slot;
    }
}

// The new table moves all slots, so a MapSlot pointer from before this call no longer holds.
void FileReader::GrowPointerMap() {
    std::vector<MapSlot> old;
    old.swap(m_pointerMap);
    m_pointerMap.assign(old.empty() ? 1024 : old.size() * 2, MapSlot{0, false, nullptr, nullptr});
    for (const MapSlot& slot : old)
        if (slot.used) *FindMapSlot(slot.stored) = slot;
}

void FileReader::MapPointer(uint32_t stored, void* object, const char* key) {
    // Growing comes before the search, as it would invalidate the slot found. The 513th id turns
    // 1024 slots into 2048.
    if ((m_pointerMapCount + 1) * 2 > m_pointerMap.size()) GrowPointerMap();
    MapSlot* slot = FindMapSlot(stored);
    if (!slot->used) {
        *slot = MapSlot{stored, true, object, key};
        ++m_pointerMapCount;
    } else {
        slot->object = object;  // a later call for the same id wins
        slot->type = key;
    }
    LLOG(s_pointerLog, LOG_LOG, "Map: %08X -> %p :: %s\n", unsigned(stored), object, key ? key : "");
}

// Must run after the last MapPointer() call, since an id without an object by now is given up. The
// list is kept, so a second call would assign again.
void FileReader::ApplyFixups() {
    for (const Fixup& f : m_fixups) {
        // A stored null calls no setter: the field keeps the value it had.
        if (f.stored == 0) continue;
        const MapSlot* slot = FindMapSlot(f.stored);
        void* object = slot && slot->used ? slot->object : nullptr;
        // The setter gets a bare void*, so the type names are the only check that the object is of
        // the kind the field expects. An object mapped without a name fails a typed fixup.
        if (object && f.type && (!slot->type || std::strcmp(slot->type, f.type) != 0)) {
            LLOG(LogDefaultSource(), LOG_WARN, "Stored pointer %08X names a %s, not a %s; field cleared\n",
                 unsigned(f.stored), slot->type ? slot->type : "?", f.type);
            object = nullptr;
        } else if (!object) {
            LLOG(s_pointerLog, LOG_WARN, "No object for stored pointer %08X; field cleared\n",
                 unsigned(f.stored));
        }
        // The setter also runs with null, so a field whose object is missing or of the wrong type
        // doesn't keep an old value.
        f.assign(f.field, object);
    }
}

// ---------------------------------------------------------------------------

bool FileReadSection(FileReader& r, const char* label) {
    if (r.IsBinary()) return true;
    const char* b;
    const char* e;
    if (!r.CurrentLine(b, e)) return false;
    const size_t n = std::strlen(label);
    // Only the front of the line is compared, so a longer line that begins with label matches too.
    // On a mismatch the line is not consumed and another label can be tried.
    if (size_t(e - b) < n || std::memcmp(b, label, n) != 0) return false;
    r.ConsumeLine();
    return true;
}

bool FileReadBytes(FileReader& r, void* bytes, int32_t n) {
    if (n < 0) return false;
    if (r.IsBinary()) return r.ReadRecord(FILETAG_BYTES, n, bytes);
    Scan s;
    if (!LineScan(r, s) || !s.Word() || !s.Literal('=')) return false;
    // The digits start one character after the first '=' of the line.
    const char* b;
    const char* e;
    r.CurrentLine(b, e);
    // The scan above has found a '=' on this line, so the search succeeds.
    const char* p = static_cast<const char*>(std::memchr(b, '=', size_t(e - b)));
    // Skips '=' and the single blank the writer puts behind it: in "k = 0aff" the '=' is at 2 and
    // the digits start at 4. If nothing follows the '=', p becomes the end of the line.
    p = p + 1 < e ? p + 2 : e;
    if (e - p < int64_t(n) * 2) {
        LWARN("FileReadBytes(): line holds fewer than %d bytes\n", int(n));
        return false;
    }
    uint8_t* out = static_cast<uint8_t*>(bytes);
    // 87 is 'a' - 10, so 'a' gives 10. 'A' gives -22, whose low four bits are also 10, and the
    // mask and the cast below keep just those bits.
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c - 87; };
    for (int32_t i = 0; i < n; ++i, p += 2) out[i] = uint8_t(digit(p[0]) << 4 | (digit(p[1]) & 15));
    r.ConsumeLine();
    return true;
}

// The size means different things: in binary it must equal the stored length and no zero is added,
// while in text it is the whole buffer, and longer text is cut to size - 1 characters and a zero.
bool FileReadString(FileReader& r, char* buffer, int32_t size) {
    if (r.IsBinary()) return r.ReadRecord(FILETAG_CHAR, size, buffer);
    if (size < 1) return false;
    Scan s;
    if (!LineScan(r, s) || !s.Word() || !s.Literal('=') || !s.Literal('"')) {
        buffer[0] = 0;
        return false;
    }
    const char* close = static_cast<const char*>(std::memchr(s.p, '"', size_t(s.e - s.p)));
    // Without a closing quote the text runs to the end of the line.
    const char* stop = close ? close : s.e;
    size_t n = size_t(stop - s.p);
    if (n > size_t(size - 1)) n = size_t(size - 1);
    std::memcpy(buffer, s.p, n);
    buffer[n] = 0;
    r.ConsumeLine();
    return true;
}

bool FileReadChar(FileReader& r, char& c) {
    if (r.IsBinary()) return r.ReadRecord(FILETAG_CHAR, 1, &c);
    char text[2];
    if (!FileReadString(r, text, 2)) return false;
    c = text[0];
    return true;
}

bool FileReadBools(FileReader& r, bool* values, int32_t n) {
    if (r.IsBinary()) {
        // Bounds n by the bytes left before the vector below is allocated.
        if (n < 0 || n > r.Remaining()) return false;
        // Any non-zero byte is true; never copy raw bytes into a bool.
        uint8_t local[64];
        std::vector<uint8_t> big;
        uint8_t* raw = local;
        if (n > int32_t(sizeof(local))) {
            big.resize(size_t(n));
            raw = big.data();
        }
        if (!r.ReadRecord(FILETAG_BOOL, n, raw)) return false;
        for (int32_t i = 0; i < n; ++i) values[i] = raw[i] != 0;
        return true;
    }
    return ReadTextArray(r, values, n, false, "FileReadBools", [](Scan& s, bool& v) {
        s.SkipBlanks();
        const char* start = s.p;
        // The first letter alone decides: "true" and "T" are true, anything else, "1" included, is
        // false.
        if (!s.Word(INT32_MAX)) return false;
        v = *start == 't' || *start == 'T';
        return true;
    });
}

bool FileReadUShorts(FileReader& r, uint16_t* values, int32_t bytes) {
    if (r.IsBinary()) return r.ReadRecord(FILETAG_USHORT, bytes, values);
    return ReadTextArray(r, values, bytes, false, "FileReadUShorts", [](Scan& s, uint16_t& v) {
        int64_t x;
        if (!s.Integer(x)) return false;
        v = uint16_t(x);
        return true;
    });
}

static bool ParseInt32(Scan& s, int32_t& v) {
    int64_t x;
    if (!s.Integer(x)) return false;
    // The detour through unsigned keeps the low 32 bits, so a value written as 4294967295 is read
    // as -1.
    v = int32_t(uint32_t(uint64_t(x)));
    return true;
}

// In text the stored count must equal the room exactly; FileReadLongs() also accepts fewer. In
// binary both need the exact length.
bool FileReadInts(FileReader& r, int32_t* values, int32_t bytes) {
    if (r.IsBinary()) return r.ReadRecord(FILETAG_INT, bytes, values);
    return ReadTextArray(r, values, bytes, true, "FileReadInts", ParseInt32);
}

bool FileReadLongs(FileReader& r, int32_t* values, int32_t bytes) {
    if (r.IsBinary()) return r.ReadRecord(FILETAG_INT, bytes, values);
    return ReadTextArray(r, values, bytes, false, "FileReadLongs", ParseInt32);
}

bool FileReadHexLongs(FileReader& r, uint32_t* values, int32_t bytes) {
    if (r.IsBinary()) return r.ReadRecord(FILETAG_INT, bytes, values);
    return ReadTextArray(r, values, bytes, false, "FileReadHexLongs", [](Scan& s, uint32_t& v) {
        uint64_t x;
        if (!s.Hex(x, 16)) return false;
        v = uint32_t(x);
        return true;
    });
}

bool FileReadFloats(FileReader& r, float* values, int32_t bytes) {
    if (r.IsBinary()) return r.ReadRecord(FILETAG_FLOAT, bytes, values);
    return ReadTextArray(r, values, bytes, false, "FileReadFloats", [](Scan& s, float& v) {
        double x;
        if (!s.Number(x, true)) return false;
        v = float(x);
        return true;
    });
}

bool FileReadDoubles(FileReader& r, double* values, int32_t bytes) {
    if (r.IsBinary()) return r.ReadRecord(FILETAG_DOUBLE, bytes, values);
    return ReadTextArray(r, values, bytes, false, "FileReadDoubles",
                         [](Scan& s, double& v) { return s.Number(v, false); });
}

bool FileReadVectors(FileReader& r, Vector3* values, int32_t bytes) {
    if (r.IsBinary()) return r.ReadRecord(FILETAG_VECTOR, bytes, values);
    int32_t count = 0;
    // Twelve bytes make one vector. Its components follow as separate float entries, each with a
    // header that FileReadFloat() consumes.
    if (!ReadTextHeader(r, 12, bytes, false, count, "FileReadVectors")) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (!FileReadFloat(r, values[i].x) || !FileReadFloat(r, values[i].y) ||
            !FileReadFloat(r, values[i].z)) {
            return false;
        }
    }
    return true;
}

bool FileReadMatrices(FileReader& r, Matrix34* values, int32_t bytes) {
    if (r.IsBinary()) return r.ReadRecord(FILETAG_MATRIX, bytes, values);
    int32_t count = 0;
    if (!ReadTextHeader(r, 48, bytes, false, count, "FileReadMatrices")) return false;
    for (int32_t i = 0; i < count; ++i) {
        for (int k = 0; k < 9; ++k) {
            if (!FileReadFloat(r, values[i].m[k / 3][k % 3])) return false;
        }
        for (int k = 0; k < 3; ++k) {
            // The writer widened the position from float, so narrowing it again gives back the
            // same bits.
            double d;
            if (!FileReadDouble(r, d)) return false;
            values[i].m[3][k] = float(d);
        }
    }
    return true;
}

bool FileReadShortNames(FileReader& r, char (&name)[8]) {
    if (r.IsBinary()) return r.ReadRecord(FILETAG_SHORTNAME, 8, name);
    int32_t count = 0;
    if (!ReadTextHeader(r, 1, INT32_MAX, false, count, "FileReadShortNames")) return false;
    for (int32_t i = 0; i < count; ++i) {
        Scan s;
        if (!LineScan(r, s)) return false;
        // All entries go into the same array, so the last one remains. A name of eight characters
        // fills it and has no closing zero.
        std::memset(name, 0, sizeof(name));
        s.SkipBlanks();
        for (int k = 0; k < 8 && s.p < s.e && !IsBlank(*s.p); ++k) name[k] = *s.p++;
        r.ConsumeLine();
    }
    return true;
}

// Gives the id as stored, not an address; it becomes an object through a fixup.
bool FileReadPointerId(FileReader& r, uint32_t& stored) {
    return r.IsBinary() ? ReadBinaryPointer(r, stored) : ParsePointerLine(r, stored);
}

bool FileReadPointerValue(FileReader& r, uint32_t& value) { return FileReadPointerId(r, value); }

bool FileReadLStr(FileReader& r, LStr& s) {
    int32_t n = 0;
    if (!FileReadInt(r, n)) return false;
    // The writer stores no character entry for an empty string, so nothing more may be read here.
    if (n < 1) {
        s.Assign("", 0);
        return true;
    }
    // Checked before the allocation below, so that a damaged length can't ask for a huge buffer.
    if (n > LStr::kMaxLength || n > r.Remaining()) {
        LWARN("FileReadLStr(): bad stored length %d\n", int(n));
        return false;
    }
    if (r.IsBinary()) {
        const uint8_t* text = nullptr;
        if (!r.ReadRecordInPlace(FILETAG_CHAR, n, text)) return false;
        // Assign() reads straight from the reader's buffer, so n must be passed: no zero follows
        // the characters there.
        s.Assign(reinterpret_cast<const char*>(text), n);
        return true;
    }
    std::vector<char> text(size_t(n) + 1);
    if (!FileReadString(r, text.data(), n + 1)) return false;
    // Text keeps only what stood between the quotes.
    s.Assign(text.data(), int(std::strlen(text.data())));
    return true;
}

bool FileReadStdString(FileReader& r, std::string& s) {
    // From version 3003 on the string is stored like an LStr; older files hold a length and then a
    // bytes entry.
    if (r.GetVersion() >= 3003) {
        LStr text;
        if (!FileReadLStr(r, text)) return false;
        // A stored empty string leaves s as it was.
        if (text.GetLength() != 0) s.assign(text.GetBuffer(), size_t(text.GetLength()));
        return true;
    }
    int32_t n = 0;
    if (!FileReadInt(r, n)) return false;
    if (n <= 0) return true;
    if (n > LStr::kMaxLength || n > r.Remaining()) {
        LWARN("FileReadStdString(): bad stored length %d\n", int(n));
        return false;
    }
    // Reads into a temporary, so s changes only when the whole entry was read.
    std::string bytes(size_t(n), '\0');
    if (!FileReadBytes(r, bytes.data(), n)) return false;
    s = std::move(bytes);
    return true;
}

bool FileReadIntArray(FileReader& r, LDynArrayBase<int32_t>& array) {
    if (r.IsBinary()) {
        int32_t count = 0;
        if (!ReadBinaryCount(r, count, "FileReadIntArray")) return false;
        // Reserves a quarter more and 8 extra: a count of 100 asks for 133.
        if (array.Capacity() < count && !array.SetCapacity(count / 4 + count + 8)) return false;
        if (array.Count() > count) {
            if (!array.SetSize(count)) return false;
        } else if (array.Extend(count - array.Count()) < 0) {
            return false;
        }
        // From version 3013 on an empty array has no payload record. Older files hold one of
        // length 0, which must be consumed or the next read would meet it.
        if (count > 0 || r.GetVersion() < 3013) return r.ReadRecord(FILETAG_INT, count * 4, array.Data());
        return true;
    }
    int32_t count = 0;
    if (!ReadTextHeader(r, 1, INT32_MAX, false, count, "FileReadIntArray")) return false;
    for (int32_t i = 0; i < count; ++i) {
        Scan s;
        int32_t v;
        if (!LineScan(r, s) || !ParseInt32(s, v)) return false;
        r.ConsumeLine();
        if (array.Add(v) < 0) return false;
    }
    return true;
}

// Appends to values in both forms. The binary form adds all or nothing, while the text form keeps
// the numbers read ahead of a bad line.
bool FileReadIntList(FileReader& r, std::vector<int32_t>& values) {
    if (r.IsBinary()) {
        int32_t count = 0;
        if (!ReadBinaryCount(r, count, "FileReadIntList")) return false;
        std::vector<int32_t> read(static_cast<size_t>(count));
        // Read even when the count is 0, because FileWriteIntVector() stores an empty record in
        // that case.
        if (!r.ReadRecord(FILETAG_INT, count * 4, read.data())) return false;
        values.insert(values.end(), read.begin(), read.end());
        return true;
    }
    int32_t count = 0;
    if (!ReadTextHeader(r, 1, INT32_MAX, false, count, "FileReadIntList")) return false;
    for (int32_t i = 0; i < count; ++i) {
        Scan s;
        int32_t v;
        if (!LineScan(r, s) || !ParseInt32(s, v)) return false;
        r.ConsumeLine();
        values.push_back(v);
    }
    return true;
}

bool FileReadTime(FileReader& r, LCalendarTime& t) {
    // The order is that of FileWriteTime(). The first failure ends the chain, and the fields after
    // it keep their old values.
    return FileReadInt(r, t.sec) && FileReadInt(r, t.min) && FileReadInt(r, t.hour) &&
           FileReadInt(r, t.mday) && FileReadInt(r, t.mon) && FileReadInt(r, t.year) &&
           FileReadInt(r, t.wday) && FileReadInt(r, t.yday) && FileReadInt(r, t.isdst);
}

bool FileReadPhysicsState(FileReader& r, FilePhysicsState& state) {
    if (!r.IsBinary()) {
        Scan s;
        // In text the key stands on a line of its own without a count, hence no Header() here.
        if (!LineScan(r, s) || !s.Word() || !s.Literal('=')) return false;
        r.ConsumeLine();
    }
    float dropped;
    // The first two floats are the writer's fixed zeros. The rest follows the file's order,
    // velocity first, which is not the order of the struct.
    return FileReadFloat(r, dropped) && FileReadFloat(r, dropped) && FileReadVector(r, state.vel) &&
           FileReadVector(r, state.omega) && FileReadVector(r, state.accel);
}

bool FileReadHotInt(FileReader& r, int32_t& value) {
    if (FileReadInt(r, value)) return true;
    // On failure the value becomes 0, so a caller that ignores the result doesn't go on with an
    // old number.
    value = 0;
    return false;
}

// If the second entry fails, value has already been replaced by the first.
bool FileReadTimerInt(FileReader& r, int32_t& value, float& remainingSeconds) {
    if (!FileReadInt(r, value)) return false;
    return FileReadFloat(r, remainingSeconds);
}
