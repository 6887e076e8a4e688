/*
 * Registers ReleaseMovie with the renderer, so the device can end a movie.
 */
#include "audio/AudioWiring.h"

#include "audio/MoviePlayback.h"
#include "render/Quarn3D_Device.h"

void InstallAudioHooks() {
    Quarn3D_MovieHooks movie;
    movie.releaseMovie = &ReleaseMovie;
    Quarn3D_SetMovieHooks(movie);
}
