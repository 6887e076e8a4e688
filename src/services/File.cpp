/*
 * Turns typed values into save entries, as a binary record or as text lines, depending on the
 * writer's IsBinary(). Compound entries such as vectors, strings and times are built by calling
 * the simpler writers, so their layout is the order of those calls. FileWriterDisk collects both
 * forms in one buffer, which keeps the bytes in call order on their way to the stream, and the
 * base class turns object addresses into ids. A change of order or shape here needs the same
 * change in the matching FileRead function.
 */
#include "services/File.h"

#include <bit>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/LittleEndian.h"
#include "core/LLog.h"

static_assert(std::endian::native == std::endian::little,
              "array payloads are written as they lie in memory: little-endian only");
static_assert(sizeof(bool) == 1 && sizeof(float) == 4 && sizeof(double) == 8, "payload element sizes");

LCONFIG_DEFINE_INT(cfg_CatchSaveLoadSpaces, 0, false);

namespace {

// The shortest text that reads back to the same bits, without a locale: a
// text save loaded again must go on exactly like the game that wrote it.
struct NumberText {
    // The longest shortest-form double has 24 characters, as in -2.2250738585072014e-308, so the
    // text and its closing zero fit.
    char c[32];
};
template <typename T>
NumberText ShortestText(T value) {
    NumberText t{};
    // to_chars writes no closing zero; the limit of one less than the array leaves room for the
    // one set below.
    const auto r = std::to_chars(t.c, t.c + sizeof(t.c) - 1, value);
    *r.ptr = 0;
    return t;
}

// The count is in elements, not bytes: three floats under "pos" give "pos [3] =". ReadTextHeader()
// takes this line back.
bool WriteHeader(FileWriter& w, const char* key, int32_t count) {
    return w.Printf("%s [%d] =\r\n", key, count) >= 0;
}

}  // namespace

namespace {
// The multiplication spreads addresses that differ in few bits over the table, and the slot comes
// from bit 32 upward of the product. The mask must be the table size less one, with the size a
// power of two.
inline size_t PointerSlotOf(const void* object, size_t mask) {
    const uint64_t key = uint64_t(reinterpret_cast<uintptr_t>(object));
    return size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}
}  // namespace

// Doubles the table from a first size of 1024, so the size stays a power of two as the mask needs.
// Each id moves with its object and keeps its value.
void FileWriter::GrowPointerTable() {
    std::vector<PointerSlot> old;
    old.swap(m_pointerSlots);
    m_pointerSlots.assign(old.empty() ? 1024 : old.size() * 2, PointerSlot{nullptr, 0});
    const size_t mask = m_pointerSlots.size() - 1;
    for (const PointerSlot& slot : old) {
        if (!slot.object) continue;
        // A slot's place depends on the mask, so each entry is probed anew. Objects are distinct
        // in the old table, so only a free slot has to be found.
        size_t i = PointerSlotOf(slot.object, mask);
        while (m_pointerSlots[i].object) i = (i + 1) & mask;
        m_pointerSlots[i] = slot;
    }
}

// The address is the whole identity: a pointer converted to a base class at another offset gets
// another id.
uint32_t FileWriter::GetPointerId(const void* object) {
    if (!object) return 0;
    // Growing comes before the search: at 512 objects in 1024 slots the table doubles. A free slot
    // therefore exists and the probe below ends. The empty table also grows here, since 0 >= 0.
    if (size_t(m_pointerCount) * 2 >= m_pointerSlots.size()) GrowPointerTable();
    const size_t mask = m_pointerSlots.size() - 1;
    for (size_t i = PointerSlotOf(object, mask);; i = (i + 1) & mask) {
        PointerSlot& slot = m_pointerSlots[i];
        if (slot.object == object) return slot.id;
        if (!slot.object) {
            // The count is raised first, so ids start at 1 and 0 stays reserved for null.
            slot = PointerSlot{object, ++m_pointerCount};
            return slot.id;
        }
    }
}

// A failed open leaves the buffer without storage, which is why the writing methods test IsOpen()
// before they touch it.
FileWriterDisk::FileWriterDisk(const std::string& path) {
    // "wb": CR LF pairs go to disk as they stand.
    if (!m_stream.Open(path.c_str(), "wb"))
        m_failed = true;
    else
        m_buffer.resize(kBufferSize);
}

