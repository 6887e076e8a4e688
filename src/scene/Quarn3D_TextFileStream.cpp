#include "scene/Quarn3D_TextFileStream.h"

#include <chrono>
#include <cstring>

#include "core/LFileSystem.h"

// Text stream ---------------------------------------------------------------------

void Quarn3D_TextFileStream::TakeText(const char* text, size_t length) {
    // The text, then line feed, carriage return and zero, so the last line
    // ends like the others.
    m_buffer = new char[length + 3];
    if (length) std::memcpy(m_buffer, text, length);
    m_buffer[length] = '\n';
    m_buffer[length + 1] = '\r';
    m_buffer[length + 2] = '\0';
    m_textEnd = m_buffer + length;
    m_cursor = m_buffer;
}

int Quarn3D_TextFileStream::Open(const char* path) {
    Close();
    m_failed = false;
    SetName(path);
    if (!path) return 1;
    if (g_pDataFileSystem) {
        if (LFileSystem::File* entry = g_pDataFileSystem->FindFileByPath(path)) {
            uint8_t* bytes = g_pDataFileSystem->LoadFile(entry, nullptr, 0);
            if (!bytes && entry->m_size != 0) return 1;
            TakeText(reinterpret_cast<const char*>(bytes), entry->m_size);
            delete[] bytes;
            return 0;
        }
    }
    // Data names only: a name the data file system does not hold is refused,
    // so a name read from a file never opens a path outside the data.
    return 1;
}

void Quarn3D_TextFileStream::OpenText(const char* text, size_t length, const char* name) {
    Close();
    m_failed = false;
    SetName(name);
    TakeText(text ? text : "", text ? length : 0);
}

char* Quarn3D_TextFileStream::ReadLine() {
    if (!m_buffer || m_cursor >= m_textEnd) return nullptr;
    char* line = m_cursor;
    char* p = m_cursor;
    while (*p != '\r' && *p != '\n') ++p;  // the sentinel ends every line
    const char end = *p;
    *p++ = '\0';
    // One line end: CR LF, LF or CR.
    if (end == '\r' && p < m_textEnd && *p == '\n') ++p;
    m_cursor = p;
    return line;
}

void Quarn3D_TextFileStream::Write(const void* data, int length) {
    if (m_file && length > 0 && fwrite(data, 1, size_t(length), m_file) != size_t(length)) m_failed = true;
}

int Quarn3D_TextFileStream::Read(void* buffer, int length) {
    if (length <= 0) return 0;
    const int64_t left = Remaining();
    const int n = left < length ? int(left) : length;
    if (n > 0) std::memcpy(buffer, m_cursor, size_t(n));
    if (n > 0) m_cursor += n;
    if (n < length) m_failed = true;
    return n;
}

// The text stream reads these in order.
int Quarn3D_TextFileStream::ReadReversed(void* buffer, int n) { return Read(buffer, n); }

void Quarn3D_TextFileStream::Close() {
    if (m_file) {
        fclose(m_file);
        m_file = nullptr;
    }
    delete[] m_buffer;
    m_buffer = m_textEnd = m_cursor = nullptr;
}

void Quarn3D_SelectParseLocale() {}

namespace {
int s_parseDepth = 0;
double s_parseSeconds = 0.0;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

Quarn3D_ParseTimer::Quarn3D_ParseTimer() : m_startNs(NowNs()) { ++s_parseDepth; }

Quarn3D_ParseTimer::~Quarn3D_ParseTimer() {
    if (--s_parseDepth == 0) s_parseSeconds += double(NowNs() - m_startNs) * 1e-9;
}

double Quarn3D_ParseTimer::GetTotalSeconds() { return s_parseSeconds; }
