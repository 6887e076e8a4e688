// Writes the starter movies into <output data folder>/movies: Ogg Theora
// video (Y'CbCr 4:2:0, BT.601) with a Vorbis tone, drawn from MoviePattern.h.
// With a second folder, also the silent layout clips the tests read (4:2:0,
// 4:2:2 and 4:4:4, the picture offset inside its frame). Fixed stream
// serials and no time stamps: byte-identical on every run.
//   make_movies <output data folder> [<test clip folder>]
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MoviePattern.h"

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

// A toneHz of zero does more than drop the sound: it also makes FramePixel draw the layout pattern
// with its margin. The tone therefore decides which picture a clip gets.
struct Clip {
    const char* name;
    int width, height, fps, frames;
    double toneHz;  // 0: no sound track
    int videoSerial, soundSerial;
    th_pixel_fmt format = TH_PF_420;
    int picX = 0, picY = 0;  // the layout clips: picture offset, frame 16 larger
};

const Clip kClips[] = {
    {"test_pattern.ogv", 320, 240, 30, 60, 440.0, 0x50540001, 0x50540002},
    {"QuillonSoftware.ogv", 320, 240, 30, 45, 330.0, 0x50540011, 0x50540012},
    {"attractmode.ogv", 640, 480, 30, 90, 220.0, 0x50540021, 0x50540022},
    // The loading screen's clip: 3 s.
    {"loading.ogv", 640, 480, 30, 90, 262.0, 0x50540061, 0x50540062},
};

// The subsampled clips have even offsets, so the picture starts on a whole chroma sample: 4, 6 is
// chroma 2, 3 in 4:2:0. In 4:4:4 each pixel has its own chroma sample, so odd offsets work there.
const Clip kTestClips[] = {
    {"layout_420.ogv", 50, 30, 30, 4, 0.0, 0x50540031, 0, TH_PF_420, 4, 6},
    {"layout_422.ogv", 50, 30, 30, 4, 0.0, 0x50540041, 0, TH_PF_422, 4, 6},
    {"layout_444.ogv", 50, 30, 30, 4, 0.0, 0x50540051, 0, TH_PF_444, 3, 5},
};

// The frame's pixel at x, y (frame coordinates, top row first).
moviepattern::Rgb FramePixel(const Clip& clip, int frame, int x, int y) {
    // With offset 4, 6 the 50 x 30 picture covers frame columns 4 to 53 and rows 6 to 35. The rest
    // of the 64 x 48 frame gets the margin colour.
    if (clip.toneHz == 0.0) {
        const int px = x - clip.picX, py = y - clip.picY;
        if (px < 0 || py < 0 || px >= clip.width || py >= clip.height) return moviepattern::MarginColour();
        return moviepattern::LayoutPixel(frame, px, py);
    }
    // The pattern takes no row, so all rows of a frame are alike. Columns past the picture repeat
    // its last one, which matters only when the width isn't a multiple of 16.
    return moviepattern::Pixel(frame, std::min(x, clip.width - 1), clip.width);
}

