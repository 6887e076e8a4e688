#include "object/FleetVoiceCounts.h"

#include <cstdio>
#include <cstring>

namespace {

// The internal race names; a name's first character is the race letter of
// its sound names.
constexpr const char* kFactions[kFleetVoiceFactions] = {"concord", "sorvani", "varrak", "skarn"};
// No faction has this many voice sets; the bound keeps a table that answers
// yes to every name from looping for ever.
constexpr int32_t kMaxVoiceSets = 999;

int32_t s_counts[kFleetVoiceFactions] = {};
bool s_loaded = false;

}  // namespace

char RaceSoundLetter(const char* raceName) {
    if (!raceName || !raceName[0]) return 0;
    if (std::strcmp(raceName, "skarn") == 0) return 'k';
    return raceName[0];
}

const char* FleetVoiceFactionName(int32_t index) {
    return index >= 0 && index < kFleetVoiceFactions ? kFactions[index] : nullptr;
}

void LoadFleetVoiceCounts(FleetVoiceSoundExists exists) {
    for (int32_t f = 0; f < kFleetVoiceFactions; ++f) {
        int32_t count = 0;
        while (exists && count < kMaxVoiceSets) {
            const int32_t n = count + 1;
            char name[32];
            std::snprintf(name, sizeof name, n < 10 ? "%c_fle0%d_ackn_01" : "%c_fle%d_ackn_01",
                          RaceSoundLetter(kFactions[f]), int(n));
            if (!exists(name)) break;
            count = n;
        }
        s_counts[f] = count;
    }
    s_loaded = true;
}

void ReleaseFleetVoiceCounts() {
    for (int32_t& c : s_counts) c = 0;
    s_loaded = false;
}

const int32_t* GetFleetVoiceCounts() { return s_loaded ? s_counts : nullptr; }
