// The local transport's frames at a fixed length and unpaced while a scope
// lives, so a test's pushed input and pictures fall on the same game cycles
// every run; the pacing and length are put back when it ends.
#pragma once

#include <cstdint>

#include "net/TransportLocal.h"

class FixedFrameScope {
public:
    explicit FixedFrameScope(int32_t frameMs)
        : m_pacing(TransportLocal::IsFramePacing()), m_frameMs(TransportLocal::GetFixedFrameMs()) {
        TransportLocal::SetFramePacing(false);
        TransportLocal::SetFixedFrameMs(frameMs);
    }
    ~FixedFrameScope() {
        TransportLocal::SetFramePacing(m_pacing);
        TransportLocal::SetFixedFrameMs(m_frameMs);
    }
    FixedFrameScope(const FixedFrameScope&) = delete;
    FixedFrameScope& operator=(const FixedFrameScope&) = delete;

private:
    bool m_pacing;
    int32_t m_frameMs;
};
