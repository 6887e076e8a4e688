/*
 * Plays Ogg files with Theora video and optional Vorbis sound. Opening runs ReadHeaders, which
 * finds the streams and sets up the decoders, then CountFrames, which looks at the file's tail.
 * DoFrame pulls a video packet through ReadMore, NextPage and RoutePage, then decodes sound to a
 * little past the picture and queues it to OpenAL; CopyToBuffer converts the decoded picture to
 * RGB. Wait and DoFrame both derive their times from frameNum, so a caller loops over Wait,
 * DoFrame, CopyToBuffer and NextFrame. The sound device, the set of open movies and their OpenAL
 * objects are shared under one lock.
 */
#include "platform/PlatMovie.h"

#include <AL/al.h>
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/PlatFloat.h"
#include "platform/PlatGfx.h"
#include "platform/PlatSound.h"
#include "platform/PlatTime.h"

namespace plat::movie {
namespace {

// How far the sound runs ahead of the picture, and how much is read past a
// wanted packet before the stream counts as broken.
constexpr double kSoundLead = 0.25;
// Packet counts this from the read position at its call, so a stream that has dried up fails there
// instead of having the rest of a long file queued in memory for the other stream.
constexpr size_t kMaxReadAhead = 16u << 20;
constexpr size_t kReadChunk = 64u << 10;
// One decoded stretch fills one buffer; with all eight queued, QueueSound drops the next stretch.
constexpr int kSoundBuffers = 8;
// How far from the end the last video granule position is looked for.
constexpr uint64_t kMaxTailSearch = 64u << 20;

// The file's bytes: a disk file read on demand, or a copy in memory.
class Source {
public:
    ~Source() {
        if (m_file) std::fclose(m_file);
    }
    bool OpenFile(const char* path) {
        m_file = std::fopen(path, "rb");
        if (!m_file) return false;
        // On a failure from here on the file stays open until the destructor closes it.
        if (std::fseek(m_file, 0, SEEK_END) != 0) return false;
        const long size = std::ftell(m_file);
        if (size < 0) return false;
        m_size = static_cast<uint64_t>(size);
        return std::fseek(m_file, 0, SEEK_SET) == 0;
    }
    void OpenMemory(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        m_bytes.assign(p, p + size);
        m_size = size;
    }
    uint64_t Size() const { return m_size; }
    // Reads up to n bytes at offset; the count read.
    size_t Read(uint64_t offset, void* out, size_t n) {
        // Checked first so that m_size - offset can't wrap; 100 bytes asked for at offset 950 of a
        // 1000-byte source give 50.
        if (offset >= m_size) return 0;
        n = static_cast<size_t>(std::min<uint64_t>(n, m_size - offset));
        if (!m_file) {
            std::memcpy(out, m_bytes.data() + offset, n);
            return n;
        }
        // Seeking on every call keeps reads independent: CountFrames can look at the tail without
        // moving the place where ReadMore goes on.
        if (std::fseek(m_file, static_cast<long>(offset), SEEK_SET) != 0) return 0;
        return std::fread(out, 1, n, m_file);
    }

private:
    std::FILE* m_file = nullptr;
    std::vector<uint8_t> m_bytes;
    uint64_t m_size = 0;
};

std::mutex s_soundLock;  // the sound system and every movie's OpenAL objects
// Holds one reference, taken and dropped in SetSoundSystem.
SoundDevice* s_soundSystem = nullptr;
// SetSoundSystem walks this set to release sound output, so a movie must leave it before it is
// deleted.
std::set<Movie*> s_openMovies;

}  // namespace

struct Movie::Imp {
    Source source;
    uint64_t readPos = 0;
    bool eof = false;
    ogg_sync_state sync{};
    // Video.
    int videoSerial = -1;
    ogg_stream_state videoStream{};
    th_info info{};
    th_comment comment{};
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    // Plane pointers into the decoder's own buffers, not a copy: read them before the next packet
    // is decoded.
    th_ycbcr_buffer picture{};
    bool havePicture = false;
    double fps = 0.0;
    // The clock time at which frame 1 was, or would have been, due; negative until the first
    // DoFrame.
    double startTime = -1.0;
    // Sound.
    int soundSerial = -1;
    ogg_stream_state soundStream{};
    bool soundHeaders = false;
    vorbis_info vinfo{};
    vorbis_comment vcomment{};
    vorbis_dsp_state dsp{};
    vorbis_block block{};
    bool soundReady = false;
    // Once set it stays set, and DecodeSound does nothing more for this movie.
    bool soundEnded = false;
    uint64_t samplesDecoded = 0;  // per channel
    std::vector<int16_t> pcm;
    // Output (under s_soundLock).
    uint32_t alSource = 0;
    uint32_t alBuffers[kSoundBuffers] = {};
    // The names in alBuffers that are not queued on the source.
    std::vector<uint32_t> freeBuffers;
    // Set when a buffer is queued and cleared by ReleaseSoundOutput alone; a source that has run
    // dry keeps it.
    bool playing = false;
    float gain = 1.0f;

