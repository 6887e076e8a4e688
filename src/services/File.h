// Keyed save-file streams: the common base of the writers and the reader, the
// writers (disk and null) and the free functions that write one typed entry
// each. An entry is either a binary record {tag, byte length, payload} or, in
// text form, CR LF lines that carry the entry's key for the human reader.
// Readers take entries back in the order they were written (FileReader.h).
//
// Pointers are never written as addresses: each distinct object a writer
// sees gets a 32-bit id (1, 2, ... in order of first appearance, 0 for null)
// that is unique within the file, so the same state gives the same bytes on
// every machine.
//
// Threads: a stream belongs to the thread that saves or loads; no locks.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/LConfigValue.h"
#include "core/LDynArray.h"
#include "core/LStr.h"
#include "platform/PlatFiles.h"
#include "core/Matrix34.h"
#include "core/Vector3.h"

// Record tags of the binary form.
enum FileTag : int32_t {
    FILETAG_BYTES = 0,
    FILETAG_BOOL = 1,
    FILETAG_CHAR = 2,
    FILETAG_USHORT = 3,
    FILETAG_INT = 4,
    FILETAG_FLOAT = 5,
    FILETAG_DOUBLE = 6,
    FILETAG_SHORTNAME = 7,  // 8-character names of old files, read only
    FILETAG_POINTER = 8,
    FILETAG_VECTOR = 9,
    FILETAG_MATRIX = 11,
};

// Version of the files this build writes; saves are written as 9999 first and
// patched to this value once every block has succeeded.
constexpr int32_t kSaveFileVersion = 3023;  // kSaveCurrentVersion (services/WorldSave.h)
constexpr int32_t kSaveFileVersionInProgress = 9999;
// Keys are skipped as one word of at most this many characters.
constexpr int kSaveFileMaxKey = 63;

class File {
public:
    File() = default;
    virtual ~File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    virtual void SetBinary(bool binary) { m_binary = binary; }

    bool IsFailed() const { return m_failed; }
    bool IsBinary() const { return m_binary; }
    bool IsSavedGame() const { return m_savedGame; }
    void SetSavedGame(bool savedGame) { m_savedGame = savedGame; }
    bool HasRecordHeaders() const { return m_recordHeaders; }
    void SetRecordHeaders(bool on) { m_recordHeaders = on; }

protected:
    bool m_failed = false;
    bool m_savedGame = false;
    bool m_recordHeaders = true;
    bool m_binary = false;
};

class FileWriter : public File {
public:
    ~FileWriter() override = default;
    // The stream the writer prints to; null when there is none.
    virtual plat::FileStream* GetFILE() = 0;
    virtual bool WriteRecord(int32_t tag, int32_t byteLength, const void* data) = 0;
    // Character count, negative on error.
    virtual int Printf(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    virtual void Seek(int64_t offset) = 0;
    virtual int64_t Tell() = 0;

    // The file's id of an object: 0 for null, otherwise the same id for the
    // same object every time, new ids in order of first appearance.
    uint32_t GetPointerId(const void* object);

private:
    // Open addressing on the object's address; at most half full. Only the
    // ids reach the file, never the table's order.
    struct PointerSlot {
        const void* object;
        uint32_t id;
    };
    void GrowPointerTable();

    std::vector<PointerSlot> m_pointerSlots;
    uint32_t m_pointerCount = 0;
};

// Entries collect in a 64 KB buffer that goes to the stream in one write
// when full, before a seek, when the stream is handed out and at the end. A
// failed write sets failed (and the stream's error).
class FileWriterDisk : public FileWriter {
public:
    static constexpr size_t kBufferSize = 64 * 1024;

    // Opens path with mode "wb"; failed is set when it can't be opened.
    explicit FileWriterDisk(const std::string& path);
    ~FileWriterDisk() override;

    // Writes out what is buffered first, so the stream holds every entry.
    plat::FileStream* GetFILE() override;
    bool WriteRecord(int32_t tag, int32_t byteLength, const void* data) override;
    int Printf(const char* format, ...) override;
    void Seek(int64_t offset) override;
    int64_t Tell() override;

private:
    bool Append(const void* data, size_t n);
    bool FlushBuffer();

