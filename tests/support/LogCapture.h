// Captures what some log sources print on standard error while alive: they
// are switched on and sent to the debugger output, which goes to standard
// error, and their switches are put back by Finish or at the end of scope.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/LLog.h"

class LogCapture {
public:
    LogCapture() : LogCapture({&LogDefaultSource()}) {}
    // Null sources are passed over.
    explicit LogCapture(std::initializer_list<LogSource*> sources) {
        for (LogSource* s : sources) {
            if (!s) continue;
            m_saved.push_back({s, s->m_flags, s->m_enabled});
            s->SetEnabled(true);
            s->m_flags |= LogSource::OUTDBGSTR;
        }
        ::testing::internal::CaptureStderr();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture() {
        if (!m_done) Finish();
    }

    std::string Finish() {
        m_done = true;
        std::string text = ::testing::internal::GetCapturedStderr();
        for (const Saved& s : m_saved) {
            s.source->m_flags = s.flags;
            s.source->m_enabled = s.enabled;
        }
        m_saved.clear();
        return text;
    }

    static LogSource* FindSource(const char* name) {
        for (LogSource* s = LogSource::GetFirst(); s; s = s->GetNext())
            if (std::strcmp(s->GetName(), name) == 0) return s;
        return nullptr;
    }

private:
    struct Saved {
        LogSource* source;
        uint32_t flags;
        uint8_t enabled;
    };
    std::vector<Saved> m_saved;
    bool m_done = false;
};

// The log source of that name; null when none is registered.
inline LogSource* FindLog(const char* name) {
    for (LogSource* s = LogSource::GetFirst(); s; s = s->GetNext())
        if (std::strcmp(s->GetName(), name) == 0) return s;
    return nullptr;
}