uint8_t Clamp(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// The page only points into the stream's own storage, so its bytes are copied before the next call
// on that stream.
void Append(std::string& out, const ogg_page& page) {
    out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
}

// Builds the whole file in memory and opens the output only after encoding has finished, so an
// encoder that fails leaves an existing file untouched.
bool WriteClip(const std::filesystem::path& path, const Clip& clip) {
    const bool layout = clip.toneHz == 0.0;
    // Theora frames are whole 16 x 16 macroblocks, so offset plus picture is rounded up: 50 + 4
    // gives 64 and 30 + 6 gives 48, while 640 x 480 stays as it is.
    const int fw = (clip.width + clip.picX + 15) & ~15, fh = (clip.height + clip.picY + 15) & ~15;
    th_info ti;
    th_info_init(&ti);
    ti.frame_width = uint32_t(fw);
    ti.frame_height = uint32_t(fh);
    ti.pic_width = uint32_t(clip.width);
    ti.pic_height = uint32_t(clip.height);
    ti.pic_x = uint32_t(clip.picX);
    ti.pic_y = uint32_t(clip.picY);
    ti.fps_numerator = uint32_t(clip.fps);
    ti.fps_denominator = 1;
    ti.aspect_numerator = 1;
    ti.aspect_denominator = 1;
    ti.colorspace = TH_CS_UNSPECIFIED;
    ti.pixel_fmt = clip.format;
    // With no target bitrate, the quality below steers the encoder, on a scale of 0 to 63.
    ti.target_bitrate = 0;
    ti.quality = 56;
    // Six bits count the frames since the last key frame, so key frames are at most 64 frames
    // apart.
    ti.keyframe_granule_shift = 6;
    th_enc_ctx* enc = th_encode_alloc(&ti);
    th_info_clear(&ti);
    if (!enc) return false;

    vorbis_info vi;
    vorbis_info_init(&vi);
    // Set up for silent clips too, which keeps the clean-up the same for both kinds. They just
    // never feed it samples.
    if (vorbis_encode_init_vbr(&vi, 1, kRate, 0.1f) != 0) return false;
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);

    ogg_stream_state vs, as;
    ogg_stream_init(&vs, clip.videoSerial);
    ogg_stream_init(&as, clip.soundSerial);
    std::string bytes;
    ogg_page og;
    ogg_packet op;

    // Headers: the video's first packet alone on the first page, then the
    // sound's, then the rest of both.
    th_comment tc;
    th_comment_init(&tc);
    bool first = true;
    // The encoder hands out its header packets one per call, and all must be taken before the
    // first frame goes in.
    while (th_encode_flushheader(enc, &tc, &op) > 0) {
        ogg_stream_packetin(&vs, &op);
        if (first) {
            while (ogg_stream_flush(&vs, &og)) Append(bytes, og);
            first = false;
        }
    }
    th_comment_clear(&tc);
    // A silent clip puts no packet into the sound stream, so flushing that stream yields nothing
    // and its serial never reaches the file.
    if (!layout) {
        ogg_packet h0, h1, h2;
        vorbis_analysis_headerout(&vd, &vc, &h0, &h1, &h2);
        ogg_stream_packetin(&as, &h0);
        while (ogg_stream_flush(&as, &og)) Append(bytes, og);
        // These two wait for the flush below, which ends the page so that sound data starts on a
        // fresh one.
        ogg_stream_packetin(&as, &h1);
        ogg_stream_packetin(&as, &h2);
    }
    while (ogg_stream_flush(&vs, &og)) Append(bytes, og);
    while (ogg_stream_flush(&as, &og)) Append(bytes, og);

    // Chroma subsampling of the format.
    const int xs = clip.format == TH_PF_444 ? 0 : 1, ys = clip.format == TH_PF_420 ? 1 : 0;
    const int cw = fw >> xs, ch = fh >> ys;
    std::vector<uint8_t> y(size_t(fw) * fh), cb(size_t(cw) * ch), cr(cb.size());
    // Whole samples only: 22050 / 30 is exactly 735. A rate that doesn't divide evenly, such as
    // 24, would drop a fraction each frame and leave the sound shorter than the picture.
    const int samplesPerFrame = kRate / clip.fps;
    // Runs on across frames, so the sine keeps its phase and doesn't click at frame boundaries.
    int64_t sample = 0;
    for (int f = 0; f < clip.frames; ++f) {
        // BT.601 studio range.
        for (int yy = 0; yy < fh; ++yy)
            for (int xx = 0; xx < fw; ++xx) {
                const moviepattern::Rgb p = FramePixel(clip, f, xx, yy);
                // 255 in all three channels gives 235.045, stored as 235; black gives 16.
                y[size_t(yy) * fw + xx] = Clamp(16.0 + 0.257 * p.r + 0.504 * p.g + 0.098 * p.b);
            }
        // Each chroma sample averages the pixels it covers.
        const int n = (1 << xs) * (1 << ys);
        for (int yy = 0; yy < ch; ++yy)
            for (int xx = 0; xx < cw; ++xx) {
                double r = 0, g = 0, b = 0;
                // The low bits of k pick the column and the rest the row. In 4:2:0, k = 2 is the
                // left pixel of the second row; in 4:2:2, k stops at 1 and stays on one row.
                for (int k = 0; k < n; ++k) {
                    const moviepattern::Rgb p =
                        FramePixel(clip, f, (xx << xs) + (k & ((1 << xs) - 1)), (yy << ys) + (k >> xs));
                    r += p.r / double(n);
                    g += p.g / double(n);
                    b += p.b / double(n);
                }
                // The weights in each chroma line sum to zero, so any grey comes out as 128.
                cb[size_t(yy) * cw + xx] = Clamp(128.0 - 0.148 * r - 0.291 * g + 0.439 * b);
                cr[size_t(yy) * cw + xx] = Clamp(128.0 + 0.439 * r - 0.368 * g - 0.071 * b);
            }
        th_ycbcr_buffer buf;
        buf[0] = {fw, fh, fw, y.data()};
        buf[1] = {cw, ch, cw, cb.data()};
        buf[2] = {cw, ch, cw, cr.data()};
        if (th_encode_ycbcr_in(enc, buf) != 0) return false;
        // Passed to the encoder so that it marks the final packet as the end of the stream. Pages
        // are taken here only once full; what remains is flushed after the loop.
        const bool last = f == clip.frames - 1;
        while (th_encode_packetout(enc, last ? 1 : 0, &op) > 0) ogg_stream_packetin(&vs, &op);
        while (ogg_stream_pageout(&vs, &og)) Append(bytes, og);

        if (layout) continue;
        // The tone for this frame's time; the end of the stream after the last.
        float** in = vorbis_analysis_buffer(&vd, samplesPerFrame);
        for (int i = 0; i < samplesPerFrame; ++i, ++sample) {
            const double t = double(sample) / kRate;
            in[0][i] = float(0.3 * std::sin(2.0 * kPi * clip.toneHz * t));
        }
        vorbis_analysis_wrote(&vd, samplesPerFrame);
        // Writing zero samples tells Vorbis that the input has ended, so it must follow the last
        // real samples.
        if (last) vorbis_analysis_wrote(&vd, 0);
        // Vorbis blocks don't line up with video frames, so one frame's samples may complete no
        // block or several.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &op)) ogg_stream_packetin(&as, &op);
        }
        while (ogg_stream_pageout(&as, &og)) Append(bytes, og);
    }
    while (ogg_stream_flush(&vs, &og)) Append(bytes, og);
    while (ogg_stream_flush(&as, &og)) Append(bytes, og);

    ogg_stream_clear(&vs);
    ogg_stream_clear(&as);
    // The block and the analysis state rely on the info, so it is cleared after them.
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    th_encode_free(enc);

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_movies <output data folder> [<test clip folder>]\n");
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "movies";
    std::error_code ec;
    // The error code isn't tested: if the folder can't be made, opening the first clip fails and
    // is reported below.
    std::filesystem::create_directories(folder, ec);
    for (const Clip& clip : kClips) {
        if (!WriteClip(folder / clip.name, clip)) {
            std::fprintf(stderr, "make_movies: can't write %s\n", clip.name);
            return 1;
        }
    }
    // These go straight into the given folder, without a "movies" subfolder.
    if (argc == 3) {
        std::filesystem::create_directories(argv[2], ec);
        for (const Clip& clip : kTestClips) {
            if (!WriteClip(std::filesystem::path(argv[2]) / clip.name, clip)) {
                std::fprintf(stderr, "make_movies: can't write %s\n", clip.name);
                return 1;
            }
        }
    }
    return 0;
}
