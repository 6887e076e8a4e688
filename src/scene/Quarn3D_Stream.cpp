/*
 * Encodes and decodes little-endian fields for the scene streams and supplies the binary file and
 * memory backends beneath them. The typed readers and writers of the base class go through the
 * virtual Read and Write, so a backend only has to move bytes. A short Read in either backend sets
 * m_failed, which stays set until the stream is reopened, rewound or cleared, so a caller can read
 * a run of fields and check once at the end. The binary stream reads from m_buffer when it has one
 * and from m_file otherwise.
 */
#include "scene/Quarn3D_Stream.h"

#include <cstring>

#include "core/LFileSystem.h"
#include "scene/Quarn3D_Database.h"

// Base stream -----------------------------------------------------------------

bool Quarn3D_Stream::HasLeft(uint64_t bytes) {
    if (m_failed) return false;
    const int64_t left = Remaining();
    // A negative Remaining means the length is unknown, so the request passes and the later Read
    // has to catch a cut-off. With 10 bytes left, HasLeft(10) passes and HasLeft(11) fails the
    // stream.
    if (left >= 0 && uint64_t(left) < bytes) {
        m_failed = true;
        return false;
    }
    return true;
}

// Filling from the end swaps the byte order: file bytes 01 02 03 04 land in the buffer as 04 03 02
// 01. A short read stops the loop and leaves the front of the buffer unwritten, so the returned
// count matters.
int Quarn3D_Stream::ReadReversed(void* buffer, int n) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    int got = 0;
    for (int i = n - 1; i >= 0; --i) {
        if (Read(bytes + i, 1) != 1) break;
        ++got;
    }
    return got;
}

char* Quarn3D_Stream::ReadString() {
    const uint16_t length = ReadU16();
    // An empty string gives null without failing the stream; Failed tells it from a cut-off one.
    // HasLeft runs before the allocation, so a length beyond the data is refused first.
    if (length == 0 || m_failed || !HasLeft(length)) return nullptr;
    char* text = new char[size_t(length) + 1];
    // Still needed after HasLeft, which lets streams of unknown length through.
    if (Read(text, length) != length) {
        m_failed = true;
        delete[] text;
        return nullptr;
    }
    text[length] = '\0';
    return text;
}

void Quarn3D_Stream::WriteString(const char* text) {
    // Null and empty text are both stored as length 0, so both come back from ReadString as null.
    const size_t length = text ? std::strlen(text) : 0;
    // A string field holds at most 65,535 bytes; longer text is cut there.
    const uint16_t stored = length > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(length);
    WriteU16(stored);
    if (stored) Write(text, stored);
}

uint8_t Quarn3D_Stream::ReadU8() {
    uint8_t b = 0;
    if (Read(&b, 1) != 1) return uint8_t(Fail());
    return b;
}

uint16_t Quarn3D_Stream::ReadU16() {
    uint8_t b[2] = {};
    if (Read(b, 2) != 2) return uint16_t(Fail());
    // Shifting the bytes together gives the same value on any host byte order: 34 12 becomes
    // 0x1234.
    return uint16_t(b[0] | (b[1] << 8));
}

