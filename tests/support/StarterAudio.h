// The starter sound tables and the audio manager on the output driver the
// environment names (OpenAL Soft's null driver unless ALSOFT_DRIVERS is
// set), for tests that play the starter game and listen to what it asks.
// The working folder must be the data folder with its item cache built.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/Audio.h"
#include "audio/AudioManager.h"
#include "audio/AudioSound3D.h"
#include "audio/SoundTables.h"
#include "core/LDataTypes.h"
#include "core/Matrix34.h"

class StarterAudio {
public:
    struct Heard {
        std::string file;  // the sound's file name, as the sound table gives it
        uint32_t serial;
    };

    void Open() {
        setenv("ALSOFT_DRIVERS", "null", 0);
        RegisterDataTypes();
        DbDefHeaders::ReadAllHeaders();
        SoundTablesCreate();
        SoundTablesLoad();
        ASSERT_TRUE(AudioManager_Win32::Create(nullptr));
        ASSERT_NE(GetAudioManager(), nullptr);
        ASSERT_TRUE(GetAudioManager()->IsEnabled()) << "no sound device";
        m_open = true;
    }
    void Close() {
        if (!m_open) return;
        m_open = false;
        DeleteAll3DSounds();
        AudioManagerDestroy();
        SoundTablesDestroy();
    }
    ~StarterAudio() { Close(); }

    // The listener stands at the point (the camera a player would have).
    static void ListenAt(const Vector3& point) {
        Matrix34 m = Matrix34Identity;
        m.SetRow(3, point);
        if (AudioManager* a = GetAudioManager()) a->SetListener(m, 0.0f);
    }

    // The positional sounds made since the last call, in the order made.
    std::vector<Heard> NewSounds() {
        std::vector<Heard> out;
        for (int32_t i = 0; i < Audio3DSoundCount(); ++i) {
            const AudioSound3D* s = Audio3DSoundAt(i);
            if (!s || (m_seenAny && s->GetSerial() <= m_lastSerial)) continue;
            out.push_back({s->GetName().c_str(), s->GetSerial()});
        }
        std::sort(out.begin(), out.end(), [](const Heard& a, const Heard& b) { return a.serial < b.serial; });
        if (!out.empty()) {
            m_seenAny = true;
            m_lastSerial = out.back().serial;
        }
        return out;
    }

private:
    bool m_open = false;
    bool m_seenAny = false;
    uint32_t m_lastSerial = 0;
};
