#pragma once
// A sound data folder of a benchmark's own under the temporary folder: the
// table headers of data/, the sound table and files the benchmark writes,
// then the audio manager opened over it on OpenAL Soft's null driver.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio/Audio.h"
#include "audio/AudioManager.h"
#include "audio/SoundTables.h"
#include "core/LDataTypes.h"
#include "core/LFileSystem.h"
#include "services/OdfId.h"
#include "services/UserProfile.h"

// A 16-bit mono 22,050 Hz wave file with the given bytes of samples, sample
// i from sample(i).
template <class Sample>
std::string BenchWaveFile(uint32_t bytes, Sample sample) {
    auto put32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
    };
    std::string b = "RIFF";
    put32(b, 36 + bytes);
    b += "WAVEfmt ";
    put32(b, 16);
    b += std::string("\x01\x00\x01\x00", 4);
    put32(b, 22050);
    put32(b, 44100);
    b += std::string("\x02\x00\x10\x00", 4);
    b += "data";
    put32(b, bytes);
    for (uint32_t i = 0; i < bytes / 2; ++i) {
        const int16_t v = sample(i);
        b.push_back(char(v));
        b.push_back(char(v >> 8));
    }
    return b;
}

struct BenchAudioWorld {
    std::filesystem::path root;
    std::string previous;
    LFileSystem* fs = nullptr;
    UserProfile profile;
    bool ok = false;

    // The folder "palisade_bench_<name>_<pid>" with "sounds/effects" and the headers.
    explicit BenchAudioWorld(const char* name) {
        setenv("ALSOFT_DRIVERS", "null", 0);
        char cwd[4096];
        previous = getcwd(cwd, sizeof(cwd)) ? cwd : ".";
        root = std::filesystem::temp_directory_path() /
               ("palisade_bench_" + std::string(name) + "_" + std::to_string(getpid()));
        std::filesystem::create_directories(root / "sounds" / "effects");
        // The tree's own data folder, wherever the benchmark runs from.
        const std::filesystem::path data = std::filesystem::path(PALISADE_SOURCE_DIR) / "data";
        for (const char* h : {"DbSoundDefs.h", "DbMusicDefs.h", "DbSoundGroupDefs.h"})
            std::filesystem::copy_file(data / h, root / h, std::filesystem::copy_options::overwrite_existing);
    }
    // Once the benchmark wrote its table and files: the tables are read and
    // the manager opened, in-line loading so each run does the same work.
    void Open() {
        if (chdir(root.c_str()) != 0) return;
        RegisterDataTypes();
        fs = new LFileSystem("");
        g_pDataFileSystem = fs;
        ItemCacheRebuild();
        DbDefHeaders::ReadAllHeaders();
        SoundTablesCreate();
        SoundTablesLoad();
        g_pUserProfile = &profile;
        g_iDisableSoundASynchStreaming = 1;
        ok = AudioManager_Win32::Create(nullptr);
    }
    ~BenchAudioWorld() {
        if (GetAudioManager()) AudioManagerDestroy();
        SoundTablesDestroy();
        ItemCacheClear();
        g_pUserProfile = nullptr;
        g_pDataFileSystem = nullptr;
        delete fs;
        if (chdir(previous.c_str()) != 0) return;
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    BenchAudioWorld(const BenchAudioWorld&) = delete;
    BenchAudioWorld& operator=(const BenchAudioWorld&) = delete;
};