uint32_t Quarn3D_Stream::ReadU32() {
    uint8_t b[4] = {};
    if (Read(b, 4) != 4) return uint32_t(Fail());
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

float Quarn3D_Stream::ReadFloat() {
    // On a short read the bits are 0, so the result is 0.0 with the failed flag set.
    const uint32_t bits = ReadU32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void Quarn3D_Stream::WriteU8(uint8_t v) { Write(&v, 1); }

void Quarn3D_Stream::WriteU16(uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    Write(b, 2);
}

void Quarn3D_Stream::WriteU32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Write(b, 4);
}

void Quarn3D_Stream::WriteFloat(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    WriteU32(bits);
}

Vector3 Quarn3D_Stream::ReadVector3() {
    Vector3 v;
    v.x = ReadFloat();
    v.y = ReadFloat();
    v.z = ReadFloat();
    return v;
}

void Quarn3D_Stream::WriteVector3(const Vector3& v) {
    WriteFloat(v.x);
    WriteFloat(v.y);
    WriteFloat(v.z);
}

Quarn3D_Color Quarn3D_Stream::ReadColor() {
    Quarn3D_Color c;
    c.r = ReadFloat();
    c.g = ReadFloat();
    c.b = ReadFloat();
    return c;
}

void Quarn3D_Stream::WriteColor(const Quarn3D_Color& c) {
    WriteFloat(c.r);
    WriteFloat(c.g);
    WriteFloat(c.b);
}

Matrix34 Quarn3D_Stream::ReadMatrix() {
    Matrix34 m;
    for (int r = 0; r < 4; ++r) m.SetRow(r, ReadVector3());
    // Missing fields read as zero, so a cut-off matrix would also fail the unit-row test; checking
    // m_failed first avoids a misleading warning. Row 3 is the position and is left out of the
    // rescaling.
    if (!m_failed && !Matrix34HasUnitRows(m)) {
        QUARN3D_WARNING("q3d %s contains non-orthogonal matrix - transform will be normalized.",
                        m_database && m_database->GetName() ? m_database->GetName() : GetName());
        for (int r = 0; r < 3; ++r) m.SetRow(r, Vector3Normalized(m.GetRow(r)));
    }
    return m;
}

void Quarn3D_Stream::WriteMatrix(const Matrix34& m) {
    for (int r = 0; r < 4; ++r) WriteVector3(m.GetRow(r));
}

// Binary file stream ------------------------------------------------------------

int Quarn3D_BinaryFileStream::OpenRead(const char* path, bool inMemory) {
    Close();
    m_failed = false;
    SetName(path);
    if (!path) return 1;
    if (!inMemory) {
        m_file = fopen(path, "rb");
        if (!m_file) return 1;
        if (fseek(m_file, 0, SEEK_END) == 0) {
            const long size = ftell(m_file);
            m_fileSize = size >= 0 ? int64_t(size) : -1;
        }
        fseek(m_file, 0, SEEK_SET);
        return 0;
    }
    // Data paths go through the data file system (archives included).
    if (g_pDataFileSystem) {
        if (LFileSystem::File* entry = g_pDataFileSystem->FindFileByPath(path)) {
            uint8_t* bytes = g_pDataFileSystem->LoadFile(entry, nullptr, 0);
            // Null is accepted for an empty entry. The stream then has no buffer, so AtEnd is true
            // and a Read of one byte or more fails.
            if (!bytes && entry->m_size != 0) return 1;
            AdoptMemory(bytes, entry->m_size, path);
            return 0;
        }
    }
    FILE* f = fopen(path, "rb");
    if (!f) return 1;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return 1;
    }
    uint8_t* bytes = new uint8_t[size_t(size) > 0 ? size_t(size) : 1];
    const size_t got = size > 0 ? fread(bytes, 1, size_t(size), f) : 0;
    fclose(f);
    if (got != size_t(size)) {
        delete[] bytes;
        return 1;
    }
    AdoptMemory(bytes, size_t(size), path);
    return 0;
}

int Quarn3D_BinaryFileStream::OpenWrite(const char* path) {
    Close();
    m_failed = false;
    SetName(path);
    m_version = kCurrentVersion;
    if (!path) return 1;
    m_file = fopen(path, "wb");
    return m_file ? 0 : 1;
}

void Quarn3D_BinaryFileStream::OpenMemory(const void* data, size_t size, const char* name) {
    Close();
    m_failed = false;
    SetName(name);
    m_buffer = static_cast<const uint8_t*>(data);
    // Null data gives an empty range whatever size says.
    m_end = m_buffer + (m_buffer ? size : 0);
    m_cursor = m_buffer;
    m_ownsBuffer = 0;
}

void Quarn3D_BinaryFileStream::AdoptMemory(uint8_t* data, size_t size, const char* name) {
    OpenMemory(data, size, name);
    // Set only after OpenMemory, whose Close uses the old flag to decide whether the previous
    // buffer is freed.
    m_ownsBuffer = 1;
}

