/*
 * Builds text piece by piece in a buffer that the caller owns and must keep alive. Each append
 * works out the room left after one byte for the terminator, writes at the current length, cuts
 * what does not fit and terminates again. With a null buffer or a size of 0 or less, appends write
 * nothing and return 0.
 */
#include "core/LStringComposer.h"

#include <cstdio>
#include <cstring>

LStringComposer::LStringComposer(char* buffer, int size) : m_length(0), m_size(size), m_buffer(buffer) {
    if (m_buffer && m_size > 0) m_buffer[0] = 0;
}

void LStringComposer::Clear() {
    m_length = 0;
    if (m_buffer && m_size > 0) m_buffer[0] = 0;
}

int LStringComposer::Append(const char* text) {
    if (!text || !m_buffer || m_size <= 0) return 0;
    int room = m_size - m_length - 1;
    if (room <= 0) return 0;
    size_t len = strlen(text);
    int n = len < static_cast<size_t>(room) ? static_cast<int>(len) : room;
    memcpy(m_buffer + m_length, text, static_cast<size_t>(n));
    m_length += n;
    m_buffer[m_length] = 0;
    return n;
}

int LStringComposer::AppendChar(char c) {
    if (!m_buffer || m_size - m_length - 1 <= 0) return 0;
    m_buffer[m_length++] = c;
    m_buffer[m_length] = 0;
    return 1;
}

int LStringComposer::AppendFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = AppendFormatV(format, args);
    va_end(args);
    return n;
}

int LStringComposer::AppendFormatV(const char* format, va_list args) {
    if (!format || !m_buffer || m_size <= 0) return 0;
    int room = m_size - m_length - 1;
    if (room <= 0) return 0;
    // vsnprintf takes the room plus the terminator and cuts what does not fit.
    int wanted = vsnprintf(m_buffer + m_length, static_cast<size_t>(room) + 1, format, args);
    // A failed call may have left partial output, so the text is ended again at its old length.
    if (wanted < 0) {
        m_buffer[m_length] = 0;
        return 0;
    }
    // vsnprintf returns the uncut length: with size 8 and 5 characters used, room is 2, so a
    // 4-character result counts as 2.
    int n = wanted < room ? wanted : room;
    m_length += n;
    m_buffer[m_length] = 0;
    return n;
}
