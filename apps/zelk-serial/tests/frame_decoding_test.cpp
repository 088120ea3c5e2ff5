// The frame reader over a byte buffer: the wire decoding and the sync hunt without a port.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

#include "buffer_source.h"
#include "zelk_serial/crc16.h"
#include "zelk_serial/frame_reader.h"

namespace zelk {
namespace {

using fakes::BufferSource;

std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  std::istringstream in{std::string(text)};
  std::string pair;
  while (in >> pair) bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
  return bytes;
}

// Takes each character's own byte value with no terminator, so ascii("ab") gives {0x61, 0x62}.
std::vector<std::uint8_t> ascii(std::string_view text) {
  return {text.begin(), text.end()};
}

// 0x4B37 is the standard CRC-16/MODBUS check value for "123456789". Empty input leaves the initial
// register 0xFFFF. The third sum covers the progress frame's tag, flags, arg and length, and
// matches its trailing bytes 7d b3 read little-endian.
TEST(Crc16Modbus, CheckValues) {
  EXPECT_EQ(crc16_modbus(ascii("123456789")), 0x4B37);
  EXPECT_EQ(crc16_modbus({}), 0xFFFF);
  EXPECT_EQ(crc16_modbus(hex("09 00 01 11 00 00 00 00")), 0xB37D);
}

// One row of the decoding table: the input as hex text for hex(), the timeout handed to
// read_frame, and the whole expected result, either a Frame or the SerialError.
struct DecodeCase {
  std::string name;
  std::string input;
  std::uint64_t timeout_ms;
  std::expected<Frame, SerialError> result;
  std::size_t consumed;  // bytes taken from the input by the call
};

// Lets GoogleTest print a case by its name rather than by its fields.
void PrintTo(const DecodeCase& c, std::ostream* out) {
  *out << c.name;
}

SerialError read_error(const char* text) {
  return SerialError::make(SerialErrorKind::ReadError, text);
}

// Builds the expected Frame with its length field taken from the payload size, so a case cannot
// state a length that disagrees with its payload.
Frame frame(std::uint16_t tag, std::uint8_t flags, std::uint8_t arg,
            std::vector<std::uint8_t> payload, std::optional<std::uint16_t> crc) {
  const auto length = static_cast<std::uint32_t>(payload.size());
  return Frame{tag, flags, arg, length, std::move(payload), crc};
}

class FrameDecoding : public ::testing::TestWithParam<DecodeCase> {};

// Runs read_frame on the source's own virtual clock, so timeouts follow the time the source
// charges for reads rather than wall time. It then checks both the result and how far the source
// was read.
TEST_P(FrameDecoding, Reads) {
  const DecodeCase& c = GetParam();
  BufferSource source(hex(c.input));
  const auto result = read_frame(source, c.timeout_ms, [&] { return source.now(); });
  EXPECT_EQ(result, c.result);
  // The consumed count shows where a following read starts: with the CRC flag clear the reader
  // stops after the 12 header bytes and leaves 7d b3 unread.
  EXPECT_EQ(source.position(), c.consumed);
}

// Decodes as sync ff 0f, padding 00 00, tag 09 00 = 9 little-endian, flags 01, arg 11 = 17 and
// length 00 00 00 00. Then comes the CRC 7d b3 = 0xB37D, present because bit 0 of the flags is
// set; 14 bytes in all.
const std::string progress = "ff 0f 00 00 09 00 01 11 00 00 00 00 7d b3";

// For the length cases, 00 00 10 00 is 1048576, at the limit, so the reader goes on to the
// payload. 01 00 10 00 is 1048577 and is refused after 12 bytes, before any payload byte is read.
// For noise, 00 12 0f ff 00 adds 5 bytes to the 14, giving 19.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameDecoding,
    ::testing::Values(
        DecodeCase{"SyncAtStartEmptyPayloadWithCrc", progress, 250, frame(9, 1, 17, {}, 0xB37D),
                   14},
        DecodeCase{"PayloadWithCrc", "ff 0f 00 00 02 01 01 05 03 00 00 00 01 02 03 b2 97", 250,
                   frame(0x0102, 1, 5, {1, 2, 3}, 0x97B2), 17},
        DecodeCase{"NoCrcLeavesTheNextBytes", "ff 0f 00 00 09 00 00 21 00 00 00 00 7d b3", 250,
                   frame(9, 0, 33, {}, std::nullopt), 12},
        DecodeCase{"OtherFlagBitsIgnoredWithCrc", "ff 0f aa 55 09 00 ff 30 02 00 00 00 61 62 76 b4",
                   250, frame(9, 0xFF, 48, ascii("ab"), 0xB476), 16},
        DecodeCase{"OtherFlagBitsIgnoredWithoutCrc",
                   "ff 0f 00 00 07 00 fe 01 03 00 00 00 78 79 7a 99", 250,
                   frame(7, 0xFE, 1, ascii("xyz"), std::nullopt), 15},
        DecodeCase{"NoiseBeforeSyncSkipped", "00 12 0f ff 00 " + progress, 250,
                   frame(9, 1, 17, {}, 0xB37D), 19},
        DecodeCase{"ZeroFfSyncFound", "00 " + progress, 250, frame(9, 1, 17, {}, 0xB37D), 15},
        // The second 0xFF ends the pass and 0x0F then starts a pass of its own: this frame is lost.
        DecodeCase{
            "FfFfSyncMissed", "ff " + progress, 1000,
            std::unexpected(SerialError::make(SerialErrorKind::Timeout, "serial_expect_sync")), 15},
        DecodeCase{"CrcMismatch", "ff 0f 00 00 09 00 01 11 00 00 00 00 7d b4", 250,
                   std::unexpected(SerialError{SerialErrorKind::InvalidCRC, std::nullopt}), 14},
        DecodeCase{
            "SilenceTimesOut", "", 250,
            std::unexpected(SerialError::make(SerialErrorKind::Timeout, "serial_expect_sync")), 0},
        DecodeCase{"StopAfterSync", "ff 0f", 250,
                   std::unexpected(read_error("Error while skipping padding")), 2},
        DecodeCase{"CutInPadding", "ff 0f 00", 250,
                   std::unexpected(read_error("Error while skipping padding")), 3},
        DecodeCase{"CutInTag", "ff 0f 00 00 09", 250,
                   std::unexpected(read_error("Error while reading tag")), 5},
        DecodeCase{"CutInFlagsAndArg", "ff 0f 00 00 09 00 01", 250,
                   std::unexpected(read_error("Error while reading flags and arg")), 7},
        DecodeCase{"CutInLength", "ff 0f 00 00 09 00 01 11 03 00", 250,
                   std::unexpected(read_error("Error while reading length")), 10},
        DecodeCase{"CutInPayload", "ff 0f 00 00 09 00 01 11 03 00 00 00 01 02", 250,
                   std::unexpected(read_error("Error while reading payload")), 14},
        DecodeCase{"CutInCrc", "ff 0f 00 00 09 00 01 11 00 00 00 00 7d", 250,
                   std::unexpected(read_error("Error while reading crc")), 13},
        DecodeCase{"LengthAtTheLimitIsRead", "ff 0f 00 00 09 00 00 00 00 00 10 00", 250,
                   std::unexpected(read_error("Error while reading payload")), 12},
        DecodeCase{
            "LengthOverTheLimitRefused", "ff 0f 00 00 09 00 00 00 01 00 10 00 00", 250,
            std::unexpected(read_error("Frame length 1048577 exceeds the limit of 1048576 bytes")),
            12},
        DecodeCase{"LargestDeclaredLengthRefused", "ff 0f 00 00 09 00 00 00 ff ff ff ff", 250,
                   std::unexpected(
                       read_error("Frame length 4294967295 exceeds the limit of 1048576 bytes")),
                   12}),
    [](const auto& test) { return test.param.name; });

