// The engine's byte streams: the base the model file, the chunk files and
// every record reader and writer of the scene engine work through. Records
// are little-endian fixed-width fields read and written one at a time; a
// short read marks the stream failed, so readers can refuse what is cut off.
// Threads: one thread per stream. State: presentation only.
#pragma once

#include <cstdint>
#include <string>

class Quarn3D_Database;

class Quarn3D_Stream {
public:
    // The version new files are written with.
    static constexpr float kCurrentVersion = 2.06f;

    Quarn3D_Stream() = default;
    virtual ~Quarn3D_Stream() = default;
    Quarn3D_Stream(const Quarn3D_Stream&) = delete;
    Quarn3D_Stream& operator=(const Quarn3D_Stream&) = delete;

    virtual void Write(const void* data, int length) = 0;
    virtual void WriteBlock(const void* data, int length) { Write(data, length); }
    // Bytes stored from the last byte of the buffer backwards.
    virtual int ReadReversed(void* buffer, int n);
    // In-memory streams only: the next n bytes in place (null otherwise).
    virtual const void* ReadInPlace(int /*n*/) { return nullptr; }
    // The bytes actually read; fewer than length marks the stream failed.
    virtual int Read(void* buffer, int length) = 0;
    virtual void Close() {}
    virtual bool AtEnd() = 0;
    virtual const char* GetName() const { return m_name.c_str(); }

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

    bool Failed() const { return m_failed; }
    void SetFailed() { m_failed = true; }
    float GetVersion() const { return m_version; }
    void SetVersion(float version) { m_version = version; }
    Quarn3D_Database* GetDatabase() const { return m_database; }
    void SetDatabase(Quarn3D_Database* database) { m_database = database; }
    void SetName(const char* name) { m_name = name ? name : ""; }

protected:
    int Fail() {
        m_failed = true;
        return 0;
    }

    Quarn3D_Database* m_database = nullptr;
    float m_version = kCurrentVersion;
    std::string m_name;
    bool m_failed = false;
};
