#include "audio/AudioWiring.h"

#include "audio/AudioSound.h"
#include "audio/MoviePlayback.h"
#include "object/CraftServices.h"
#include "render/Quarn3D_Device.h"

void InstallAudioHooks() {
    Quarn3D_MovieHooks movie;
    movie.releaseMovie = &ReleaseMovie;
    Quarn3D_SetMovieHooks(movie);
}

void InstallAudioGameHooks() {
    // A member of the group with room, played flat (the bridge ambience).
    GetCraftServices().playSoundGroup = [](const char* group) {
        if (const char* name = AudioPickSoundFromSoundGroup(group)) AudioPlaySound2D(name, 0, nullptr);
    };
}
