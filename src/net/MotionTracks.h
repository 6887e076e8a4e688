// Keyframes of directly controlled craft: position, velocity and
// orientation stamped with game time, per craft, and the interpolation that
// places the craft between them each game cycle. Also the cycle time marks
// the network transport maps game cycles to game times with.
// Threads: main thread only.
// State: simulation state (filled by orders, read inside the game cycle).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Vector3.h"

class MotionTracks {
public:
    struct Keyframe {
        uint8_t hasPosition = 0;
        uint8_t hasVelocity = 0;
        uint8_t hasOrientation = 0;
        Vector3 position;
        Vector3 velocity;
        Vector3 orientation;  // angles about X, Y, Z (Matrix34GetEulerAngles)
        uint32_t time = 0;
    };
    struct Track {
        uint32_t handle = 0;
        std::vector<Keyframe> keyframes;  // ordered by time
    };
    struct TimeMark {
        uint32_t key = 0;
        uint32_t time = 0;
    };

    // False for handle 0 or time 0.
    bool SetPosition(uint32_t handle, uint32_t time, float x, float y, float z);
    bool SetVelocity(uint32_t handle, uint32_t time, float x, float y, float z);
    bool SetOrientation(uint32_t handle, uint32_t time, float a, float b, float c);

    // handle and time: the track's keyframes before time go; time 0: the
    // whole track goes; handle 0: every track's keyframes before time (all
    // of them for time 0), the tracks stay.
    void RemoveTrack(uint32_t handle, uint32_t time);
    // Every track's keyframes before time, except each track's newest.
    void TrimKeyframes(uint32_t time);

    bool HasKeyframes(uint32_t handle, uint32_t time) const;
    bool GetPosition(uint32_t handle, uint32_t time, Vector3& out) const;
    bool GetVelocity(uint32_t handle, uint32_t time, Vector3& out) const;
    bool GetOrientation(uint32_t handle, uint32_t time, Vector3& out) const;

    // Refused for key or time 0, a key already present, or a time not after
    // the last mark's.
    bool AddTimeMark(uint32_t key, uint32_t time);
    // False for key 0 or a missing key.
    bool GetTimeMark(uint32_t key, uint32_t& time) const;
    // Key 0: every mark; else the marks before that key's mark.
    void TrimTimeMarks(uint32_t key);

    const Track* FindTrack(uint32_t handle) const;
    int32_t GetTrackCount() const { return static_cast<int32_t>(m_tracks.size()); }
    const std::vector<TimeMark>& GetTimeMarks() const { return m_timeMarks; }

private:
    Keyframe* FindOrMake(uint32_t handle, uint32_t time);
    // The keyframes around time; false when there are none.
    bool Bracket(uint32_t handle, uint32_t time, const Keyframe*& prev, const Keyframe*& next) const;

    std::vector<std::unique_ptr<Track>> m_tracks;  // unordered
    std::vector<TimeMark> m_timeMarks;             // ordered by time
};
