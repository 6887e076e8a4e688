// Writes a generated file whole; a failure is reported with the path, so a
// build step that cannot write its output says where.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

inline bool WriteToolFile(const std::string& path, const void* bytes, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

// Any contiguous byte container (std::string, std::vector<uint8_t>).
template <class Bytes>
bool WriteToolFile(const std::string& path, const Bytes& bytes) {
    return WriteToolFile(path, bytes.data(), bytes.size());
}
