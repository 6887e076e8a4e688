// The engine's byte streams and the Q3D model file: the base every record
// reader and writer of the scene engine works through, the binary file
// stream (a file, a whole file in memory, or a caller's buffer) and the
// model reader with its header writer. Records are little-endian
// fixed-width fields read one at a time; a short read marks the stream
// failed, so readers refuse what is cut off instead of using missing bytes.
// Threads: one thread per stream; the oldest-version statistic is a global
// without a lock. State: presentation only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/LStr.h"
#include "core/Matrix34.h"
#include "scene/Quarn3D_Color.h"
#include "core/Vector3.h"

class Quarn3D_Database;
class Quarn3D_Node;

class Quarn3D_Stream {
public:
    // The version new files are written with; newer files are refused.
    static constexpr float kCurrentVersion = 2.06f;
    static constexpr float kOldestVersion = 1.4f;

    Quarn3D_Stream() = default;
    virtual ~Quarn3D_Stream() = default;
    Quarn3D_Stream(const Quarn3D_Stream&) = delete;
    Quarn3D_Stream& operator=(const Quarn3D_Stream&) = delete;

    virtual void Write(const void* data, int length) = 0;
    virtual void WriteBlock(const void* data, int length) { Write(data, length); }
    // Bytes stored from the last byte of the buffer backwards.
    virtual int ReadReversed(void* buffer, int n);
    // In-memory streams only: the next n bytes in place (null otherwise, or
    // when fewer are left).
    virtual const void* ReadInPlace(int /*n*/) { return nullptr; }
    // The bytes actually read; fewer than length marks the stream failed.
    virtual int Read(void* buffer, int length) = 0;
    virtual void Close() {}
    virtual bool AtEnd() = 0;
    virtual const char* GetName() const { return m_name.c_str(); }
    // Bytes left to read, or -1 when the stream cannot tell.
    virtual int64_t Remaining() const { return -1; }

    // True when at least bytes are left (or the stream cannot tell); else
    // the stream is marked failed. Readers ask before sizing arrays by a
    // count from the file.
    bool HasLeft(uint64_t bytes);

    // A u16 length and that many bytes, as a new zero-terminated string
    // (delete[]); null for length 0 or a cut-off string.
    char* ReadString();
    void WriteString(const char* text);

    uint8_t ReadU8();
    uint16_t ReadU16();
    uint32_t ReadU32();
    float ReadFloat();
    void WriteU8(uint8_t v);
    void WriteU16(uint16_t v);
    void WriteU32(uint32_t v);
    void WriteFloat(float v);
    Vector3 ReadVector3();
    void WriteVector3(const Vector3& v);
    Quarn3D_Color ReadColor();
    void WriteColor(const Quarn3D_Color& c);
    // Rows 0, 1, 2 then the position; rotation rows whose length is off 1 by
    // more than 0.01 are rescaled to unit length with a warning.
    Matrix34 ReadMatrix();
    void WriteMatrix(const Matrix34& m);

    bool Failed() const { return m_failed; }
    void SetFailed() { m_failed = true; }
    void ClearFailed() { m_failed = false; }
    float GetVersion() const { return m_version; }
    void SetVersion(float version) { m_version = version; }
    Quarn3D_Database* GetDatabase() const { return m_database; }
    void SetDatabase(Quarn3D_Database* database) { m_database = database; }
    void SetName(const char* name) { m_name.Set(name ? name : ""); }

    // Model file ---------------------------------------------------------
    // 0 when the 14-byte header is accepted, 1 otherwise (error reported).
    int ReadHeader();
    // "Quarn3D_SW" and the stream's version.
    void WriteHeader();
    // The model as a new database, or null (nothing is left behind).
    Quarn3D_Database* ReadDatabase(const char* name, float scale);
    void ReadTextureMaterial();
    void ReadLightingMaterial();
    // 0 on success, 1 on failure.
    int ReadNodeTree(float scale);
    int ReadNode(float scale);
    Quarn3D_Node* ReadParticleEmitterNode(Quarn3D_Database* database, Quarn3D_Node* parent, const char* name);
    void ReadNodeAnimation();
    void ReadAnimationReference();

    // The lowest version below 1.93 any header had (2.06 when none).
    static float GetOldestVersionRead();
    static void ResetOldestVersionRead();

protected:
    int Fail() {
        m_failed = true;
        return 0;
    }

    Quarn3D_Database* m_database = nullptr;
    float m_version = kCurrentVersion;
    LStr m_name;
    bool m_failed = false;

private:
    // The node records of the model being read, in file order, with the
    // parent serial id each named (0 = top level).
    struct NodeRecord {
        Quarn3D_Node* node;
        uint32_t parentId;
    };
    std::vector<NodeRecord> m_nodeRecords;
    int ResolveNodeTree();
};

class Quarn3D_FileStream : public Quarn3D_Stream {};

class Quarn3D_BinaryFileStream : public Quarn3D_FileStream {
public:
    Quarn3D_BinaryFileStream() = default;
    ~Quarn3D_BinaryFileStream() override { Close(); }

    // 0 on success, 1 on failure. In memory mode the whole file is read into
    // a buffer the stream owns: a data path through the data file system, any
    // other path from disk.
    int OpenRead(const char* path, bool inMemory);
    // 0 or 1; the version becomes 2.06.
    int OpenWrite(const char* path);
    // Reads a caller's buffer, which must outlive the stream.
    void OpenMemory(const void* data, size_t size, const char* name);
    // Takes a buffer made with new[] and frees it on Close.
    void AdoptMemory(uint8_t* data, size_t size, const char* name);

    void Write(const void* data, int length) override;
    void WriteBlock(const void* data, int length) override;
    const void* ReadInPlace(int n) override;
    int Read(void* buffer, int length) override;
    void Close() override;
    bool AtEnd() override;
    int64_t Remaining() const override;

private:
    FILE* m_file = nullptr;
    const uint8_t* m_buffer = nullptr;
    const uint8_t* m_end = nullptr;
    const uint8_t* m_cursor = nullptr;
    uint8_t m_ownsBuffer = 0;
    int64_t m_fileSize = -1;
};

// A stream over a growable byte array: the content tools compose files in
// it and the tests build their fixtures with it.
class Quarn3D_MemoryStream : public Quarn3D_Stream {
public:
    explicit Quarn3D_MemoryStream(float version = kCurrentVersion) { m_version = version; }

    void Write(const void* data, int length) override;
    int Read(void* buffer, int length) override;
    const void* ReadInPlace(int n) override;
    bool AtEnd() override { return m_cursor >= m_bytes.size(); }
    int64_t Remaining() const override { return int64_t(m_bytes.size() - m_cursor); }
    void Rewind() {
        m_cursor = 0;
        m_failed = false;
    }

    std::vector<uint8_t>& Bytes() { return m_bytes; }
    size_t Tell() const { return m_cursor; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_cursor = 0;
};

// The oldest model version read, as the ":OldestQ3D" command prints it.
void Quarn3D_PrintOldestQ3D(LStr& out);
// The ":OldestQ3D" debug command: the line above as its reply.
std::string Quarn3D_OldestQ3DCommand(const char* argument);

// Reads the model file at path (memory mode) as the database name at that
// scale; null when it cannot be read.
Quarn3D_Database* Quarn3D_ReadModelFile(const char* path, float scale, const char* name);
// The same over bytes in memory (the fuzz target and the tests).
Quarn3D_Database* Quarn3D_ReadModelMemory(const void* data, size_t size, float scale, const char* name);
