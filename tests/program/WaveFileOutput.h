// The program's sound written to a file: OpenAL Soft's wave-file driver
// (stereo, 44100 Hz, 32-bit float) set up in a folder of the run's own
// before the sound device opens, read back as samples after it closed. The
// library reads its driver once per process (see AloneInProcess.h).
#pragma once

#include <AL/alc.h>
#include <AL/alext.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/CWaveSoundRead.h"

class WaveFileOutput {
public:
    // A folder named after the prefix and the process; the driver writes
    // there once the device opens.
    void Open(const std::string& prefix) {
        m_folder =
            (std::filesystem::temp_directory_path() / (prefix + "_" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(m_folder);
        const std::string conf = m_folder + "/alsoft.conf";
        std::ofstream out(conf, std::ios::trunc);
        out << "[general]\nfrequency = 44100\nchannels = stereo\nsample-type = float32\nhrtf = false\n"
               "[wave]\nfile = "
            << File() << "\n";
        out.close();
        setenv("ALSOFT_DRIVERS", "wave", 1);
        setenv("ALSOFT_CONF", conf.c_str(), 1);
    }
    // The null driver again; the folder goes.
    void Close() {
        if (m_folder.empty()) return;
        setenv("ALSOFT_DRIVERS", "null", 1);
        unsetenv("ALSOFT_CONF");
        std::filesystem::remove_all(m_folder);
        m_folder.clear();
    }
    std::string File() const { return m_folder + "/out.wav"; }

    // Both channels of what was written, interleaved (the device closed
    // first, so the file is whole); empty when nothing was.
    std::vector<float> Read() const {
        std::ifstream in(File(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CWaveSoundRead_Win32 reader;
        if (bytes.empty() ||
            reader.OpenMemory("out.wav", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) != 0)
            return {};
        std::vector<uint8_t> data(reader.GetSize());
        uint32_t read = 0;
        if (reader.Read(uint32_t(data.size()), data.data(), &read) != 0) return {};
        std::vector<float> out(read / 4);
        std::memcpy(out.data(), data.data(), out.size() * 4);
        return out;
    }
    // Where the written file stands now: the seconds the current device has
    // mixed, by its own clock (a loaded machine's mixer falls behind the
    // wall clock); -1 without a device or the clock extension.
    static double MixedSeconds() {
        ALCcontext* context = alcGetCurrentContext();
        ALCdevice* device = context ? alcGetContextsDevice(context) : nullptr;
        if (!device || !alcIsExtensionPresent(device, "ALC_SOFT_device_clock")) return -1.0;
        auto get =
            reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(device, "alcGetInteger64vSOFT"));
        if (!get) return -1.0;
        ALCint64SOFT ns = 0;
        get(device, ALC_DEVICE_CLOCK_SOFT, 1, &ns);
        return double(ns) / 1e9;
    }
    // The loudest sample of a moment of the file.
    static float Peak(const std::vector<float>& stereo, double from, double seconds) {
        const size_t a = size_t(std::max(0.0, from) * 44100.0) * 2,
                     b = size_t((from + seconds) * 44100.0) * 2;
        float peak = 0.0f;
        for (size_t i = a; i < b && i < stereo.size(); ++i) peak = std::max(peak, std::fabs(stereo[i]));
        return peak;
    }

private:
    std::string m_folder;
};
