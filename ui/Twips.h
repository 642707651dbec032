#pragma once
// The tool's windows were drawn in twips, 15 to a pixel at 96 dots per inch.
// Every place in twips becomes pixels here, to the nearest pixel.

namespace kv27 {

inline constexpr int kTwipsPerPixel = 15;

// Twips to pixels, to the nearest pixel (a half rounds up).
constexpr int TwipsToPixels(int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }

}  // namespace kv27
