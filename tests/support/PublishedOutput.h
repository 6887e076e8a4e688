// Files a test hands to the scripts around it (scripts/test compares the
// normal and the sanitizer builds' checksums, the integration scripts play
// the recorded replay): written into the folder that PALISADE_CHECKSUM_DIR
// names, which the script makes for its own run, else into the test's own
// per-run folder. Never a fixed name in the build folder, so no other run of
// the same test can replace a file a script is about to compare. Each file
// is written whole under a private name and then renamed, so a reader never
// sees part of one.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// The folder the files go to: the script's, or fallback.
inline std::filesystem::path PublishedOutputFolder(const std::filesystem::path& fallback) {
    const char* dir = std::getenv("PALISADE_CHECKSUM_DIR");
    return dir && dir[0] ? std::filesystem::path(dir) : fallback;
}

// Writes text as name in that folder; false when it could not.
inline bool PublishTestOutput(const std::filesystem::path& fallback, const std::string& name,
                              const std::string& text) {
    const std::filesystem::path folder = PublishedOutputFolder(fallback);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string path = (folder / name).string();
    const std::string part = path + ".part" + std::to_string(getpid());
    {
        std::ofstream out(part, std::ios::binary);
        out.write(text.data(), std::streamsize(text.size()));
        if (!out) return false;
    }
    return std::rename(part.c_str(), path.c_str()) == 0;
}
