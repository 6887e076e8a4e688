// Text saves hold each field's name on one line and its value on the next:
// tests read a save back whole and spoil one value to see the load refuse it.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Puts value in place of the value of the first field named key at or after
// from; false when there is no such field.
inline bool ReplaceSavedValue(std::string& text, const std::string& key, const std::string& value,
                              size_t from = 0) {
    const size_t at = text.find(key + " ", from);
    if (at == std::string::npos) return false;
    const size_t line = text.find("\r\n", at);
    if (line == std::string::npos) return false;
    const size_t start = line + 2;
    const size_t end = text.find("\r\n", start);
    text.replace(start, (end == std::string::npos ? text.size() : end) - start, value);
    return true;
}
