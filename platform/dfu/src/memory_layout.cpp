/*
 * Parses a DfuSe memory layout string such as "@name/0x08000000/04*016Kg,01*064Kg" into a named
 * list of regions. Each region is a base address followed by segments of equal-sized pages with
 * attribute bits. The parsers consume a string_view cursor from the front: parse_memory_layout
 * takes the name, parse_region takes the address and the segment list, and parse_segment takes one
 * count, size and type. Their plain-text reasons are wrapped, together with the whole string, into
 * BadLayout errors. page_at maps an address to its page by laying each region's segments end to
 * end, and to_text renders a layout for display.
 */
#include "dfu/memory_layout.h"

#include <charconv>

#include "dfu/format.h"
#include "dfu/protocol.h"

namespace dfu {
namespace {

std::unexpected<Error> bad(std::string_view text, std::string_view why) {
  return std::unexpected(Error::make(
      ErrorKind::BadLayout,
      dfu::format("interface string \"{}\" is not a DfuSe memory layout: {}", text, why)));
}

void skip_blanks(std::string_view& rest) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
}

// from_chars accepts no sign, blanks or "0x" prefix. On no digits, or a value too large for T, it
// fails and `rest` is left unchanged.
template <class T>
bool take_number(std::string_view& rest, T& value, int base) {
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value, base);
  if (error != std::errc{} || end == rest.data()) return false;
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  return true;
}

}  // namespace

std::uint64_t Region::size() const {
  std::uint64_t total = 0;
  for (const auto& segment : segments) total += segment.size();
  return total;
}

// Segments follow each other from the region's address, and the page base is found by rounding
// down to the page size. For example, 4 pages of 16 KiB at 0x08000000 put 0x08005000 in page 1,
// which starts at 0x08004000. The first region that contains the address wins.
std::optional<Page> MemoryLayout::page_at(std::uint64_t address) const {
  for (std::size_t r = 0; r < regions.size(); ++r) {
    std::uint64_t base = regions[r].address;
    for (const auto& segment : regions[r].segments) {
      if (address >= base && address < base + segment.size()) {
        const std::uint64_t index = (address - base) / segment.page_size;
        return Page{static_cast<std::uint32_t>(base + index * segment.page_size), segment.page_size,
                    segment.attributes, r};
      }
      base += segment.size();
    }
  }
  return std::nullopt;
}

