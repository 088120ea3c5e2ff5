#pragma once

// The DfuSe memory layout an alternate setting names in its interface string, e.g.
// "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg".

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dfu/error.h"

namespace dfu {

// Page attribute bits: the type letter 'a'..'g' minus 'a' plus one.
inline constexpr std::uint8_t kReadable = 0x01;
inline constexpr std::uint8_t kErasable = 0x02;
inline constexpr std::uint8_t kWritable = 0x04;

// `count` pages of `page_size` bytes each.
struct Segment {
  std::uint32_t count;
  std::uint32_t page_size;
  std::uint8_t attributes;

  [[nodiscard]] bool readable() const { return (attributes & kReadable) != 0; }
  [[nodiscard]] bool erasable() const { return (attributes & kErasable) != 0; }
  [[nodiscard]] bool writable() const { return (attributes & kWritable) != 0; }
  [[nodiscard]] std::uint64_t size() const {
    return std::uint64_t{count} * std::uint64_t{page_size};
  }
};

// Segments laid out one after another from `address`.
struct Region {
  std::uint32_t address;
  std::vector<Segment> segments;

  [[nodiscard]] std::uint64_t size() const;
  [[nodiscard]] std::uint64_t end() const { return std::uint64_t{address} + size(); }
};

// One page of the layout, found by address.
struct Page {
  std::uint32_t address;
  std::uint32_t size;
  std::uint8_t attributes;
  std::size_t region;  // index into MemoryLayout::regions
};

struct MemoryLayout {
  std::string name;
  std::vector<Region> regions;

  // The page holding `address`, if any region covers it.
  [[nodiscard]] std::optional<Page> page_at(std::uint64_t address) const;
};

[[nodiscard]] std::expected<MemoryLayout, Error> parse_memory_layout(std::string_view text);

// A canonical multi-line description, one line for the name, each region and each segment.
[[nodiscard]] std::string to_text(const MemoryLayout& layout);

}  // namespace dfu