    plat::FileStream m_stream;
    std::vector<uint8_t> m_buffer;
    size_t m_used = 0;
};

// Accepts everything and writes nothing (the dry run of the world save).
class FileWriterNull : public FileWriter {
public:
    plat::FileStream* GetFILE() override { return nullptr; }
    bool WriteRecord(int32_t, int32_t, const void*) override { return true; }
    int Printf(const char*, ...) override { return 1; }
    void Seek(int64_t) override {}
    int64_t Tell() override { return 0; }
};

// A body's motion state as saved: 48 bytes, of which the three unsaved floats
// are left alone on reading.
struct FilePhysicsState {
    Vector3 omega;
    Vector3 accel;
    float unsaved[3];
    Vector3 vel;
};
static_assert(sizeof(FilePhysicsState) == 48, "the motion state is 48 bytes in files");

// When set, the bool-array writer reports keys holding a blank.
extern int cfg_CatchSaveLoadSpaces;

// Writers. Array lengths are in bytes; counts in text headers are the byte
// length over the element size. Each returns true on success.
bool FileWriteSection(FileWriter& w, const char* label);
bool FileWriteBytes(FileWriter& w, const void* data, int32_t n, const char* key);
bool FileWriteString(FileWriter& w, const char* chars, int32_t n, const char* key);
bool FileWriteChar(FileWriter& w, char c, const char* key);
bool FileWriteBools(FileWriter& w, const bool* values, int32_t n, const char* key);
bool FileWriteUShorts(FileWriter& w, const uint16_t* values, int32_t bytes, const char* key);
bool FileWriteInts(FileWriter& w, const int32_t* values, int32_t bytes, const char* key);
bool FileWriteLongs(FileWriter& w, const int32_t* values, int32_t bytes, const char* key);
bool FileWriteHexLongs(FileWriter& w, const uint32_t* values, int32_t bytes, const char* key);
bool FileWriteFloats(FileWriter& w, const float* values, int32_t bytes, const char* key);
bool FileWriteDoubles(FileWriter& w, const double* values, int32_t bytes, const char* key);
bool FileWriteVectors(FileWriter& w, const Vector3* values, int32_t bytes, const char* key);
bool FileWriteMatrices(FileWriter& w, const Matrix34* values, int32_t bytes, const char* key);
// Writes the object's id (see FileWriter::GetPointerId).
bool FileWritePointer(FileWriter& w, const void* pointer, const char* key);
bool FileWriteLStr(FileWriter& w, const LStr& s, const char* key);
bool FileWriteStdString(FileWriter& w, const std::string& s, const char* key);
bool FileWriteIntArray(FileWriter& w, const LDynArrayBase<int32_t>& array, const char* key);
bool FileWriteIntVector(FileWriter& w, const std::vector<int32_t>& values, const char* key);
// Nine int entries "tm_sec" .. "tm_isdst"; the key itself is not written.
bool FileWriteTime(FileWriter& w, const LCalendarTime& time, const char* key);
bool FileWritePhysicsState(FileWriter& w, const FilePhysicsState& state, const char* key);
// A mission script's watched integer and countdown timer, by value.
bool FileWriteHotInt(FileWriter& w, int32_t value, const char* key);
bool FileWriteTimerInt(FileWriter& w, int32_t value, float remainingSeconds, const char* key);

inline bool FileWriteBool(FileWriter& w, bool v, const char* key) { return FileWriteBools(w, &v, 1, key); }
inline bool FileWriteInt(FileWriter& w, int32_t v, const char* key) { return FileWriteInts(w, &v, 4, key); }
inline bool FileWriteLong(FileWriter& w, int32_t v, const char* key) { return FileWriteLongs(w, &v, 4, key); }
inline bool FileWriteHexLong(FileWriter& w, uint32_t v, const char* key) {
    return FileWriteHexLongs(w, &v, 4, key);
}
inline bool FileWriteFloat(FileWriter& w, float v, const char* key) { return FileWriteFloats(w, &v, 4, key); }
inline bool FileWriteDouble(FileWriter& w, double v, const char* key) {
    return FileWriteDoubles(w, &v, 8, key);
}
inline bool FileWriteVector(FileWriter& w, const Vector3& v, const char* key) {
    return FileWriteVectors(w, &v, 12, key);
}
inline bool FileWriteMatrix(FileWriter& w, const Matrix34& m, const char* key) {
    return FileWriteMatrices(w, &m, 48, key);
}