// The flush has to come before the close. A caller that must know whether the last bytes were
// written can flush through GetFILE() and test IsFailed() before destroying the writer.
FileWriterDisk::~FileWriterDisk() {
    FlushBuffer();
    m_stream.Close();
}

plat::FileStream* FileWriterDisk::GetFILE() {
    if (!m_stream.IsOpen()) return nullptr;
    FlushBuffer();
    return &m_stream;
}

bool FileWriterDisk::FlushBuffer() {
    if (m_used == 0) return true;
    const size_t n = m_used;
    // The buffer counts as empty before the write, so bytes of a failed write are dropped instead
    // of being sent again; m_failed keeps the failure.
    m_used = 0;
    if (m_stream.Write(m_buffer.data(), n) == n) return true;
    m_failed = true;
    return false;
}

// Spreads data over as many buffer fills as it takes. With 65000 bytes used and 1000 to add, the
// first turn takes 536 and flushes, the second stores the other 464.
bool FileWriterDisk::Append(const void* data, size_t n) {
    if (!m_stream.IsOpen()) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (n > 0) {
        // Only an empty buffer may be bypassed; otherwise the block would overtake bytes that were
        // appended earlier.
        if (m_used == 0 && n >= kBufferSize) {
            // A block larger than the buffer goes out as it stands.
            if (m_stream.Write(bytes, n) == n) return true;
            m_failed = true;
            return false;
        }
        // The buffer is flushed as soon as it is full, so take is at least 1 and the loop
        // advances.
        const size_t take = n < kBufferSize - m_used ? n : kBufferSize - m_used;
        std::memcpy(m_buffer.data() + m_used, bytes, take);
        m_used += take;
        bytes += take;
        n -= take;
        if (m_used == kBufferSize && !FlushBuffer()) return false;
    }
    return true;
}

bool FileWriterDisk::WriteRecord(int32_t tag, int32_t byteLength, const void* data) {
    if (byteLength < 0 || (byteLength > 0 && !data)) return false;
    // Most records are a few bytes: header and data go into the buffer at once.
    const size_t headerBytes = m_recordHeaders ? 8 : 0;
    // m_used never exceeds the buffer size, so the subtraction can't wrap. An exact fit is
    // accepted and flushed below.
    if (m_stream.IsOpen() && headerBytes + size_t(byteLength) <= kBufferSize - m_used) {
        uint8_t* out = m_buffer.data() + m_used;
        if (m_recordHeaders) {
            // The header is the tag and then the length, four bytes each: three bools give 01 00
            // 00 00, 03 00 00 00 and three payload bytes.
            LEPutU32(out, uint32_t(tag));
            LEPutU32(out + 4, uint32_t(byteLength));
        }
        if (byteLength > 0) std::memcpy(out + headerBytes, data, size_t(byteLength));
        m_used += headerBytes + size_t(byteLength);
        if (m_used == kBufferSize) return FlushBuffer();
        return true;
    }
    // Reached when the record is larger than the room left or the stream is closed. Append() may
    // then split header and payload between two stream writes.
    if (m_recordHeaders) {
        uint8_t header[8];
        LEPutU32(header, uint32_t(tag));
        LEPutU32(header + 4, uint32_t(byteLength));
        if (!Append(header, 8)) return false;
    }
    if (byteLength == 0) return true;
    return Append(data, size_t(byteLength));
}

