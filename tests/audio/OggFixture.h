// Small Ogg Vorbis files made in the test: interleaved 16-bit samples of a
// given channel count and rate, encoded with a fixed serial.
#pragma once

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace audiotest {

// Encodes the samples in memory and returns the whole Ogg file as a string, or an empty one if the
// encoder refuses the channel count or rate. Samples pass through the analysis buffer into blocks,
// packets and then pages, whose bytes are appended in order. The three header packets must come
// first, and a write of zero samples must end the stream.
inline std::string EncodeOgg(int channels, int rate, const std::vector<int16_t>& samples) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.3f) != 0) return {};
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 4242);
    std::string bytes;
    // With true a partly filled page is forced out; with false pages leave only once libogg finds
    // them full enough.
    auto flush = [&](bool all) {
        ogg_page og;
        while (all ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) {
            bytes.append(reinterpret_cast<const char*>(og.header), size_t(og.header_len));
            bytes.append(reinterpret_cast<const char*>(og.body), size_t(og.body_len));
        }
    };
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    // Vorbis audio has to begin on a fresh page after the headers.
    flush(true);
    const size_t frames = samples.size() / size_t(channels);
    for (size_t pos = 0;;) {
        // 2500 frames go in as 1024, 1024, 452 and then 0. Empty input starts with the 0.
        const size_t chunk = std::min<size_t>(1024, frames - pos);
        if (chunk) {
            float** buf = vorbis_analysis_buffer(&vd, int(chunk));
            for (size_t i = 0; i < chunk; ++i)
                for (int c = 0; c < channels; ++c)
                    buf[c][i] = float(samples[(pos + i) * size_t(channels) + size_t(c)]) / 32768.0f;
            vorbis_analysis_wrote(&vd, int(chunk));
            pos += chunk;
        } else {
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                flush(false);
            }
        }
        // Checked only after the drain above, because the end mark releases the last blocks.
        if (!chunk) break;
    }
    flush(true);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return bytes;
}

// A steady stereo tone, the same on both channels.
inline std::vector<int16_t> StereoTone(double hz, double seconds, double amplitude, int rate) {
    // 2.5 s at 96000 Hz give 240000 frames, so 480000 samples.
    std::vector<int16_t> out(size_t(seconds * rate) * 2);
    for (size_t i = 0; i < out.size() / 2; ++i) {
        const double t = double(i) / rate;
        const auto v = int16_t(std::lround(32767.0 * amplitude * std::sin(2.0 * 3.14159265358979 * hz * t)));
        out[i * 2] = out[i * 2 + 1] = v;
    }
    return out;
}

}  // namespace audiotest