    // Leaves the OpenAL objects alone, so ReleaseSoundOutput has to come first, as in Close. The
    // Vorbis block and state go before the vorbis_info they refer to. A serial of -1 marks a
    // stream that was never set up or is already cleared.
    ~Imp() {
        if (decoder) th_decode_free(decoder);
        if (setup) th_setup_free(setup);
        th_info_clear(&info);
        th_comment_clear(&comment);
        if (videoSerial != -1) ogg_stream_clear(&videoStream);
        if (soundReady) {
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&vcomment);
        vorbis_info_clear(&vinfo);
        if (soundSerial != -1) ogg_stream_clear(&soundStream);
        ogg_sync_clear(&sync);
    }

    // Feeds one more chunk of the file to the page reader; false at the end.
    bool ReadMore() {
        if (eof) return false;
        char* buffer = ogg_sync_buffer(&sync, static_cast<long>(kReadChunk));
        if (!buffer) {
            eof = true;
            return false;
        }
        const size_t n = source.Read(readPos, buffer, kReadChunk);
        readPos += n;
        ogg_sync_wrote(&sync, static_cast<long>(n));
        // A read error also gives 0 bytes, so it ends the stream just as the end of the file does.
        if (n == 0) eof = true;
        return n > 0;
    }

    // Hands the next page to its stream; false at the end of the file.
    bool NextPage(ogg_page* page) {
        for (;;) {
            const int r = ogg_sync_pageout(&sync, page);
            if (r == 1) return true;
            if (r < 0) continue;  // skipped bytes; resynchronised
            // Result 0 means no whole page is buffered yet, so another 64 KiB chunk goes in and
            // the reader is asked again. The page points into the sync buffer: callers must route
            // it before asking for the next one.
            if (!ReadMore()) return false;
        }
    }

    // Copies the page into its stream's queue; pages of streams the movie doesn't use are dropped.
    // Reading for one stream stores the other's pages on the way, which lets picture and sound
    // share one read position.
    void RoutePage(ogg_page* page) {
        const int serial = ogg_page_serialno(page);
        if (serial == videoSerial)
            ogg_stream_pagein(&videoStream, page);
        else if (serial == soundSerial)
            ogg_stream_pagein(&soundStream, page);
    }

    // The next packet of a stream, reading pages as needed; false when the
    // file ends (or goes on too long without one).
    bool Packet(ogg_stream_state* stream, ogg_packet* packet) {
        const uint64_t start = readPos;
        for (;;) {
            const int r = ogg_stream_packetout(stream, packet);
            if (r == 1) return true;
            if (r < 0) continue;  // a gap: the next whole packet
            if (readPos - start > kMaxReadAhead) return false;
            ogg_page page;
            if (!NextPage(&page)) return false;
            RoutePage(&page);
        }
    }