TEST(FrameDecoding, ZeroTimeoutFailsWithoutARead) {
  BufferSource source(hex(progress));
  // The clock starts at the epoch and gains 1 ns on every call. With a timeout of 0, every reading
  // after the start is already past the deadline, so the hunt ends before its first read.
  std::chrono::steady_clock::time_point t{};
  // The clock moves on between the start and the first test of the deadline.
  const auto result = read_frame(source, 0, [&] { return t += std::chrono::nanoseconds(1); });
  EXPECT_EQ(result,
            std::unexpected(SerialError::make(SerialErrorKind::Timeout, "serial_expect_sync")));
  EXPECT_EQ(source.reads(), 0U);
}

TEST(FrameDecoding, DeadlineTestedOnlyAtTheStartOfAPass) {
  // Each timed-out read costs 3000 ms on the virtual clock; the deadline of 250 ms is passed in
  // the first pass but only noticed at the second.
  BufferSource source({}, std::chrono::milliseconds(3000));
  const auto result = read_frame(source, 250, [&] { return source.now(); });
  EXPECT_EQ(result,
            std::unexpected(SerialError::make(SerialErrorKind::Timeout, "serial_expect_sync")));
  EXPECT_EQ(source.reads(), 1U);
}

TEST(FrameDecoding, HugeTimeoutDoesNotOverflowTheDeadline) {
  BufferSource source(hex(progress));
  // UINT64_MAX milliseconds cannot be added to the current time within the clock's range, yet the
  // read, here on the default clock, must still find the frame.
  EXPECT_TRUE(read_frame(source, UINT64_MAX).has_value());
}

