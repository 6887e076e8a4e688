/*
 * Stores sparse, time-stamped samples of craft motion and answers queries for the times between
 * them. The setters go through FindOrMake, which keeps a track's keyframes sorted with one per
 * time, so position, velocity and orientation of the same moment gather in one record. The getters
 * go through Bracket, which relies on that order to pick the two neighbours to blend. Time marks
 * are a separate list that shares nothing with the tracks; both grow until the caller trims them.
 */
#include "net/MotionTracks.h"

#include <algorithm>

#include "core/Matrix34.h"
#include "core/Quaternion.h"

namespace {

Vector3 Lerp(const Vector3& a, const Vector3& b, double s) {
    return {float(a.x + (double(b.x) - a.x) * s), float(a.y + (double(b.y) - a.y) * s),
            float(a.z + (double(b.z) - a.z) * s)};
}

// p0 + m0 s + (3 p1 - 3 p0 - 2 m0 - m1) s^2 + (2 p0 - 2 p1 + m0 + m1) s^3.
float Hermite(double p0, double m0, double p1, double m1, double s) {
    // s = 0 yields p0, and at s = 1 the terms cancel to p1. The slopes m0 and m1 are per unit of
    // s, not of time, which is why GetPosition rescales velocities first.
    const double s2 = s * s;
    return float(p0 + m0 * s + (3 * p1 - 3 * p0 - 2 * m0 - m1) * s2 + (2 * p0 - 2 * p1 + m0 + m1) * s2 * s);
}

Quaternion QuaternionFromAngles(const Vector3& angles) {
    Matrix34 m = Matrix34Identity;
    Matrix34SetRotationEuler(m, angles.x, angles.y, angles.z);
    Quaternion q;
    Matrix34::ToQuaternion(m, q);
    return q;
}

}  // namespace

const MotionTracks::Track* MotionTracks::FindTrack(uint32_t handle) const {
    for (const auto& track : m_tracks)
        if (track->handle == handle) return track.get();
    return nullptr;
}

// Makes the track and the keyframe on first use. The result points into the track's vector, so it
// holds only until the next insertion or removal there; the setters write through it at once.
MotionTracks::Keyframe* MotionTracks::FindOrMake(uint32_t handle, uint32_t time) {
    if (handle == 0 || time == 0) return nullptr;
    Track* track = const_cast<Track*>(FindTrack(handle));
    if (!track) {
        m_tracks.push_back(std::make_unique<Track>());
        track = m_tracks.back().get();
        track->handle = handle;
    }
    std::vector<Keyframe>& keys = track->keyframes;
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        if (it->time == time) return &*it;
    // Inserting before the first later keyframe keeps the order: 25 lands between 20 and 30. The
    // new record has its flags clear, so a part no setter has filled is not taken for a zero
    // value.
    auto at = std::upper_bound(keys.begin(), keys.end(), time,
                               [](uint32_t t, const Keyframe& k) { return t < k.time; });
    Keyframe fresh;
    fresh.time = time;
    return &*keys.insert(at, fresh);
}

bool MotionTracks::SetPosition(uint32_t handle, uint32_t time, float x, float y, float z) {
    Keyframe* key = FindOrMake(handle, time);
    if (!key) return false;
    key->position = {x, y, z};
    key->hasPosition = 1;
    return true;
}

bool MotionTracks::SetVelocity(uint32_t handle, uint32_t time, float x, float y, float z) {
    Keyframe* key = FindOrMake(handle, time);
    if (!key) return false;
    key->velocity = {x, y, z};
    key->hasVelocity = 1;
    return true;
}

bool MotionTracks::SetOrientation(uint32_t handle, uint32_t time, float a, float b, float c) {
    Keyframe* key = FindOrMake(handle, time);
    if (!key) return false;
    key->orientation = {a, b, c};
    key->hasOrientation = 1;
    return true;
}

void MotionTracks::RemoveTrack(uint32_t handle, uint32_t time) {
    auto dropBefore = [time](Track& track) {
        std::vector<Keyframe>& keys = track.keyframes;
        if (time == 0) {
            keys.clear();
            return;
        }
        // This may empty the track, which stays listed; Bracket then reports no keyframes.
        keys.erase(keys.begin(), std::find_if(keys.begin(), keys.end(),
                                              [time](const Keyframe& k) { return k.time >= time; }));
    };
    if (handle == 0) {
        for (auto& track : m_tracks) dropBefore(*track);
        return;
    }
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        if (m_tracks[i]->handle != handle) continue;
        if (time != 0) {
            dropBefore(*m_tracks[i]);
        } else {
            // The last track takes its place.
            m_tracks[i] = std::move(m_tracks.back());
            m_tracks.pop_back();
        }
        return;
    }
}

void MotionTracks::TrimKeyframes(uint32_t time) {
    for (auto& track : m_tracks) {
        std::vector<Keyframe>& keys = track->keyframes;
        if (keys.size() < 2) continue;
        // The search stops short of the last keyframe, so that one survives: 10, 20, 30 trimmed at
        // 25 or at 99 leaves 30.
        auto end =
            std::find_if(keys.begin(), keys.end() - 1, [time](const Keyframe& k) { return k.time >= time; });
        keys.erase(keys.begin(), end);
    }
}