    // Queues decoded sound to OpenAL; done under s_soundLock.
    void QueueSound(const int16_t* samples, size_t frames, int channels) {
        if (!s_soundSystem || frames == 0) return;
        // The source is made with the first samples, not at Open, and again after
        // ReleaseSoundOutput, so an open movie picks up a newly set device.
        if (!alSource) {
            alGenSources(1, &alSource);
            if (alGetError() != AL_NO_ERROR || !alSource) {
                alSource = 0;
                return;
            }
            alGenBuffers(kSoundBuffers, alBuffers);
            if (alGetError() != AL_NO_ERROR) {
                alDeleteSources(1, &alSource);
                alSource = 0;
                return;
            }
            freeBuffers.assign(alBuffers, alBuffers + kSoundBuffers);
            // SetVolume may have run before the source existed, so the stored gain is applied
            // here.
            alSourcef(alSource, AL_GAIN, gain);
            alSourcei(alSource, AL_SOURCE_RELATIVE, AL_TRUE);
        }
        ALint processed = 0;
        alGetSourcei(alSource, AL_BUFFERS_PROCESSED, &processed);
        // Played buffers have to be unqueued before they can be filled again.
        while (processed-- > 0) {
            ALuint b = 0;
            alSourceUnqueueBuffers(alSource, 1, &b);
            if (b) freeBuffers.push_back(b);
        }
        if (freeBuffers.empty()) return;  // the output is full; this stretch is dropped
        const ALuint b = freeBuffers.back();
        freeBuffers.pop_back();
        alBufferData(b, channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, samples,
                     static_cast<ALsizei>(frames * channels * sizeof(int16_t)),
                     static_cast<ALsizei>(vinfo.rate));
        alSourceQueueBuffers(alSource, 1, &b);
        ALint state = 0;
        alGetSourcei(alSource, AL_SOURCE_STATE, &state);
        // A source stops by itself when its buffers run out, so this also restarts it after a gap.
        if (state != AL_PLAYING) alSourcePlay(alSource);
        playing = true;
    }

    void ReleaseSoundOutput() {
        if (!alSource) return;
        // OpenAL won't delete a buffer that is still attached to a source, so the source is
        // stopped, emptied and deleted first.
        alSourceStop(alSource);
        alSourcei(alSource, AL_BUFFER, 0);
        alDeleteSources(1, &alSource);
        alDeleteBuffers(kSoundBuffers, alBuffers);
        alSource = 0;
        freeBuffers.clear();
        playing = false;
    }