namespace {

// One segment, "04*016Kg": the page count, '*', the page size with its unit and the type
// letter. `rest` starts at the count and is left after the letter. The error is the reason.
std::expected<Segment, std::string> parse_segment(std::string_view& rest, std::size_t number,
                                                  std::size_t region) {
  skip_blanks(rest);
  Segment segment{};
  if (!take_number(rest, segment.count, 10) || rest.empty() || rest.front() != '*') {
    return std::unexpected(
        dfu::format("segment {} of region {} has no count followed by '*'", number, region));
  }
  rest.remove_prefix(1);
  std::uint32_t size = 0;
  if (!take_number(rest, size, 10)) {
    return std::unexpected(dfu::format("segment {} of region {} has no page size", number, region));
  }
  std::uint64_t unit = 1;
  skip_blanks(rest);
  // The unit letter is optional: 'K' multiplies by 1024, 'M' by 1048576, and 'B' or no letter by
  // 1. For example, "016K" is 16384 bytes.
  if (!rest.empty() && (rest.front() == 'K' || rest.front() == 'M' || rest.front() == 'B')) {
    unit = rest.front() == 'K' ? 1024 : rest.front() == 'M' ? 1024 * 1024 : 1;
    rest.remove_prefix(1);
  }
  if (rest.empty() || rest.front() < 'a' || rest.front() > 'g') {
    return std::unexpected(
        dfu::format("segment {} of region {} has no type letter a to g", number, region));
  }
  // 'a' through 'g' give 1 through 7, and the value is used directly as the attribute bits.
  segment.attributes = static_cast<std::uint8_t>(rest.front() - 'a' + 1);
  rest.remove_prefix(1);
  const std::uint64_t page = std::uint64_t{size} * unit;
  // A zero count or page size would make an empty segment, and page_at divides by the page size. A
  // page above 32 bits cannot be stored in page_size.
  if (segment.count == 0 || page == 0 || page > 0xffffffffu) {
    return std::unexpected(dfu::format("segment {} of region {} has {} page(s) of {} byte(s)",
                                       number, region, segment.count, page));
  }
  segment.page_size = static_cast<std::uint32_t>(page);
  return segment;
}

// One region, "/0x08000000/04*016Kg,01*064Kg": `rest` starts at its '/' and is left at the
// next region's '/' or the end. The error is the reason.
std::expected<Region, std::string> parse_region(std::string_view& rest, std::size_t number) {
  rest.remove_prefix(1);  // '/'
  // take_number does not accept the prefix, so it is removed here before the hexadecimal address
  // is read.
  if (!rest.starts_with("0x") && !rest.starts_with("0X")) {
    return std::unexpected(dfu::format("region {} has no 0x address", number));
  }
  rest.remove_prefix(2);
  Region region{};
  if (!take_number(rest, region.address, 16) || rest.empty() || rest.front() != '/') {
    return std::unexpected(dfu::format("region {} address is not followed by '/'", number));
  }
  rest.remove_prefix(1);
  for (;;) {
    auto segment = parse_segment(rest, region.segments.size() + 1, number);
    if (!segment) return std::unexpected(segment.error());
    region.segments.push_back(*segment);
    // The check runs after each segment, so the segment that carries a region past 4 GiB is the
    // one reported.
    if (region.end() > 0x100000000ull) {
      return std::unexpected(dfu::format("region {} from {} passes the end of the address space",
                                         number, hex32(region.address)));
    }
    skip_blanks(rest);
    // A region ends at the end of the text or at the next region's '/'; only ',' may continue it.
    if (rest.empty() || rest.front() == '/') return region;
    if (rest.front() != ',') {
      return std::unexpected(dfu::format("unexpected '{}' after segment {} of region {}",
                                         rest.front(), region.segments.size(), number));
    }
    rest.remove_prefix(1);
  }
}

}  // namespace

std::expected<MemoryLayout, Error> parse_memory_layout(std::string_view text) {
  std::string_view rest = text;
  if (rest.empty() || rest.front() != '@') return bad(text, "it does not start with '@'");
  rest.remove_prefix(1);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return bad(text, "no '/' after the name");
  MemoryLayout layout;
  std::string_view name = rest.substr(0, slash);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  layout.name = std::string(name);
  rest.remove_prefix(slash);
  while (!rest.empty()) {
    auto region = parse_region(rest, layout.regions.size() + 1);
    if (!region) return bad(text, region.error());
    layout.regions.push_back(std::move(*region));
  }
  // Regions are read until the text runs out, and a string with none is refused.
  if (layout.regions.empty()) return bad(text, "no region");
  return layout;
}

// Writes one line for each region, then one line for each segment with its running start address
// and its readable, erasable and writable flags.
std::string to_text(const MemoryLayout& layout) {
  std::string text = dfu::format("name \"{}\"\n", layout.name);
  for (const auto& region : layout.regions) {
    text += dfu::format("region {} size {}\n", hex32(region.address), region.size());
    std::uint64_t address = region.address;
    for (const auto& segment : region.segments) {
      text += dfu::format(
          "  {} x {} at {}{}{}{}\n", segment.count, segment.page_size,
          hex32(static_cast<std::uint32_t>(address)), segment.readable() ? " readable" : "",
          segment.erasable() ? " erasable" : "", segment.writable() ? " writable" : "");
      address += segment.size();
    }
  }
  return text;
}

}  // namespace dfu
