// The state checksums a program's log holds, for comparing two runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// "Frame %d state checksum %08x" lines, in frame order.
inline std::vector<uint32_t> LoggedChecksums(const std::string& log) {
    std::vector<uint32_t> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find("Frame ");
        int frame = 0;
        unsigned sum = 0;
        if (at == std::string::npos ||
            std::sscanf(line.c_str() + at, "Frame %d state checksum %x", &frame, &sum) != 2)
            continue;
        EXPECT_EQ(size_t(frame), out.size() + 1) << line;
        out.push_back(sum);
    }
    return out;
}
