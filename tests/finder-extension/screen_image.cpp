/*
 * Decodes a binary PPM screenshot into rows of RGB pixels and finds the colored marks on it,
 * naming them from left to right. marksLeftToRight scans the image once for each requested color.
 * It counts the matching pixels in each column and joins nearby columns into runs. It keeps the
 * runs with enough pixels, then sorts the runs of all colors together by their first column.
 */
#include "tests/finder-extension/screen_image.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

namespace tessary::test {

namespace {

// Channels are promoted to int before subtracting, so nothing wraps; each channel may differ by up
// to 8, e.g. (200,10,10) matches (207,2,18).
bool near(Rgb a, Rgb b) {
  constexpr int kTolerance = 8;
  return std::abs(a.red - b.red) <= kTolerance && std::abs(a.green - b.green) <= kTolerance &&
         std::abs(a.blue - b.blue) <= kTolerance;
}

}  // namespace

std::optional<ScreenImage> ScreenImage::readPpm(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int maximum = 0;
  ScreenImage image;
  if (!(in >> magic >> image.width >> image.height >> maximum) || magic != "P6" || maximum != 255) return std::nullopt;
  in.get();  // the one blank after the header
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  // The raw bytes go straight into the Rgb array, three per pixel, in the struct's red, green,
  // blue order; a file shorter than width×height×3 bytes yields nullopt.
  if (!in.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size() * 3))) {
    return std::nullopt;
  }
  return image;
}

std::vector<std::string> marksLeftToRight(const ScreenImage& image, const std::vector<MarkColor>& colors,
                                          int minimumPixels) {
  struct Mark {
    int firstColumn;
    std::string name;
  };
  std::vector<Mark> marks;
  for (const auto& color : colors) {
    std::vector<int> perColumn(image.width, 0);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        if (near(image.pixels[static_cast<std::size_t>(y) * image.width + x], color.color)) ++perColumn[x];
      }
    }
    // Columns with the color, with gaps of a few columns at most, make one mark.
    constexpr int kGap = 4;
    int start = -1;
    int last = -1;
    int count = 0;
    auto close = [&] {
      if (start >= 0 && count >= minimumPixels) marks.push_back({start, color.name});
      start = -1;
      count = 0;
    };
    for (int x = 0; x < image.width; ++x) {
      if (perColumn[x] == 0) continue;
      // A run closes once more than three empty columns follow it: with last at 10, a colored
      // column at 14 joins the run, but one at 15 starts a new run.
      if (start >= 0 && x - last > kGap) close();
      if (start < 0) start = x;
      last = x;
      count += perColumn[x];
    }
    close();
  }
  std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.firstColumn < b.firstColumn; });
  std::vector<std::string> names;
  for (const auto& mark : marks) names.push_back(mark.name);
  return names;
}

}  // namespace tessary::test
