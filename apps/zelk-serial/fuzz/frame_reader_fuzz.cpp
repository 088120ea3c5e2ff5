// Feeds arbitrary byte streams to the frame reader: it must return for every input, never read
// past what a frame declares, and refuse lengths it cannot hold before allocating them.
// The first input byte picks the sync timeout; the rest is the line.

#include <cstdlib>

#include "../tests/buffer_source.h"
#include "zelk_serial/frame_reader.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint64_t timeout_ms = data[0];
  zelk::fakes::BufferSource source(std::vector<std::uint8_t>(data + 1, data + size));
  const auto clock = [&] { return source.now(); };
  // Every call consumes a byte or ends the hunt on the virtual clock, so this loop is bounded.
  for (int call = 0; call <= static_cast<int>(size); ++call) {
    const std::size_t before = source.position();
    const auto frame = zelk::read_frame(source, timeout_ms, clock);
    if (frame) {
      check(frame->payload.size() == frame->length);
      check(frame->length <= zelk::max_frame_payload);
      check(frame->crc.has_value() == ((frame->flags & zelk::frame_flag_crc) != 0));
      check(source.position() - before >= 12 + frame->length);
    } else {
      check(frame.error().message.has_value() ==
            (frame.error().kind != zelk::SerialErrorKind::InvalidCRC));
    }
    if (source.exhausted() && !frame) break;
  }
  return 0;
}
