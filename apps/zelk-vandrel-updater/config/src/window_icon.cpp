/*
 * Draws the window icon into a zeroed RGBA buffer, so every pixel left unpainted stays fully
 * transparent. First a 30 x 12 badge fills rows 10 to 21, light on its border and dark inside.
 * Then the four letter bitmaps are stamped in light over the badge.
 */
#include <array>
#include <cstdint>

#include "updater/app_context.h"

namespace updater {
namespace {

constexpr int kSize = 32;
constexpr int kBadgeTop = 10;  // rows 10..21 hold the badge
constexpr int kBadgeBottom = 21;
constexpr int kBadgeLeft = 1;  // columns 1..30
constexpr int kBadgeRight = 30;

// 5 x 7 capitals, one row a string.
constexpr std::array<std::array<const char*, 7>, 4> kLetters{{
    {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"},  // Z
    {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},  // E
    {"#....", "#....", "#....", "#....", "#....", "#....", "#####"},  // L
    {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"},  // K
}};

void put(std::vector<std::uint8_t>& rgba, int x, int y, std::array<std::uint8_t, 4> colour) {
  // Pixels are row-major at 4 bytes each, so pixel (16, 10) starts at (10 * 32 + 16) * 4 = 1344.
  // There is no bounds check, so callers must keep x and y within 0..31.
  std::size_t at = (static_cast<std::size_t>(y) * kSize + static_cast<std::size_t>(x)) * 4;
  for (std::size_t i = 0; i < 4; ++i) rgba[at + i] = colour[i];
}

}  // namespace

webview::Icon window_icon() {
  constexpr std::array<std::uint8_t, 4> kDark{0x16, 0x18, 0x1d, 0xff};
  constexpr std::array<std::uint8_t, 4> kLight{0xf2, 0xf4, 0xf7, 0xff};
  webview::Icon icon{kSize, kSize, std::vector<std::uint8_t>(kSize * kSize * 4, 0)};
  for (int y = kBadgeTop; y <= kBadgeBottom; ++y) {
    for (int x = kBadgeLeft; x <= kBadgeRight; ++x) {
      bool edge = y == kBadgeTop || y == kBadgeBottom || x == kBadgeLeft || x == kBadgeRight;
      put(icon.rgba, x, y, edge ? kLight : kDark);
    }
  }
  // "ZELK": four 5-pixel letters with 1-pixel gaps, centred inside the outline.
  constexpr int kTextLeft = 4;
  constexpr int kTextTop = 12;
  for (std::size_t letter = 0; letter < kLetters.size(); ++letter) {
    for (int row = 0; row < 7; ++row) {
      for (int col = 0; col < 5; ++col) {
        if (kLetters[letter][static_cast<std::size_t>(row)][col] == '#') {
          // Each letter advances 6 columns, 5 wide plus a 1-pixel gap, so the text spans columns
          // 4..26 and rows 12..18. That lies inside the badge interior of columns 2..29 and rows
          // 11..20.
          put(icon.rgba, kTextLeft + static_cast<int>(letter) * 6 + col, kTextTop + row, kLight);
        }
      }
    }
  }
  return icon;
}

}  // namespace updater
