// Where the window tests put their pictures, and a picture read back.
#pragma once
#include <png.h>
#include <win/gdi.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace wintest {

// <build folder>/screenshots
inline std::filesystem::path Shots() {
  const char* build = std::getenv("TV_TEST_BINARY_DIR");
  // Without the variable, the folder lands under the current directory.
  std::filesystem::path dir = std::filesystem::path(build ? build : ".") / "screenshots";
  std::filesystem::create_directories(dir);
  return dir;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  COLORREF At(int x, int y) const {
    // Rows are packed with no padding, three bytes a pixel: with width 10, At(2, 1) starts at (1 *
    // 10 + 2) * 3 = 36. Nothing checks the range here.
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return RGB(rgb[i], rgb[i + 1], rgb[i + 2]);
  }
  // How many pixels of the rectangle have the colour.
  int Count(const RECT& r, COLORREF c) const {
    int n = 0;
    // The right and bottom edges are clipped to the picture; left and top must not be negative.
    for (int y = r.top; y < r.bottom && y < height; ++y)
      for (int x = r.left; x < r.right && x < width; ++x) n += At(x, y) == c;
    return n;
  }
};

// A failed read gives a 0 by 0 picture, in which Count finds nothing.
inline Picture ReadPng(const std::filesystem::path& path) {
  Picture p;
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return p;
  // Must be set before PNG_IMAGE_SIZE, which depends on it.
  img.format = PNG_FORMAT_RGB;
  p.rgb.resize(PNG_IMAGE_SIZE(img));
  // Row stride 0 means tightly packed rows, as At expects.
  if (!png_image_finish_read(&img, nullptr, p.rgb.data(), 0, nullptr)) return Picture{};
  p.width = static_cast<int>(img.width);
  p.height = static_cast<int>(img.height);
  return p;
}

}  // namespace wintest