void Quarn3D_BinaryFileStream::Write(const void* data, int length) {
    if (!m_file || length <= 0) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (int i = 0; i < length; ++i)
        if (fputc(bytes[i], m_file) == EOF) m_failed = true;
}

void Quarn3D_BinaryFileStream::WriteBlock(const void* data, int length) {
    if (!m_file || length <= 0) return;
    if (fwrite(data, 1, size_t(length), m_file) != size_t(length)) m_failed = true;
}

const void* Quarn3D_BinaryFileStream::ReadInPlace(int n) {
    // All or nothing: the cursor stays put on failure. A stream without a buffer returns null
    // unfailed, so the caller can fall back to Read.
    if (!m_buffer || n < 0 || m_end - m_cursor < n) {
        if (m_buffer) m_failed = true;
        return nullptr;
    }
    const void* p = m_cursor;
    m_cursor += n;
    return p;
}

int Quarn3D_BinaryFileStream::Read(void* buffer, int length) {
    if (length <= 0) return 0;
    if (m_buffer) {
        const ptrdiff_t left = m_end - m_cursor;
        const int n = left < length ? int(left) : length;
        if (n > 0) std::memcpy(buffer, m_cursor, size_t(n));
        // Advances by what was copied: asking for 16 with 10 left copies 10, returns 10 and fails
        // the stream.
        m_cursor += n;
        if (n < length) m_failed = true;
        return n;
    }
    if (!m_file) {
        m_failed = true;
        return 0;
    }
    const size_t got = fread(buffer, 1, size_t(length), m_file);
    if (got < size_t(length)) m_failed = true;
    return int(got);
}

void Quarn3D_BinaryFileStream::Close() {
    if (m_file) {
        fclose(m_file);
        m_file = nullptr;
    }
    if (m_ownsBuffer) {
        delete[] m_buffer;
        m_buffer = m_end = m_cursor = nullptr;
        m_ownsBuffer = 0;
    } else {
        // An external buffer is only rewound.
        m_cursor = m_buffer;
    }
    m_fileSize = -1;
}

bool Quarn3D_BinaryFileStream::AtEnd() {
    if (m_buffer) return m_cursor >= m_end;
    // feof turns true only after a read has hit the end; the size test notices it beforehand.
    if (m_file) return feof(m_file) != 0 || Remaining() == 0;
    return true;
}

int64_t Quarn3D_BinaryFileStream::Remaining() const {
    if (m_buffer) return int64_t(m_end - m_cursor);
    if (m_file && m_fileSize >= 0) {
        const long at = ftell(m_file);
        return at >= 0 && at <= m_fileSize ? m_fileSize - at : 0;
    }
    return m_file ? -1 : 0;
}

// Memory stream ----------------------------------------------------------------

void Quarn3D_MemoryStream::Write(const void* data, int length) {
    if (length <= 0) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Appends at the end wherever the read cursor is. Growth may move the array, so pointers from
    // ReadInPlace do not survive a Write.
    m_bytes.insert(m_bytes.end(), bytes, bytes + length);
}

int Quarn3D_MemoryStream::Read(void* buffer, int length) {
    if (length <= 0) return 0;
    // The unsigned subtraction relies on m_cursor not being past the end of the array.
    const size_t left = m_bytes.size() - m_cursor;
    const size_t n = left < size_t(length) ? left : size_t(length);
    if (n) std::memcpy(buffer, m_bytes.data() + m_cursor, n);
    m_cursor += n;
    if (n < size_t(length)) m_failed = true;
    return int(n);
}

const void* Quarn3D_MemoryStream::ReadInPlace(int n) {
    if (n < 0 || m_bytes.size() - m_cursor < size_t(n)) {
        m_failed = true;
        return nullptr;
    }
    const void* p = m_bytes.data() + m_cursor;
    m_cursor += size_t(n);
    return p;
}