    // Decodes sound until it reaches `until` seconds.
    void DecodeSound(double until) {
        if (!soundReady || soundEnded) return;
        const int channels = vinfo.channels;
        // The position is counted in samples per channel: at 48000 Hz and until = 1.25 the loop
        // ends once 60000 are decoded. A stretch is taken whole, so it may overshoot, and the next
        // call then has less to do.
        while (double(samplesDecoded) / double(vinfo.rate) < until) {
            float** out = nullptr;
            int n = vorbis_synthesis_pcmout(&dsp, &out);
            if (n > 0) {
                pcm.resize(static_cast<size_t>(n) * channels);
                for (int i = 0; i < n; ++i)
                    for (int c = 0; c < channels; ++c) {
                        // Decoded Vorbis can go past 1.0 in either direction, which would not fit
                        // the 16-bit cast; clamped, 1.0 gives 32767 and -1.0 gives -32767.
                        const float v = std::clamp(out[c][i], -1.0f, 1.0f);
                        pcm[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(v * 32767.0f);
                    }
                // Marks the samples as used; without it the next vorbis_synthesis_pcmout would
                // return them again.
                vorbis_synthesis_read(&dsp, n);
                // Counted before QueueSound, which may drop the stretch for want of a device or a
                // free buffer; the track still keeps pace with the picture.
                samplesDecoded += static_cast<uint64_t>(n);
                // Held for the hand-over only, so other movies don't wait while this one decodes.
                std::lock_guard<std::mutex> lock(s_soundLock);
                QueueSound(pcm.data(), static_cast<size_t>(n), channels);
                continue;
            }
            ogg_packet packet;
            if (!Packet(&soundStream, &packet)) {
                soundEnded = true;
                return;
            }
            // A packet that fails to decode is skipped, and the loop asks for the next one.
            if (vorbis_synthesis(&block, &packet) == 0) vorbis_synthesis_blockin(&dsp, &block);
        }
    }
};

namespace {

bool Fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

// Reads the stream headers; fills the movie's sizes.
bool ReadHeaders(Movie* movie, uint32_t maxSide, std::string* error) {
    Movie::Imp& m = *movie->imp;
    // All of this is initialised before the first return, because on failure Finish deletes the
    // Imp, whose destructor clears it.
    ogg_sync_init(&m.sync);
    th_info_init(&m.info);
    th_comment_init(&m.comment);
    vorbis_info_init(&m.vinfo);
    vorbis_comment_init(&m.vcomment);
    int videoHeaders = 0, soundHeaders = 0;
    ogg_page page;
    // The first pages of the streams.
    for (;;) {
        if (!m.NextPage(&page)) break;
        // Ogg puts the opening pages of all streams before any other page, so the first page
        // without that mark ends the search. It already carries later packets and is routed here
        // so they aren't lost.
        if (!ogg_page_bos(&page)) {
            m.RoutePage(&page);
            break;
        }
        ogg_stream_state probe;
        ogg_stream_init(&probe, ogg_page_serialno(&page));
        ogg_stream_pagein(&probe, &page);
        ogg_packet packet;
        bool kept = false;
        // Peeking leaves the packet in place, so Theora and then Vorbis can try it; the first
        // stream of each kind is the one used.
        if (ogg_stream_packetpeek(&probe, &packet) == 1) {
            if (m.videoSerial == -1 && th_decode_headerin(&m.info, &m.comment, &m.setup, &packet) > 0) {
                ogg_stream_packetout(&probe, &packet);
                m.videoSerial = ogg_page_serialno(&page);
                // The struct copy hands probe's buffers to the movie, so a kept probe must not be
                // cleared below.
                m.videoStream = probe;
                videoHeaders = 1;
                kept = true;
            } else if (m.soundSerial == -1 &&
                       vorbis_synthesis_headerin(&m.vinfo, &m.vcomment, &packet) == 0) {
                ogg_stream_packetout(&probe, &packet);
                m.soundSerial = ogg_page_serialno(&page);
                m.soundStream = probe;
                soundHeaders = 1;
                kept = true;
            }
        }
        if (!kept) ogg_stream_clear(&probe);
    }
    if (m.videoSerial == -1) return Fail(error, "no Theora video stream");
    // The remaining header packets.
    while (videoHeaders < 3 || (m.soundSerial != -1 && soundHeaders < 3)) {
        ogg_packet packet;
        bool progressed = false;
        while (videoHeaders < 3 && ogg_stream_packetpeek(&m.videoStream, &packet) == 1) {
            if (th_decode_headerin(&m.info, &m.comment, &m.setup, &packet) <= 0)
                return Fail(error, "broken video header");
            ogg_stream_packetout(&m.videoStream, &packet);
            ++videoHeaders;
            progressed = true;
        }
        while (m.soundSerial != -1 && soundHeaders < 3 &&
               ogg_stream_packetpeek(&m.soundStream, &packet) == 1) {
            if (vorbis_synthesis_headerin(&m.vinfo, &m.vcomment, &packet) != 0) {
                // A broken sound track: the movie plays silent.
                ogg_stream_clear(&m.soundStream);
                // With -1 the destructor doesn't clear the stream a second time, and RoutePage
                // drops its later pages.
                m.soundSerial = -1;
                break;
            }
            ogg_stream_packetout(&m.soundStream, &packet);
            ++soundHeaders;
            progressed = true;
        }
        // A new page is read only when neither queue gave a header packet. Picture and sound
        // packets that arrive on the same pages stay queued for DoFrame.
        if (progressed) continue;
        if (!m.NextPage(&page)) break;
        m.RoutePage(&page);
    }
    if (videoHeaders < 3) return Fail(error, "incomplete video headers");
    // The file ended within the sound headers: the movie opens silent instead of failing.
    if (m.soundSerial != -1 && soundHeaders < 3) {
        ogg_stream_clear(&m.soundStream);
        m.soundSerial = -1;
    }
    const th_info& ti = m.info;
    if (ti.pic_width == 0 || ti.pic_height == 0 || ti.pic_width > maxSide || ti.pic_height > maxSide)
        return Fail(error, "picture size out of range");
    // Added in 64 bits so that large values can't wrap past the check; ConvertRows relies on it to
    // stay inside the planes.
    if (uint64_t(ti.pic_x) + ti.pic_width > ti.frame_width ||
        uint64_t(ti.pic_y) + ti.pic_height > ti.frame_height)
        return Fail(error, "picture region outside the frame");
    // The frame may be larger than the picture because its sides are multiples of 16: a 320 x 180
    // picture sits in a 320 x 192 frame.
    if (ti.frame_width > maxSide + 256 || ti.frame_height > maxSide + 256)
        return Fail(error, "frame too large");
    // ConvertRows derives its chroma shifts from these three layouts alone.
    if (ti.pixel_fmt != TH_PF_420 && ti.pixel_fmt != TH_PF_422 && ti.pixel_fmt != TH_PF_444)
        return Fail(error, "unknown pixel format");
    if (ti.fps_numerator == 0 || ti.fps_denominator == 0) return Fail(error, "no frame rate");
    m.fps = double(ti.fps_numerator) / double(ti.fps_denominator);
    if (m.fps < 0.01 || m.fps > 1000.0) return Fail(error, "frame rate out of range");
    m.decoder = th_decode_alloc(&m.info, m.setup);
    if (!m.decoder) return Fail(error, "video decoder refused the headers");
    if (m.soundSerial != -1) {
        // QueueSound has formats for mono and stereo only; a track outside these limits leaves
        // soundReady false and the movie silent.
        if (m.vinfo.channels >= 1 && m.vinfo.channels <= 2 && m.vinfo.rate >= 1000 &&
            m.vinfo.rate <= 192000 && vorbis_synthesis_init(&m.dsp, &m.vinfo) == 0) {
            vorbis_block_init(&m.dsp, &m.block);
            m.soundReady = true;
        }
    }
    movie->width = ti.pic_width;
    movie->height = ti.pic_height;
    return true;
}

// The frame count from the last video granule position near the file's end.
bool CountFrames(Movie* movie, std::string* error) {
    Movie::Imp& m = *movie->imp;
    const uint64_t size = m.source.Size();
    int64_t last = -1;
    // Starts with the last 64 KiB and widens fourfold until a granule position turns up, the whole
    // file is covered or 64 MiB are searched. A 100 KiB file is read from offset 36864 first, then
    // from 0.
    for (uint64_t window = kReadChunk;; window *= 4) {
        const uint64_t from = size > window ? size - window : 0;
        std::vector<uint8_t> tail(static_cast<size_t>(size - from));
        const size_t n = m.source.Read(from, tail.data(), tail.size());
        // A reader of its own, so the pages buffered in the movie's sync state for playback stay
        // untouched.
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        char* buffer = ogg_sync_buffer(&sync, static_cast<long>(n));
        if (buffer) {
            std::memcpy(buffer, tail.data(), n);
            ogg_sync_wrote(&sync, static_cast<long>(n));
            ogg_page page;
            for (;;) {
                const int r = ogg_sync_pageout(&sync, &page);
                if (r == 0) break;
                // The window usually begins inside a page; the reader skips ahead to the next page
                // start and reports that as a negative result.
                if (r < 0) continue;
                // A page on which no packet ends has granule position -1 and is passed over. Later
                // pages overwrite earlier ones, so the last one wins.
                if (ogg_page_serialno(&page) == m.videoSerial && ogg_page_granulepos(&page) >= 0)
                    last = ogg_page_granulepos(&page);
            }
        }
        ogg_sync_clear(&sync);
        if (last >= 0 || from == 0 || window >= kMaxTailSearch) break;
    }
    if (last < 0) return Fail(error, "no video frames");
    const int64_t frame = th_granule_frame(m.decoder, last);
    if (frame < 0 || frame >= int64_t(kMaxFrames)) return Fail(error, "frame count out of range");
    // The granule gives a frame index from 0: index 249 means 250 frames.
    movie->frames = static_cast<uint32_t>(frame + 1);
    return true;
}

Movie* Finish(Movie* movie, uint32_t maxSide, std::string* error) {
    if (!ReadHeaders(movie, maxSide, error) || !CountFrames(movie, error)) {
        // No ReleaseSoundOutput here: sound is first queued by DoFrame, which this movie never
        // reached.
        delete movie->imp;
        delete movie;
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(s_soundLock);
    s_openMovies.insert(movie);
    return movie;
}

// BT.601 studio range to full range, in 8.8 fixed point, by table.
struct YuvTables {
    int y[256], rCr[256], gCb[256], gCr[256], bCb[256];
    uint8_t clamp[1024];  // index (v >> 8) + 384
    YuvTables() {
        // The +128 in y rounds the later shift by 8. With neutral chroma (128, which adds 0), luma
        // 16 gives 128 >> 8 = 0 and luma 235 gives 65390 >> 8 = 255.
        for (int i = 0; i < 256; ++i) {
            y[i] = 298 * (i - 16) + 128;
            rCr[i] = 409 * (i - 128);
            gCb[i] = -100 * (i - 128);
            gCr[i] = -208 * (i - 128);
            bCb[i] = 516 * (i - 128);
        }
        // Blue reaches furthest: its sums shift down to -277 at the least and 534 at the most,
        // which are indexes 107 and 918, so no pixel leaves the table.
        for (int i = 0; i < 1024; ++i) clamp[i] = uint8_t(std::clamp(i - 384, 0, 255));
    }
};
const YuvTables s_yuv;

// dest is already moved down to the first row. Nothing is clipped at the right edge, so each
// destination row must hold x + movie.width pixels.
template <SurfaceType T>
void ConvertRows(const Movie& movie, uint8_t* dest, int32_t pitch, uint32_t rows, uint32_t x) {
    const Movie::Imp& m = *movie.imp;
    const th_ycbcr_buffer& p = m.picture;
    const YuvTables& t = s_yuv;
    // Moved so that clamp[0] stands for the value 0 and negative sums reach the entries before it.
    const uint8_t* clamp = t.clamp + 384;
    const int xs = m.info.pixel_fmt == TH_PF_444 ? 0 : 1;
    const int ys = m.info.pixel_fmt == TH_PF_420 ? 1 : 0;
    const uint32_t px = m.info.pic_x, py = m.info.pic_y;
    constexpr int bpp = T == SURFACE_RGB24 ? 3 : (T == SURFACE_RGB565 ? 2 : 4);
    for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t fy = py + r;
        const uint8_t* yr = p[0].data + ptrdiff_t(fy) * p[0].stride;
        const uint8_t* cbr = p[1].data + ptrdiff_t(fy >> ys) * p[1].stride;
        const uint8_t* crr = p[2].data + ptrdiff_t(fy >> ys) * p[2].stride;
        uint8_t* out = dest + ptrdiff_t(r) * pitch + size_t(x) * bpp;
        // No column has this number, so every row loads its own chroma at the first pixel.
        uint32_t lastCx = ~0u;
        int rc = 0, gc = 0, bc = 0;
        for (uint32_t c = 0; c < movie.width; ++c) {
            const uint32_t fx = px + c;
            // Taken from the frame column, not the picture column: with pic_x = 1 and halved
            // chroma, picture column 0 uses sample 0, and columns 1 and 2 share sample 1.
            const uint32_t cx = fx >> xs;
            if (cx != lastCx) {
                lastCx = cx;
                rc = t.rCr[crr[cx]];
                gc = t.gCb[cbr[cx]] + t.gCr[crr[cx]];
                bc = t.bCb[cbr[cx]];
            }
            const int yy = t.y[yr[fx]];
            const uint8_t R = clamp[(yy + rc) >> 8];
            const uint8_t G = clamp[(yy + gc) >> 8];
            const uint8_t B = clamp[(yy + bc) >> 8];
            if constexpr (T == SURFACE_RGB565) {
                // The low bits are cut off, not rounded: R 255, G 128, B 0 become 31, 32, 0, which
                // is 0xFC00.
                const uint16_t v = uint16_t(((R >> 3) << 11) | ((G >> 2) << 5) | (B >> 3));
                std::memcpy(out, &v, 2);
            } else if constexpr (bpp == 4) {
                const uint32_t v = 0xFF000000u | (uint32_t(R) << 16) | (uint32_t(G) << 8) | B;
                std::memcpy(out, &v, 4);
            } else {
                out[0] = B;
                out[1] = G;
                out[2] = R;
            }
            out += bpp;
        }
    }
}

}  // namespace

Movie* Open(const char* path, uint32_t, uint32_t maxSide, std::string* error) {
    if (!path) return nullptr;
    FloatKeep keep;
    auto* movie = new Movie;
    movie->imp = new Movie::Imp;
    if (!movie->imp->source.OpenFile(path)) {
        if (error) *error = "can't read the file";
        delete movie->imp;
        delete movie;
        return nullptr;
    }
    return Finish(movie, maxSide, error);
}

Movie* OpenMemory(const void* data, size_t size, uint32_t, uint32_t maxSide, std::string* error) {
    // Null with size 0 goes on and fails in ReadHeaders, as no video stream is found.
    if (!data && size) return nullptr;
    FloatKeep keep;
    auto* movie = new Movie;
    movie->imp = new Movie::Imp;
    movie->imp->source.OpenMemory(data, size);
    return Finish(movie, maxSide, error);
}

void Close(Movie* movie) {
    if (!movie) return;
    FloatKeep keep;
    {
        // Leaving the set under the lock keeps SetSoundSystem from reaching a movie that is being
        // deleted.
        std::lock_guard<std::mutex> lock(s_soundLock);
        s_openMovies.erase(movie);
        // With no device set there is nothing to release: SetSoundSystem did that for the open
        // movies when it dropped the device.
        if (s_soundSystem) movie->imp->ReleaseSoundOutput();
    }
    delete movie->imp;
    delete movie;
}

bool Wait(Movie* movie) {
    if (!movie) return false;
    const Movie::Imp& m = *movie->imp;
    // Before the first DoFrame no frame is waited for, so playback starts at once.
    if (m.startTime < 0.0) return false;
    // At 25 frames per second frame 26 is due 1 second after startTime. Times come from the frame
    // number, so late frames don't push back the ones after them.
    const double due = m.startTime + double(movie->frameNum - 1) / m.fps;
    return MonotonicSeconds() < due;
}

void DoFrame(Movie* movie) {
    if (!movie) return;
    FloatKeep keep;
    Movie::Imp& m = *movie->imp;
    // Sets the clock back so that the current frame is due right now, whichever frame decoding
    // starts at.
    if (m.startTime < 0.0) m.startTime = MonotonicSeconds() - double(movie->frameNum - 1) / m.fps;
    ogg_packet packet;
    bool decoded = false;
    if (m.Packet(&m.videoStream, &packet)) {
        const int r = th_decode_packetin(m.decoder, &packet, nullptr);
        if (r == 0 || r == TH_DUPFRAME) {
            // A duplicate frame leaves the picture as it was, so it is fetched again only if there
            // is none yet.
            if (r == 0 || !m.havePicture) m.havePicture = th_decode_ycbcr_out(m.decoder, m.picture) == 0;
            decoded = true;
        }
    }
    // Out of packets or a broken one: the movie has played out here.
    if (!decoded) movie->frames = movie->frameNum;
    // At 25 frames per second frame 26 asks for sound up to 1.0 + 0.25 seconds. This runs even
    // when no picture was decoded, so the rest of the track can still play.
    m.DecodeSound(double(movie->frameNum - 1) / m.fps + kSoundLead);
}

void NextFrame(Movie* movie) {
    // frameNum stops at frames, which DoFrame lowers to the current frame when the video ends
    // early.
    if (movie && movie->frameNum < movie->frames) ++movie->frameNum;
}

void CopyToBuffer(Movie* movie, void* dest, int32_t pitch, uint32_t destHeight, uint32_t x, uint32_t y,
                  uint32_t flags) {
    // The test on y also keeps the unsigned destHeight - y below from wrapping.
    if (!movie || !dest || !movie->imp->havePicture || y >= destHeight) return;
    const SurfaceType type = static_cast<SurfaceType>(flags & ~kCopyAll);
    // A 240-row picture copied to y = 100 of a 256-row destination gives 156 rows.
    const uint32_t rows = std::min(movie->height, destHeight - y);
    uint8_t* base = static_cast<uint8_t*>(dest) + ptrdiff_t(y) * pitch;
    switch (type) {
        case SURFACE_ARGB32:
            ConvertRows<SURFACE_ARGB32>(*movie, base, pitch, rows, x);
            break;
        case SURFACE_XRGB32:
            ConvertRows<SURFACE_XRGB32>(*movie, base, pitch, rows, x);
            break;
        case SURFACE_RGB24:
            ConvertRows<SURFACE_RGB24>(*movie, base, pitch, rows, x);
            break;
        case SURFACE_RGB565:
            ConvertRows<SURFACE_RGB565>(*movie, base, pitch, rows, x);
            break;
        default:
            break;
    }
}

SurfaceType SurfaceTypeOf(gfx::Format format) {
    switch (format) {
        case gfx::FMT_A8R8G8B8:
            return SURFACE_ARGB32;
        case gfx::FMT_X8R8G8B8:
            return SURFACE_XRGB32;
        case gfx::FMT_R8G8B8:
            return SURFACE_RGB24;
        case gfx::FMT_R5G6B5:
            return SURFACE_RGB565;
        default:
            return SURFACE_UNKNOWN;
    }
}

SurfaceType SurfaceTypeOf(gfx::Surface* surface) {
    return surface ? SurfaceTypeOf(surface->GetFormat()) : SURFACE_UNKNOWN;
}

void SetVolume(Movie* movie, uint32_t track, int32_t volume) {
    if (!movie || track != 0) return;
    FloatKeep keep;
    std::lock_guard<std::mutex> lock(s_soundLock);
    // Out-of-range volumes are clamped: 16384 gives 0.5, and a negative one gives silence. The
    // gain is stored as well, for a source made later.
    movie->imp->gain = float(std::clamp(volume, 0, 32768)) / 32768.0f;
    if (movie->imp->alSource) alSourcef(movie->imp->alSource, AL_GAIN, movie->imp->gain);
}

float GetGain(const Movie* movie) { return movie ? movie->imp->gain : 0.0f; }

bool HasSoundOutput(const Movie* movie) {
    if (!movie) return false;
    std::lock_guard<std::mutex> lock(s_soundLock);
    return movie->imp->alSource != 0 && movie->imp->playing;
}

void SetSoundSystem(SoundDevice* device) {
    FloatKeep keep;
    std::lock_guard<std::mutex> lock(s_soundLock);
    // Setting the same device again must not get to the Release below, which could drop its last
    // reference before AddRef.
    if (device == s_soundSystem) return;
    if (s_soundSystem) {
        // The movies' sources and buffers go while the old device is still referenced.
        for (Movie* movie : s_openMovies) movie->imp->ReleaseSoundOutput();
        s_soundSystem->Release();
    }
    s_soundSystem = device;
    if (device) device->AddRef();
}

SoundDevice* GetSoundSystem() {
    std::lock_guard<std::mutex> lock(s_soundLock);
    // Adds no reference; the pointer is kept alive only by the one held here or by the caller's
    // own.
    return s_soundSystem;
}

// Takes packets from the same stream and decoder as DoFrame but leaves frameNum and startTime
// alone, so mixing the two on one movie puts its count out of step.
bool DecodeBareForBench(Movie* movie) {
    if (!movie) return false;
    Movie::Imp& m = *movie->imp;
    ogg_packet packet;
    if (!m.Packet(&m.videoStream, &packet)) return false;
    if (th_decode_packetin(m.decoder, &packet, nullptr) < 0) return false;
    th_ycbcr_buffer picture;
    return th_decode_ycbcr_out(m.decoder, picture) == 0;
}

bool UploadBaselineForBench(const void* bgra, uint32_t width, uint32_t height) {
    // One scratch texture per GL context (a re-made device has a new one).
    static void* s_context = nullptr;
    static GLuint s_texture = 0;
    static uint32_t s_w = 0, s_h = 0;
    if (!gfx::GetD3DDevice() || !SDL_GL_GetCurrentContext()) return false;
    if (SDL_GL_GetCurrentContext() != s_context) {
        s_context = SDL_GL_GetCurrentContext();
        // The old name belonged to the previous context, so it is forgotten, not deleted; 0 forces
        // a new texture below even at an unchanged size.
        s_texture = 0;
    }
    // Storage is allocated only for a new texture or size, so repeated calls measure the
    // glTexSubImage2D upload alone.
    if (!s_texture || s_w != width || s_h != height) {
        if (!s_texture) glGenTextures(1, &s_texture);
        glBindTexture(GL_TEXTURE_2D, s_texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, nullptr);
        s_w = width;
        s_h = height;
    }
    glBindTexture(GL_TEXTURE_2D, s_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    const GLenum e = glGetError();
    // Waits until the GL has finished the upload, so a caller's timing covers the transfer and not
    // just the queued command.
    glFinish();
    return e == GL_NO_ERROR;
}

}  // namespace plat::movie