TEST(FrameDecoding, ConsecutiveFramesWithNoiseBetween) {
  // Between the frames, ff followed by 00 and then a lone 0f form no ff 0f pair, so the second
  // call skips those four bytes before the second frame's sync.
  BufferSource source(hex(progress + " 00 ff 00 0f " + progress));
  const auto clock = [&] { return source.now(); };
  EXPECT_TRUE(read_frame(source, 250, clock).has_value());
  EXPECT_TRUE(read_frame(source, 250, clock).has_value());
  // The first call stops right after its 14 bytes and the second reads through to the end, so
  // together the two calls take every byte.
  EXPECT_TRUE(source.exhausted());
}

// A line whose reads fail outright (not by timing out).
class BrokenSource final : public ByteSource {
 public:
  // Every read fails as Failed, never TimedOut, and is counted so tests can see how many passes
  // the hunt made.
  std::expected<void, ReadFailure> read_exact(std::span<std::uint8_t>) override {
    ++reads;
    return std::unexpected(ReadFailure::Failed);
  }
  int reads = 0;
};

// A Failed read becomes a ReadError tagged with the function's name, while a read that times out
// becomes a Timeout, as the test further down shows.
TEST(SerialExpectByte, OtherReadFailureIsReadError) {
  BrokenSource source;
  EXPECT_EQ(serial_expect_byte(source, 0x42),
            std::unexpected(SerialError::make(SerialErrorKind::ReadError, "serial_expect_byte")));
}

TEST(FrameDecoding, FailedReadsDuringTheHuntEndAtTheDeadline) {
  BrokenSource source;
  std::chrono::steady_clock::time_point t{};
  // The clock gains 1 ms per call against a deadline of 10 ms. Failed reads do not end the hunt
  // with a ReadError; it keeps making passes until the deadline and reports Timeout, as on a
  // silent line.
  const auto result = read_frame(source, 10, [&] { return t += std::chrono::milliseconds(1); });
  EXPECT_EQ(result,
            std::unexpected(SerialError::make(SerialErrorKind::Timeout, "serial_expect_sync")));
  EXPECT_EQ(source.reads, 10);  // one failed read per pass until the deadline
}

TEST(SerialExpectByte, ComparesAndReportsTimeout) {
  BufferSource source({0x42});
  // The arriving byte answers true when it matches and false when it does not. Once the buffer is
  // used up, the same call times out.
  EXPECT_EQ(serial_expect_byte(source, 0x42), true);
  EXPECT_EQ(serial_expect_byte(source, 0x42),
            std::unexpected(SerialError::make(SerialErrorKind::Timeout, "serial_expect_byte")));
  BufferSource other({0x41});
  EXPECT_EQ(serial_expect_byte(other, 0x42), false);
}

}  // namespace
}  // namespace zelk
