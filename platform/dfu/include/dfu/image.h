#pragma once

// The image a download writes, read whole before the device is touched, so that an unreadable
// or short file is refused while the flash still holds the old program.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "dfu/error.h"

namespace dfu {

// Reads up to `buffer.size()` bytes of the image; 0 means its end.
using ImageReader = std::function<std::expected<std::size_t, std::string>(std::span<std::uint8_t>)>;

// Exactly `size` bytes from `reader`, which may hand them out in pieces. A reader that fails or
// ends early is an `Image` error naming the offset.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> read_image(const ImageReader& reader,
                                                                         std::uint64_t size);

}  // namespace dfu