// Takes the last keyframe at or before time and the first at or after it. With keyframes 10, 20,
// 30, time 25 gives 20 and 30, time 20 gives 20 twice, and times 5 and 40 give the end keyframe
// twice. For equal pointers the getters return the stored value, so nothing is extrapolated.
bool MotionTracks::Bracket(uint32_t handle, uint32_t time, const Keyframe*& prev,
                           const Keyframe*& next) const {
    prev = next = nullptr;
    if (time == 0) return false;
    const Track* track = FindTrack(handle);
    if (!track || track->keyframes.empty()) return false;
    for (const Keyframe& key : track->keyframes) {
        if (key.time > time) break;
        prev = &key;
    }
    for (const Keyframe& key : track->keyframes) {
        if (key.time >= time) {
            next = &key;
            break;
        }
    }
    if (!prev) prev = next;
    if (!next) next = prev;
    return prev && next;
}

bool MotionTracks::HasKeyframes(uint32_t handle, uint32_t time) const {
    const Keyframe* prev;
    const Keyframe* next;
    return Bracket(handle, time, prev, next);
}

bool MotionTracks::GetPosition(uint32_t handle, uint32_t time, Vector3& out) const {
    const Keyframe* prev;
    const Keyframe* next;
    if (!Bracket(handle, time, prev, next)) return false;
    if (prev->time < next->time && prev->hasPosition && next->hasPosition) {
        const double s = double(time - prev->time) / double(next->time - prev->time);
        if (!prev->hasVelocity || !next->hasVelocity) {
            out = Lerp(prev->position, next->position, s);
            return true;
        }
        const Vector3 mean = (prev->velocity + next->velocity) * 0.5f;
        const double speed = mean.Length();
        // Makes the mean tangent as long as the step between the positions, whatever unit the
        // velocities use. From x = 0 to 10 with velocity 2 at both ends, the scale is 10 / 2 = 5,
        // the tangents are 10, and s = 0.5 gives 5. Opposite velocities can cancel to a zero mean;
        // the scale is then 1 instead of a division by zero.
        const float scale = speed != 0.0 ? float(prev->position.Distance(next->position) / speed) : 1.0f;
        const Vector3 m0 = prev->velocity * scale;
        const Vector3 m1 = next->velocity * scale;
        const Vector3& p0 = prev->position;
        const Vector3& p1 = next->position;
        out = {Hermite(p0.x, m0.x, p1.x, m1.x, s), Hermite(p0.y, m0.y, p1.y, m1.y, s),
               Hermite(p0.z, m0.z, p1.z, m1.z, s)};
        return true;
    }
    // Reached on an exact hit, outside the keyed range or when a neighbour lacks a position. Only
    // prev counts: a position held by next alone or by an older keyframe is not used.
    if (!prev->hasPosition) return false;
    out = prev->position;
    return true;
}

bool MotionTracks::GetVelocity(uint32_t handle, uint32_t time, Vector3& out) const {
    const Keyframe* prev;
    const Keyframe* next;
    if (!Bracket(handle, time, prev, next)) return false;
    if (prev->time < next->time && prev->hasVelocity && next->hasVelocity) {
        const double s = double(time - prev->time) / double(next->time - prev->time);
        out = Lerp(prev->velocity, next->velocity, s);
        return true;
    }
    if (!prev->hasVelocity) return false;
    out = prev->velocity;
    return true;
}

bool MotionTracks::GetOrientation(uint32_t handle, uint32_t time, Vector3& out) const {
    const Keyframe* prev;
    const Keyframe* next;
    if (!Bracket(handle, time, prev, next)) return false;
    if (prev->time < next->time && prev->hasOrientation && next->hasOrientation) {
        const float s = float(double(time - prev->time) / double(next->time - prev->time));
        const Quaternion q0 = QuaternionFromAngles(prev->orientation);
        Quaternion q1 = QuaternionFromAngles(next->orientation);
        // q and -q are the same rotation, but a negative dot product would send the slerp the long
        // way round.
        const double dot =
            double(q0.x) * q1.x + double(q0.y) * q1.y + double(q0.z) * q1.z + double(q0.w) * q1.w;
        // The shorter arc.
        if (dot < 0.0) q1 = Quaternion(-q1.x, -q1.y, -q1.z, -q1.w);
        Quaternion q;
        QuaternionSlerpUnit(q, q0, q1, s);
        Matrix34 m = Matrix34Identity;
        QuaternionToMatrix34(m, q);
        Matrix34GetEulerAngles(m, out.x, out.y, out.z);
        return true;
    }
    if (!prev->hasOrientation) return false;
    out = prev->orientation;
    return true;
}

bool MotionTracks::AddTimeMark(uint32_t key, uint32_t time) {
    if (key == 0 || time == 0) return false;
    for (const TimeMark& mark : m_timeMarks)
        if (mark.key == key) return false;
    // Times must rise strictly, which keeps the list sorted; keys may come in any order.
    if (!m_timeMarks.empty() && time <= m_timeMarks.back().time) return false;
    m_timeMarks.push_back({key, time});
    return true;
}

bool MotionTracks::GetTimeMark(uint32_t key, uint32_t& time) const {
    if (key == 0) return false;
    for (const TimeMark& mark : m_timeMarks) {
        if (mark.key == key) {
            time = mark.time;
            return true;
        }
    }
    return false;
}

void MotionTracks::TrimTimeMarks(uint32_t key) {
    if (key == 0) {
        m_timeMarks.clear();
        return;
    }
    uint32_t time;
    // An unknown key removes nothing. The key's own mark stays: times 100, 200, 300 trimmed at the
    // second leave 200 and 300.
    if (!GetTimeMark(key, time)) return;
    m_timeMarks.erase(std::remove_if(m_timeMarks.begin(), m_timeMarks.end(),
                                     [time](const TimeMark& m) { return m.time < time; }),
                      m_timeMarks.end());
}