int FileWriterDisk::Printf(const char* format, ...) {
    if (!m_stream.IsOpen()) return -1;
    // Formatted straight into the buffer when it fits there.
    if (kBufferSize - m_used < 512 && !FlushBuffer()) return -1;
    va_list args;
    va_start(args, format);
    // An argument list can be walked only once, so the second formatting of a long text needs its
    // own copy.
    va_list again;
    va_copy(again, args);
    char* room = reinterpret_cast<char*>(m_buffer.data() + m_used);
    const size_t roomSize = kBufferSize - m_used;
    int n = std::vsnprintf(room, roomSize, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return -1;
    }
    // vsnprintf returns the full length without the closing zero, so only a smaller n means that
    // nothing was cut off. The zero is not counted in m_used and the next entry overwrites it.
    if (size_t(n) < roomSize) {
        va_end(again);
        m_used += size_t(n);
        if (m_used == kBufferSize && !FlushBuffer()) return -1;
        return n;
    }
    // The cut-off text in the buffer was not counted in m_used, so Append() writes the whole text
    // over it.
    std::string big(size_t(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, again);
    va_end(again);
    return Append(big.data(), size_t(n)) ? n : -1;
}

// Buffered bytes belong to the old position and must go out before the stream moves.
void FileWriterDisk::Seek(int64_t offset) {
    FlushBuffer();
    m_stream.Seek(offset, 0);
}

// The stream's own position lags behind by what is still buffered.
int64_t FileWriterDisk::Tell() { return m_stream.Tell() + int64_t(m_used); }

// Labels exist only in the text form; FileReadSection() likewise consumes nothing from a binary
// file.
bool FileWriteSection(FileWriter& w, const char* label) {
    if (w.IsBinary()) return true;
    return w.Printf("%s\r\n", label) >= 1;
}

bool FileWriteBytes(FileWriter& w, const void* data, int32_t n, const char* key) {
    if (w.IsBinary()) return w.WriteRecord(FILETAG_BYTES, n, data);
    bool ok = w.Printf("%s = ", key) >= 0;
    static const char kHex[] = "0123456789abcdef";
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Room for the digits of 128 bytes and a closing zero; longer data continues on the same line
    // with the next Printf().
    char chunk[257];
    int32_t i = 0;
    while (i < n) {
        int used = 0;
        for (; i < n && used < 256; ++i) {
            // The high half comes first: 0x3f becomes "3f".
            chunk[used++] = kHex[bytes[i] >> 4];
            chunk[used++] = kHex[bytes[i] & 15];
        }
        chunk[used] = 0;
        ok = (w.Printf("%s", chunk) >= 0) && ok;
    }
    return (w.Printf("\r\n") >= 0) && ok;
}

// The binary record holds all n characters, while the text form stops at the first zero character.
bool FileWriteString(FileWriter& w, const char* chars, int32_t n, const char* key) {
    if (w.IsBinary()) return w.WriteRecord(FILETAG_CHAR, n, chars);
    // chars needs no closing zero: n bounds this search, and the precision in "%.*s" bounds the
    // print.
    int32_t shown = 0;
    while (shown < n && chars[shown] != 0) ++shown;
    // The text form has no escapes: a quote or a line break would end the
    // value early and the entry could not be read back.
    for (int32_t i = 0; i < shown; ++i) {
        if (chars[i] == '"' || chars[i] == '\r' || chars[i] == '\n') {
            LWARN("FileWriteString(): \"%s\" holds a quote or line break, which the text form can't store\n",
                  key);
            return false;
        }
    }
    return w.Printf("%s = \"%.*s\"\r\n", key, int(shown), chars) >= 0;
}

// A zero character becomes "" in text, which FileReadChar() turns back into zero.
bool FileWriteChar(FileWriter& w, char c, const char* key) { return FileWriteString(w, &c, 1, key); }

bool FileWriteBools(FileWriter& w, const bool* values, int32_t n, const char* key) {
    // This only reports; the entry is written all the same.
    if (cfg_CatchSaveLoadSpaces && std::strchr(key, ' ')) {
        LWARN("FileWriteBools(): blank in key \"%s\"\n", key);
    }
    if (w.IsBinary()) return w.WriteRecord(FILETAG_BOOL, n, values);
    bool ok = WriteHeader(w, key, n);
    for (int32_t i = 0; i < n; ++i) ok = (w.Printf("%s\r\n", values[i] ? "true" : "false") >= 0) && ok;
    return ok;
}

bool FileWriteUShorts(FileWriter& w, const uint16_t* values, int32_t bytes, const char* key) {
    if (w.IsBinary()) return w.WriteRecord(FILETAG_USHORT, bytes, values);
    const int32_t count = bytes / 2;
    bool ok = WriteHeader(w, key, count);
    for (int32_t i = 0; i < count; ++i) ok = (w.Printf("%hu\r\n", values[i]) >= 0) && ok;
    return ok;
}

bool FileWriteInts(FileWriter& w, const int32_t* values, int32_t bytes, const char* key) {
    if (w.IsBinary()) return w.WriteRecord(FILETAG_INT, bytes, values);
    const int32_t count = bytes / 4;
    bool ok = WriteHeader(w, key, count);
    for (int32_t i = 0; i < count; ++i) ok = (w.Printf("%d\r\n", int(values[i])) >= 0) && ok;
    return ok;
}

bool FileWriteLongs(FileWriter& w, const int32_t* values, int32_t bytes, const char* key) {
    return FileWriteInts(w, values, bytes, key);
}

// The text has no prefix or padding, so 255 is written as "ff". The binary record is the same as
// that of FileWriteInts().
bool FileWriteHexLongs(FileWriter& w, const uint32_t* values, int32_t bytes, const char* key) {
    if (w.IsBinary()) return w.WriteRecord(FILETAG_INT, bytes, values);
    const int32_t count = bytes / 4;
    bool ok = WriteHeader(w, key, count);
    for (int32_t i = 0; i < count; ++i) ok = (w.Printf("%x\r\n", unsigned(values[i])) >= 0) && ok;
    return ok;
}

bool FileWriteFloats(FileWriter& w, const float* values, int32_t bytes, const char* key) {
    if (w.IsBinary()) return w.WriteRecord(FILETAG_FLOAT, bytes, values);
    const int32_t count = bytes / 4;
    bool ok = WriteHeader(w, key, count);
    // The value must reach ShortestText() as a float: 0.1f gives "0.1", whereas widened to double
    // it would give "0.10000000149011612".
    for (int32_t i = 0; i < count; ++i) ok = (w.Printf("%s\r\n", ShortestText(values[i]).c) >= 0) && ok;
    return ok;
}

bool FileWriteDoubles(FileWriter& w, const double* values, int32_t bytes, const char* key) {
    if (w.IsBinary()) return w.WriteRecord(FILETAG_DOUBLE, bytes, values);
    const int32_t count = bytes / 8;
    bool ok = WriteHeader(w, key, count);
    for (int32_t i = 0; i < count; ++i) ok = (w.Printf("%s\r\n", ShortestText(values[i]).c) >= 0) && ok;
    return ok;
}

// In text each component is a full one-element float entry with its own header, so a vector takes
// six lines after the array header.
bool FileWriteVectors(FileWriter& w, const Vector3* values, int32_t bytes, const char* key) {
    if (w.IsBinary()) return w.WriteRecord(FILETAG_VECTOR, bytes, values);
    const int32_t count = bytes / 12;
    bool ok = WriteHeader(w, key, count);
    for (int32_t i = 0; i < count; ++i) {
        // The write stands left of && so that it still runs after an earlier failure, and the
        // failure still reaches the result.
        ok = FileWriteFloat(w, values[i].x, "  x") && ok;
        ok = FileWriteFloat(w, values[i].y, "  y") && ok;
        ok = FileWriteFloat(w, values[i].z, "  z") && ok;
    }
    return ok;
}

bool FileWriteMatrices(FileWriter& w, const Matrix34* values, int32_t bytes, const char* key) {
    if (w.IsBinary()) return w.WriteRecord(FILETAG_MATRIX, bytes, values);
    static const char* const kRotationKeys[9] = {"  right_x", "  right_y", "  right_z", "  up_x",   "  up_y",
                                                 "  up_z",    "  front_x", "  front_y", "  front_z"};
    static const char* const kPositionKeys[3] = {"  position.x", "  position.y", "  position.z"};
    const int32_t count = bytes / 48;
    bool ok = WriteHeader(w, key, count);
    for (int32_t i = 0; i < count; ++i) {
        // k runs through the three rotation rows: k = 5 is m[1][2], stored as "up_z".
        for (int k = 0; k < 9; ++k) ok = FileWriteFloat(w, values[i].m[k / 3][k % 3], kRotationKeys[k]) && ok;
        // The position row goes out as doubles, so the text reader must use FileReadDouble().
        // Widening a float is exact and loses nothing.
        for (int k = 0; k < 3; ++k)
            ok = FileWriteDouble(w, double(values[i].m[3][k]), kPositionKeys[k]) && ok;
    }
    return ok;
}

bool FileWritePointer(FileWriter& w, const void* pointer, const char* key) {
    // The id is taken before the form is chosen, so both forms number the objects alike.
    const uint32_t id = w.GetPointerId(pointer);
    if (w.IsBinary()) {
        uint8_t payload[4];
        LEPutU32(payload, id);
        return w.WriteRecord(FILETAG_POINTER, 4, payload);
    }
    // Shaped like a 32-bit "%p": eight upper-case hex digits.
    return w.Printf("%s = %08X\r\n", key, unsigned(id)) >= 0;
}

// The length is an entry of its own, and an empty string has no character entry after it;
// FileReadLStr() relies on that.
bool FileWriteLStr(FileWriter& w, const LStr& s, const char* key) {
    const int32_t length = s.GetLength();
    bool ok = FileWriteInt(w, length, key);
    if (length != 0) ok = FileWriteString(w, s.GetBuffer(), length, key) && ok;
    return ok;
}

bool FileWriteStdString(FileWriter& w, const std::string& s, const char* key) {
    LStr text;
    text.Assign(s.data(), int(s.size()));
    return FileWriteLStr(w, text, key);
}

// The binary form leaves out the payload record of an empty array. In text the header already
// carries the count.
bool FileWriteIntArray(FileWriter& w, const LDynArrayBase<int32_t>& array, const char* key) {
    const int32_t count = array.Count();
    if (w.IsBinary()) {
        bool ok = FileWriteInt(w, count, key);
        if (count >= 1) ok = w.WriteRecord(FILETAG_INT, count * 4, array.Data()) && ok;
        return ok;
    }
    bool ok = WriteHeader(w, key, count);
    for (int32_t i = 0; i < count; ++i) ok = (w.Printf("%d\r\n", int(array[i])) >= 0) && ok;
    return ok;
}

bool FileWriteIntVector(FileWriter& w, const std::vector<int32_t>& values, const char* key) {
    const int32_t count = int32_t(values.size());
    if (w.IsBinary()) {
        bool ok = FileWriteInt(w, count, key);
        // Unlike FileWriteIntArray(), an empty list still gets its payload record, and
        // FileReadIntList() expects it.
        return w.WriteRecord(FILETAG_INT, count * 4, values.data()) && ok;
    }
    bool ok = WriteHeader(w, key, count);
    for (int32_t i = 0; i < count; ++i) ok = (w.Printf("%d\r\n", int(values[size_t(i)])) >= 0) && ok;
    return ok;
}

// The order of these calls is the format; FileReadTime() reads the fields in the same order.
bool FileWriteTime(FileWriter& w, const LCalendarTime& t, const char* /*key*/) {
    bool ok = FileWriteInt(w, t.sec, "tm_sec");
    ok = FileWriteInt(w, t.min, "tm_min") && ok;
    ok = FileWriteInt(w, t.hour, "tm_hour") && ok;
    ok = FileWriteInt(w, t.mday, "tm_mday") && ok;
    ok = FileWriteInt(w, t.mon, "tm_mon") && ok;
    ok = FileWriteInt(w, t.year, "tm_year") && ok;
    ok = FileWriteInt(w, t.wday, "tm_wday") && ok;
    ok = FileWriteInt(w, t.yday, "tm_yday") && ok;
    ok = FileWriteInt(w, t.isdst, "tm_isdst") && ok;
    return ok;
}

bool FileWritePhysicsState(FileWriter& w, const FilePhysicsState& state, const char* key) {
    bool ok = true;
    if (!w.IsBinary()) ok = w.Printf("%s =\r\n", key) >= 0;
    // Both entries are fixed zeros that FileReadPhysicsState() reads and drops. They hold places
    // in the layout and must stay.
    ok = FileWriteFloat(w, 0.0f, " velMag") && ok;
    ok = FileWriteFloat(w, 0.0f, " velMagInv") && ok;
    ok = FileWriteVector(w, state.vel, " vel") && ok;
    ok = FileWriteVector(w, state.omega, " omega") && ok;
    ok = FileWriteVector(w, state.accel, " accel") && ok;
    return ok;
}

bool FileWriteHotInt(FileWriter& w, int32_t value, const char* key) { return FileWriteInt(w, value, key); }

// Two entries share one key, the integer first.
bool FileWriteTimerInt(FileWriter& w, int32_t value, float remainingSeconds, const char* key) {
    bool ok = FileWriteInt(w, value, key);
    return FileWriteFloat(w, remainingSeconds, key) && ok;
}
