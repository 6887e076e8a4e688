#include "scene/Quarn3D_Stream.h"

#include <cstring>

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
    if (length == 0 || m_failed) return nullptr;
    char* text = new char[size_t(length) + 1];
    if (Read(text, length) != length) {
        m_failed = true;
        delete[] text;
        return nullptr;
    }
    text[length] = '\0';
    return text;
}

void Quarn3D_Stream::WriteString(const char* text) {
    const size_t length = text ? std::strlen(text) : 0;
    // A string field holds at most 65,535 bytes; longer text is cut there.
    const uint16_t stored = length > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(length);
    WriteU16(stored);
    if (stored) Write(text, stored);
}

uint8_t Quarn3D_Stream::ReadU8() {
    uint8_t b = 0;
    if (Read(&b, 1) != 1) return Fail();
    return b;
}

uint16_t Quarn3D_Stream::ReadU16() {
    uint8_t b[2] = {};
    if (Read(b, 2) != 2) return Fail();
    return uint16_t(b[0] | (b[1] << 8));
}

uint32_t Quarn3D_Stream::ReadU32() {
    uint8_t b[4] = {};
    if (Read(b, 4) != 4) return Fail();
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

float Quarn3D_Stream::ReadFloat() {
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
