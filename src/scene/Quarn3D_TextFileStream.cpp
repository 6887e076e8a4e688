#include "scene/Quarn3D_TextFileStream.h"

#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>

#include "core/LFileSystem.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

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
    FILE* f = fopen(path, "rb");
    if (!f) return 1;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return 1;
    }
    char* bytes = new char[size_t(size) + 1];
    const size_t got = size > 0 ? fread(bytes, 1, size_t(size), f) : 0;
    fclose(f);
    if (got != size_t(size)) {
        delete[] bytes;
        return 1;
    }
    TakeText(bytes, size_t(size));
    delete[] bytes;
    return 0;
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

// Numbers -------------------------------------------------------------------------------

int Quarn3D_ParseInt(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p && IsSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Saturate instead of overflowing.
        if (value > (long long)INT_MAX + 1) value = (long long)INT_MAX + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return int(value);
}

double Quarn3D_ParseDouble(const char* text, const char** end) {
    if (end) *end = text;
    if (!text) return 0.0;
    const char* p = text;
    while (*p && IsSpace(*p)) ++p;
    bool negative = false;
    const char* body = p;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        body = p + 1;
    }
    // from_chars takes no sign of its own before a '-' and none at all for
    // '+'; it reads the longest number at the front, like atof.
    double value = 0.0;
    const char* last = body + std::strlen(body);
    const std::from_chars_result r = std::from_chars(body, last, value, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument || r.ptr == body) return 0.0;
    if (end) *end = r.ptr;
    return negative ? -value : value;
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
