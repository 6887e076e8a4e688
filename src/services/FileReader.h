// Reads back, entry by entry and in the order of writing, what the writers of
// File.h wrote, in text or binary form. The whole file is held in memory.
//
// Everything in a file is untrusted: every stored count and length is checked
// against the destination and against the bytes left before anything is
// written, and a read never touches memory outside the buffer or the
// destination. A bad entry makes its read return false.
//
// Pointer fields are re-targeted after loading: a loader maps each object's
// stored id to the new object (MapPointer), reads pointer fields (which
// register fix-ups and are left null) and calls ApplyFixups once every object
// that can be pointed to exists. Stored ids are only keys of that map.
//
// Threads: a reader belongs to the thread that loads; no locks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "services/File.h"

// Thrown by record readers of saved-game details when an entry cannot be
// read; the only exception of the save and load code.
struct FileBadException {};

class FileReader : public File {
public:
    // Largest file accepted; counts and lengths stay far from int overflow.
    static constexpr int64_t kMaxFileSize = int64_t(1) << 30;

    // Reads the whole file at path. failed is set when it can't be opened
    // (silently) or read whole (with a warning).
    explicit FileReader(const std::string& path);
    // Over a block in memory; copied unless the caller keeps it alive
    // (copy false: not owned, must outlive the reader).
    FileReader(const void* data, int32_t size, bool copy = true);
    ~FileReader() override;

    int32_t GetVersion() const { return m_version; }
    void SetVersion(int32_t version) { m_version = version; }

    // Binary form: one record of tag and exactly n bytes into destination.
    bool ReadRecord(int32_t tag, int32_t n, void* destination);
    // As ReadRecord, but the n bytes stay in the loaded block: data points
    // at them (valid while the reader lives).
    bool ReadRecordInPlace(int32_t tag, int32_t n, const uint8_t*& data);

    void AddFixup(void* field, void (*assign)(void* field, void* object), uint32_t stored, const char* key);
    // A fix-up that takes only an object mapped under that type name (a
    // literal); an id of another type leaves the field null (logged), so a
    // forged file can't make one kind of object stand for another.
    void AddTypedFixup(void* field, void (*assign)(void* field, void* object), uint32_t stored,
                       const char* type, const char* key);
    // Maps a stored id to its new object; a later call for the same id wins.
    // key names the object's type (a literal, kept).
    void MapPointer(uint32_t stored, void* object, const char* key);
    // Writes the mapped object into every recorded field, in reading order.
    // A non-zero id with no mapping leaves the field null (logged). The
    // records stay, so a later call applies them again.
    void ApplyFixups();
    // Fix-ups recorded so far; a loader that deletes a half-loaded object
    // drops the fix-ups recorded since, which point into it.
    size_t GetFixupCount() const { return m_fixups.size(); }
    void DropFixupsFrom(size_t count) {
        if (count < m_fixups.size()) m_fixups.resize(count);
    }

    // --- for the reading functions ---
    // The current text line [begin, end); false at the end of the buffer.
    bool CurrentLine(const char*& begin, const char*& end) const;
    // Moves past the current line and its CR LF (or LF).
    void ConsumeLine();
    // Bytes left after the cursor.
    int64_t Remaining() const { return m_end - m_cursor; }
    // Records compare their whole stored tag word, not only its low byte
    // (replays, whose writer is this build's, take no other tags).
    void SetWholeTags(bool on) { m_wholeTags = on; }
    int32_t GetSize() const { return m_size; }

private:
    bool m_wholeTags = false;
    struct Fixup {
        void* field;
        void (*assign)(void* field, void* object);
        uint32_t stored;
        const char* type;  // null: any object
    };

    void Attach(uint8_t* buffer, int32_t size, bool owned);
    // Open addressing on the stored id, at most half full; looked up only,
    // never walked in order.
    struct MapSlot {
        uint32_t stored;
        bool used;
        void* object;
        const char* type;
    };
    MapSlot* FindMapSlot(uint32_t stored);
    void GrowPointerMap();

    int32_t m_version = 0;
    uint8_t* m_buffer = nullptr;
    int32_t m_size = 0;
    bool m_ownsBuffer = false;
    std::vector<Fixup> m_fixups;
    std::vector<MapSlot> m_pointerMap;
    size_t m_pointerMapCount = 0;
    const uint8_t* m_cursor = nullptr;
    const uint8_t* m_end = nullptr;
};

