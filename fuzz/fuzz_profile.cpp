// Random bytes as the user profile files ("Kaldor.PRF", "VOICE.PRF"): a bad
// file leaves the defaults, a good one is read and written back.
#include <cstdint>

#include "FuzzTree.h"
#include "services/UserProfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzTree& s_tree = *new FuzzTree("palisade_fuzz_profile");
    if (size > 1 << 16) return 0;
    const std::string path = s_tree.Write("Kaldor.PRF", data, size);

    UserProfile profile;
    if (profile.LoadFromFile(path.c_str())) {
        profile.GetDifficulty(true);
        profile.GetDifficulty(false);
        profile.SaveToFile((s_tree.Root() + "/again.PRF").c_str());
    }
    VoiceSettingsRecord voice;
    ReadVoiceProfile(path.c_str(), voice);
    return 0;
}
