// A movie player shaped after the calls the movie code makes: open a file,
// ask whether the current frame is due, decode it, advance, copy the picture
// into a locked texture and set the sound track's volume. Backed by Ogg
// Theora video with an optional Vorbis sound track (libogg, libtheora,
// libvorbis); the sound streams through OpenAL when a sound system is set.
//
// Movie files are outside input: sizes, counts and the picture region are
// checked at Open, and a stream that ends or breaks early counts as played
// out (the frame count drops to the current frame).
// Threads: one movie is driven by one thread at a time (the caller locks);
// SetSoundSystem may run on any thread. Presentation state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {
class SoundDevice;
namespace gfx {
class Surface;
enum Format : uint32_t;
}  // namespace gfx
}  // namespace plat

namespace plat::movie {

// Destination layouts of CopyToBuffer, one per texture format the movie
// texture may take.
enum SurfaceType : uint32_t {
    SURFACE_UNKNOWN = 0,
    SURFACE_ARGB32 = 1,  // A8R8G8B8, alpha 255
    SURFACE_RGB24 = 2,   // R8G8B8
    SURFACE_RGB565 = 3,  // R5G6B5
    SURFACE_XRGB32 = 4,  // X8R8G8B8, the unused byte 255
};
// Set by callers that copy the whole picture; accepted and ignored.
constexpr uint32_t kCopyAll = 0x80000000u;

constexpr uint32_t kMaxFrames = 1u << 20;

struct Movie {
    uint32_t width = 0;  // the picture region
    uint32_t height = 0;
    uint32_t frames = 0;    // from the last video granule position
    uint32_t frameNum = 1;  // the current frame, 1-based

    struct Imp;
    Imp* imp = nullptr;
};

// Opens a movie file. maxSide bounds the picture's sides. Null on failure,
// with the reason in *error when given.
Movie* Open(const char* path, uint32_t flags, uint32_t maxSide, std::string* error = nullptr);
// The same over bytes in memory (copied).
Movie* OpenMemory(const void* data, size_t size, uint32_t flags, uint32_t maxSide,
                  std::string* error = nullptr);
void Close(Movie* movie);

// True while the current frame is not yet due: the stream's frame rate on
// the monotonic clock, counted from the first decoded frame.
bool Wait(Movie* movie);
// Decodes the current frame; an empty packet repeats the last picture. The
// sound track is decoded up to about a quarter second past the picture.
void DoFrame(Movie* movie);
void NextFrame(Movie* movie);
// Converts the last decoded picture (BT.601 Y'CbCr) into the destination at
// x, y: rows up to destHeight, in the layout of flags' surface type.
// Nothing before the first frame or for an unknown type.
void CopyToBuffer(Movie* movie, void* dest, int32_t pitch, uint32_t destHeight, uint32_t x, uint32_t y,
                  uint32_t flags);
SurfaceType SurfaceTypeOf(gfx::Format format);
SurfaceType SurfaceTypeOf(gfx::Surface* surface);
// Track 0 is the sound track; volume 0..32768 is a linear gain 0..1.
void SetVolume(Movie* movie, uint32_t track, int32_t volume);
// The gain last set (tests).
float GetGain(const Movie* movie);
// Whether the movie has a sound track playing through a sound system.
bool HasSoundOutput(const Movie* movie);

// The device movies play their sound through, or none: later movies (and
// open ones) play silent.
void SetSoundSystem(SoundDevice* device);
SoundDevice* GetSoundSystem();

// Bench baselines. Decodes the next video packet with libtheora alone (no
// conversion, no sound); false at the end.
bool DecodeBareForBench(Movie* movie);
// Uploads bytes of width x height BGRA pixels into a scratch
// GL texture with one glTexSubImage2D (on the GL thread); false without GL.
bool UploadBaselineForBench(const void* bgra, uint32_t width, uint32_t height);

}  // namespace plat::movie