// Readers. Array lengths are in bytes: the room of the destination, which is
// never written past. Each returns true on success.
bool FileReadSection(FileReader& r, const char* label);
bool FileReadBytes(FileReader& r, void* bytes, int32_t n);
// size is the buffer's size; in text form the result is always terminated.
bool FileReadString(FileReader& r, char* buffer, int32_t size);
bool FileReadChar(FileReader& r, char& c);
bool FileReadBools(FileReader& r, bool* values, int32_t n);
bool FileReadUShorts(FileReader& r, uint16_t* values, int32_t bytes);
bool FileReadInts(FileReader& r, int32_t* values, int32_t bytes);
bool FileReadLongs(FileReader& r, int32_t* values, int32_t bytes);
bool FileReadHexLongs(FileReader& r, uint32_t* values, int32_t bytes);
bool FileReadFloats(FileReader& r, float* values, int32_t bytes);
bool FileReadDoubles(FileReader& r, double* values, int32_t bytes);
bool FileReadVectors(FileReader& r, Vector3* values, int32_t bytes);
bool FileReadMatrices(FileReader& r, Matrix34* values, int32_t bytes);
// Old files' 8-character names (object-definition ids of version 2066 and older).
bool FileReadShortNames(FileReader& r, char (&name)[8]);
// An object's own former id, for MapPointer; no fix-up.
bool FileReadPointerValue(FileReader& r, uint32_t& value);
bool FileReadPointerId(FileReader& r, uint32_t& stored);
bool FileReadLStr(FileReader& r, LStr& s);
bool FileReadStdString(FileReader& r, std::string& s);
bool FileReadIntArray(FileReader& r, LDynArrayBase<int32_t>& array);
bool FileReadIntList(FileReader& r, std::vector<int32_t>& values);
bool FileReadTime(FileReader& r, LCalendarTime& time);
bool FileReadPhysicsState(FileReader& r, FilePhysicsState& state);
// The value becomes 0 when the read fails.
bool FileReadHotInt(FileReader& r, int32_t& value);
// The caller restarts its timer with the remaining seconds when they exceed
// 0.001 (the value and seconds are set only as far as they were read).
bool FileReadTimerInt(FileReader& r, int32_t& value, float& remainingSeconds);

// A pointer field: left null now, set by FileReader::ApplyFixups to the
// object mapped to the stored id. T is the type the object was mapped as.
template <typename T>
bool FileReadPointer(FileReader& r, T*& field, const char* key) {
    uint32_t stored = 0;
    if (!FileReadPointerId(r, stored)) return false;
    field = nullptr;
    r.AddFixup(
        &field, [](void* f, void* object) { *static_cast<T**>(f) = static_cast<T*>(object); }, stored, key);
    return true;
}

// The same for a field that may only point at an object mapped as type.
template <typename T>
bool FileReadPointerOf(FileReader& r, T*& field, const char* type, const char* key) {
    uint32_t stored = 0;
    if (!FileReadPointerId(r, stored)) return false;
    field = nullptr;
    r.AddTypedFixup(
        &field, [](void* f, void* object) { *static_cast<T**>(f) = static_cast<T*>(object); }, stored, type,
        key);
    return true;
}

inline bool FileReadBool(FileReader& r, bool& v) { return FileReadBools(r, &v, 1); }
inline bool FileReadInt(FileReader& r, int32_t& v) { return FileReadInts(r, &v, 4); }
inline bool FileReadLong(FileReader& r, int32_t& v) { return FileReadLongs(r, &v, 4); }
inline bool FileReadHexLong(FileReader& r, uint32_t& v) { return FileReadHexLongs(r, &v, 4); }
inline bool FileReadFloat(FileReader& r, float& v) { return FileReadFloats(r, &v, 4); }
inline bool FileReadDouble(FileReader& r, double& v) { return FileReadDoubles(r, &v, 8); }
inline bool FileReadVector(FileReader& r, Vector3& v) { return FileReadVectors(r, &v, 12); }
inline bool FileReadMatrix(FileReader& r, Matrix34& m) { return FileReadMatrices(r, &m, 48); }
