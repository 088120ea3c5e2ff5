/*
 * Reads exactly `size` bytes into a buffer by calling the reader repeatedly for partial reads, and
 * fails with an Image error when the reader reports an error or returns 0 before the buffer is
 * full.
 */
#include "dfu/image.h"

#include "dfu/format.h"

namespace dfu {

std::expected<std::vector<std::uint8_t>, Error> read_image(const ImageReader& reader,
                                                           std::uint64_t size) {
  std::vector<std::uint8_t> image(size);
  std::size_t filled = 0;
  while (filled < image.size()) {
    auto got = reader(std::span(image).subspan(filled));
    if (!got) {
      return std::unexpected(Error::make(
          ErrorKind::Image,
          dfu::format("reading the image at offset {} failed: {}", filled, got.error())));
    }
    if (*got == 0) {
      return std::unexpected(Error::make(
          ErrorKind::Image, dfu::format("the image ended after {} bytes, {} more were expected",
                                        filled, image.size() - filled)));
    }
    filled += *got;
  }
  return image;
}

}  // namespace dfu
