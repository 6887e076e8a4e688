// Appending and formatting into a caller's fixed buffer without ever
// overflowing it: the text is always terminated and cut at the buffer's end.
#pragma once

#include <cstdarg>

class IStringComposer {
public:
    virtual ~IStringComposer() = default;
    virtual int GetLength() const = 0;
    virtual int GetCapacity() const = 0;
    // Each returns the number of characters added.
    virtual int Append(const char* text) = 0;
    virtual int AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    virtual int AppendFormatV(const char* format, va_list args) = 0;
    virtual const char* GetText() const = 0;
};

class LStringComposer : public IStringComposer {
public:
    // The buffer is emptied when size > 0.
    LStringComposer(char* buffer, int size);

    int GetLength() const override { return m_length; }
    int GetCapacity() const override { return m_size > 0 ? m_size - 1 : 0; }
    int Append(const char* text) override;
    int AppendFormat(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    int AppendFormatV(const char* format, va_list args) override;
    const char* GetText() const override { return m_buffer; }

    // Appends one character when there is room; returns 1 or 0.
    int AppendChar(char c);
    void Clear();

private:
    int m_length;
    int m_size;
    char* m_buffer;
};
