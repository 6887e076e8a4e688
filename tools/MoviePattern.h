// The starter movies' picture: each frame one solid colour, known from its
// index, with a white bar moving across. The movie generator draws it and
// the movie tests compare decoded frames with it.
#pragma once

#include <cstdint>

namespace moviepattern {

constexpr int kBarWidth = 16;

struct Rgb {
    uint8_t r, g, b;
};

// Colours kept away from the ends of the range, so that the round trip
// through Y'CbCr stays close.
inline Rgb FrameColour(int frame) {
    return Rgb{uint8_t(40 + (frame * 53) % 170), uint8_t(40 + (frame * 97 + 60) % 170),
               uint8_t(40 + (frame * 31 + 120) % 170)};
}

inline int BarX(int frame, int width) { return (frame * 8) % (width - kBarWidth); }

inline Rgb Pixel(int frame, int x, int width) {
    const int bar = BarX(frame, width);
    if (x >= bar && x < bar + kBarWidth) return Rgb{235, 235, 235};
    return FrameColour(frame);
}

// The layout test clips: a picture inside a larger frame (the margin is
// drawn green, though the encoder fills it from the picture's edges);
// within the picture a red band along the top and a blue one down the left
// side over the frame's colour, so that offsets and row order show.
constexpr int kBand = 8;
inline Rgb MarginColour() { return Rgb{50, 200, 50}; }
inline Rgb LayoutPixel(int frame, int x, int y) {
    if (y < kBand) return Rgb{200, 60, 60};
    if (x < kBand) return Rgb{60, 60, 200};
    return FrameColour(frame);
}

}  // namespace moviepattern
