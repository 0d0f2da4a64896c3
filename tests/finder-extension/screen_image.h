#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessary::test {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// A screenshot as read from a binary PPM (P6, 8 bits per channel).
struct ScreenImage {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // row by row

  static std::optional<ScreenImage> readPpm(const std::filesystem::path& file);
};

struct MarkColor {
  std::string name;
  Rgb color;
};

// The marks of the given colors on the screen, left to right: each run of columns holding at least
// `minimumPixels` pixels of one color (within a small tolerance) is one mark, named by its color.
std::vector<std::string> marksLeftToRight(const ScreenImage& image, const std::vector<MarkColor>& colors,
                                          int minimumPixels = 12);

}  // namespace tessary::test
