#include "dfu/downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "dfu/drive.h"
#include "dfu/image.h"
#include "dfu/open_sequence.h"
#include "sim_transport.h"

namespace dfu {
namespace {

using devsim::DfuseConfig;
using devsim::DfuseDevice;
using devsim::DfuseFault;
using devsim::DfuseFaultKind;
using fakes::SimTransport;

constexpr std::uint32_t kStart = 0x08040000;
constexpr std::uint32_t kFlashBase = 0x08000000;

DfuseConfig edited(void (*edit)(DfuseConfig&)) {
  DfuseConfig config;
  edit(config);
  return config;
}

std::vector<std::uint8_t> random_image(std::size_t size, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> image(size);
  for (auto& byte : image) byte = static_cast<std::uint8_t>(random());
  return image;
}

// Hands out the image in pieces of at most 1000 bytes, as a file read may.
ImageReader reader_of(const std::vector<std::uint8_t>& image) {
  auto offset = std::make_shared<std::size_t>(0);
  return
      [&image, offset](std::span<std::uint8_t> buffer) -> std::expected<std::size_t, std::string> {
        const std::size_t n = std::min({buffer.size(), image.size() - *offset, std::size_t{1000}});
        std::copy_n(image.begin() + std::ptrdiff_t(*offset), n, buffer.begin());
        *offset += n;
        return n;
      };
}

class DownloaderTest : public ::testing::Test {
 protected:
  void make_device(DfuseConfig config = {}) {
    device_ = std::make_unique<DfuseDevice>(std::move(config), fakes::clock_of(clock_));
    transport_ = std::make_unique<SimTransport>(*device_, clock_);
  }

  std::expected<DfuTarget, Error> open() {
    OpenSequence sequence(0, 0);
    if (auto done = drive(sequence, *transport_); !done) return std::unexpected(done.error());
    return sequence.target();
  }

  std::expected<void, Error> download(const std::vector<std::uint8_t>& image,
                                      std::uint32_t start = kStart,
                                      std::optional<ImageReader> reader = {}) {
    auto target = open();
    if (!target) return std::unexpected(target.error());
    auto plan =
        plan_download(target->layout, start, image.size(), target->functional.transfer_size);
    if (!plan) return std::unexpected(plan.error());
    // As the libusb device does it: the whole image first, then the download within its bound.
    auto bytes = read_image(reader ? *reader : reader_of(image), image.size());
    if (!bytes) return std::unexpected(bytes.error());
    bound_ = time_bound(target->layout, *plan);
    Downloader downloader(target->interface, target->functional, std::move(*plan),
                          std::move(*bytes));
    return drive(downloader, *transport_, bound_);
  }

  [[nodiscard]] std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now.time_since_epoch());
  }

  void expect_flash_holds(const std::vector<std::uint8_t>& image, std::uint32_t start) {
    const auto flash = device_->flash();
    const std::size_t at = start - kFlashBase;
    ASSERT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + std::ptrdiff_t(at)));
    for (std::size_t i = 0; i < flash.size(); ++i) {
      if (i >= at && i < at + image.size()) continue;
      const bool erased_page = std::ranges::count(device_->erased_pages(),
                                                  kFlashBase + (i / (128 * 1024)) * 128 * 1024) > 0;
      const std::uint8_t expected = erased_page
                                        ? std::uint8_t{0xff}
                                        : DfuseDevice::initial_byte(static_cast<std::uint32_t>(i));
      ASSERT_EQ(flash[i], expected) << "at offset " << i;
    }
  }

  std::shared_ptr<fakes::VirtualClock> clock_ = fakes::make_clock();
  std::unique_ptr<DfuseDevice> device_;
  std::unique_ptr<SimTransport> transport_;
  TimeBound bound_{};
};

TEST_F(DownloaderTest, WritesTheImageAndWaitsExactlyAsAsked) {
  make_device();
  const auto image = random_image(300000);
  auto result = download(image);
  ASSERT_TRUE(result) << result.error().text;

  expect_flash_holds(image, kStart);
  EXPECT_EQ(device_->erased_pages(),
            (std::vector<std::uint32_t>{0x08040000, 0x08060000, 0x08080000}));
  EXPECT_TRUE(device_->manifested());
  EXPECT_TRUE(device_->reset_seen());
  const auto counters = device_->counters();
  EXPECT_EQ(counters.early_polls, 0);
  EXPECT_EQ(transport_->waited, counters.asked_wait);
  EXPECT_EQ(counters.address_commands, 1);
  const int blocks = (300000 + 4095) / 4096;
  EXPECT_EQ(counters.data_blocks, blocks);
  // Three requests per DNLOAD (the request and two polls), five for opening, one status at the
  // start and two for the leave request.
  EXPECT_EQ(counters.control_transfers, 3 * (blocks + 3 + 1) + 5 + 1 + 2);
}

TEST_F(DownloaderTest, EmptyImageOnlyLeaves) {
  make_device();
  auto result = download({});
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_TRUE(device_->erased_pages().empty());
  EXPECT_EQ(device_->counters().data_blocks, 0);
  EXPECT_TRUE(device_->manifested());
  EXPECT_TRUE(device_->reset_seen());
  expect_flash_holds({}, kStart);
}

TEST_F(DownloaderTest, ShortLastBlockAtTheEndOfFlash) {
  make_device();
  const auto image = random_image(128 * 1024 + 17, 3);
  const std::uint32_t start =
      kFlashBase + 2 * 1024 * 1024 - static_cast<std::uint32_t>(image.size());
  auto result = download(image, start);
  ASSERT_TRUE(result) << result.error().text;
  expect_flash_holds(image, start);
  EXPECT_EQ(device_->erased_pages(), (std::vector<std::uint32_t>{0x081c0000, 0x081e0000}));
}

TEST_F(DownloaderTest, RefusedImageTouchesNothing) {
  make_device();
  auto result = download(random_image(2 * 1024 * 1024), kStart);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Refused);
  EXPECT_NE(result.error().text.find("0x08200000 is outside it"), std::string::npos);
  EXPECT_EQ(device_->counters().status_polls, 0);
  EXPECT_TRUE(device_->erased_pages().empty());
}

TEST_F(DownloaderTest, DeviceThatLeftBeforeTheResetCountsAsDone) {
  make_device(edited([](DfuseConfig& c) { c.leaves_after_manifestation = true; }));
  const auto image = random_image(5000);
  auto result = download(image);
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(transport_->resets, 1);
  EXPECT_FALSE(device_->reset_seen());
  expect_flash_holds(image, kStart);
}

TEST_F(DownloaderTest, FailedResetFailsTheDownload) {
  make_device();
  transport_->fail_reset = true;
  auto result = download(random_image(5000));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Reset);
  EXPECT_EQ(result.error().text, "USB reset after manifestation failed: reset refused");
}

TEST_F(DownloaderTest, FunctionalDescriptorAskedForWhenNotInTheConfiguration) {
  make_device(edited([](DfuseConfig& c) { c.functional_in_configuration = false; }));
  const auto image = random_image(5000);
  auto result = download(image);
  ASSERT_TRUE(result) << result.error().text;
  expect_flash_holds(image, kStart);
}

struct OpenFailure {
  const char* name;
  DfuseConfig config;
  ErrorKind kind;
  const char* text;
};

void PrintTo(const OpenFailure& c, std::ostream* os) {
  *os << c.name;
}

class OpenFailures : public DownloaderTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailures, NameTheMissingPiece) {
  make_device(GetParam().config);
  auto target = open();
  ASSERT_FALSE(target);
  EXPECT_EQ(target.error().kind, GetParam().kind);
  EXPECT_NE(target.error().text.find(GetParam().text), std::string::npos) << target.error().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailures,
    ::testing::Values(
        OpenFailure{"NoFunctionalDescriptor", edited([](DfuseConfig& c) {
                      c.functional_in_configuration = false;
                      c.functional_on_request = false;
                    }),
                    ErrorKind::BadDescriptor,
                    "interface 0 has no DFU functional descriptor, and GET_DESCRIPTOR for type "
                    "0x21 failed: stall"},
        OpenFailure{"NotDfuse",
                    edited([](DfuseConfig& c) { c.interface_string = "DFU interface"; }),
                    ErrorKind::BadLayout,
                    "interface string \"DFU interface\" is not a DfuSe memory layout"},
        OpenFailure{"NoDownload", edited([](DfuseConfig& c) { c.attributes = 0x02; }),
                    ErrorKind::BadDescriptor, "attributes 0x02 do not allow a download"}),
    [](const auto& p) { return std::string(p.param.name); });

struct FaultCase {
  const char* name;
  DfuseFault fault;
  ErrorKind kind;
  const char* text;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class Faults : public DownloaderTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, EndTheDownloadWithTheirValues) {
  make_device();
  device_->inject(GetParam().fault);
  auto result = download(random_image(64 * 1024));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, GetParam().kind);
  EXPECT_NE(result.error().text.find(GetParam().text), std::string::npos) << result.error().text;
  EXPECT_FALSE(device_->manifested());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Faults,
    ::testing::Values(
        FaultCase{"Stall",
                  {DfuseFaultKind::Stall, 4},
                  ErrorKind::Transfer,
                  "DNLOAD of block 4 (4096 bytes at 0x08042000) failed: stall"},
        FaultCase{"Error",
                  {DfuseFaultKind::Error, 3, 0x03},
                  ErrorKind::DeviceStatus,
                  "the device reported errWRITE (status 3) in dfuERROR after block 3 (4096 bytes "
                  "at 0x08041000)"},
        FaultCase{"Leave",
                  {DfuseFaultKind::Leave, 6},
                  ErrorKind::Transfer,
                  "DNLOAD of block 6 (4096 bytes at 0x08044000) failed: no device"},
        FaultCase{"NoAnswer",
                  {DfuseFaultKind::NoAnswer, 2},
                  ErrorKind::Transfer,
                  "DNLOAD of block 2 (4096 bytes at 0x08040000) failed: timed out"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DownloaderTest, ErrorStateIsClearedSoTheNextDownloadWorks) {
  make_device();
  device_->inject({DfuseFaultKind::Error, 2, 0x06});
  auto failed = download(random_image(8192));
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().text.find("errPROG (status 6)"), std::string::npos);
  EXPECT_EQ(device_->state(), 2);  // CLRSTATUS brought it back to dfuIDLE

  // A stall leaves the device in dfuERROR; the next download clears it first.
  device_->inject({DfuseFaultKind::Stall, 2});
  ASSERT_FALSE(download(random_image(8192)));
  EXPECT_EQ(device_->state(), 10);
  const auto image = random_image(8192, 11);
  auto result = download(image);
  ASSERT_TRUE(result) << result.error().text;
  expect_flash_holds(image, kStart);
}

TEST_F(DownloaderTest, FlashTakesDataOnlyWhereErased) {
  make_device();
  auto target = open();
  ASSERT_TRUE(target);
  auto plan = plan_download(target->layout, kStart, 4096, 4096);
  ASSERT_TRUE(plan);
  plan->erase_pages.clear();
  Downloader downloader(0, target->functional, std::move(*plan), random_image(4096));
  auto result = drive(downloader, *transport_);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().text.find("errPROG"), std::string::npos) << result.error().text;
}

TEST_F(DownloaderTest, ImageOfAnotherSizeThanThePlanIsAnError) {
  make_device();
  auto target = open();
  ASSERT_TRUE(target);
  auto plan = plan_download(target->layout, kStart, 10000, 4096);
  ASSERT_TRUE(plan);
  Downloader downloader(0, target->functional, std::move(*plan), random_image(6000));
  auto result = drive(downloader, *transport_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Image);
  EXPECT_EQ(result.error().text, "the image holds 6000 bytes, the plan 10000");
  EXPECT_EQ(device_->counters().status_polls, 0);
}

struct BusyCase {
  const char* name;
  int busy_answers;  // dfuDNBUSY answers in a row to the erase
  bool succeeds;
};

void PrintTo(const BusyCase& c, std::ostream* os) {
  *os << c.name;
}

class BusyAnswers : public DownloaderTest, public ::testing::WithParamInterface<BusyCase> {};

// The erase takes as many milliseconds as busy answers wanted, and the device asks for 1 ms each
// time, so the count is exact on the virtual clock.
TEST_P(BusyAnswers, InARowUpToTheLimit) {
  DfuseConfig config;
  config.reported_poll_limit = std::chrono::milliseconds{1};
  config.erase_time = std::chrono::milliseconds{GetParam().busy_answers};
  make_device(config);
  const auto image = random_image(5000);
  auto result = download(image);
  if (GetParam().succeeds) {
    ASSERT_TRUE(result) << result.error().text;
    expect_flash_holds(image, kStart);
    return;
  }
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text,
            "the device stayed in dfuDNBUSY for 1000 status polls after erase of page "
            "0x08040000");
  EXPECT_EQ(device_->counters().data_blocks, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, BusyAnswers,
                         ::testing::Values(BusyCase{"JustBelowTheLimit", kMaxBusyPolls - 1, true},
                                           BusyCase{"AtTheLimit", kMaxBusyPolls, false}),
                         [](const auto& p) { return std::string(p.param.name); });

struct HungCase {
  const char* name;
  std::chrono::milliseconds erase_time;
  std::optional<std::chrono::milliseconds> reported_poll_limit;
  const char* text;
  std::chrono::milliseconds within;
};

void PrintTo(const HungCase& c, std::ostream* os) {
  *os << c.name;
}

class HungDevices : public DownloaderTest, public ::testing::WithParamInterface<HungCase> {};

TEST_P(HungDevices, FailWithinTheirBounds) {
  DfuseConfig config;
  config.erase_time = GetParam().erase_time;
  config.reported_poll_limit = GetParam().reported_poll_limit;
  make_device(config);
  auto result = download(random_image(5000));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::TimedOut);
  EXPECT_EQ(result.error().text, GetParam().text);
  EXPECT_LE(elapsed(), GetParam().within);
  EXPECT_LE(elapsed(), bound_.limit);
  EXPECT_EQ(device_->counters().data_blocks, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HungDevices,
    ::testing::Values(
        HungCase{"AsksForAnHour", std::chrono::hours{1}, std::nullopt,
                 "the device asked for a 3600000 ms wait after erase of page 0x08040000, more "
                 "than the 10000 ms any step of a DfuSe boot loader takes",
                 std::chrono::milliseconds{0}},
        HungCase{"BusyForever", std::chrono::hours{24}, std::chrono::seconds{1},
                 "the download of 5000 bytes (1 page erase, 2 blocks) did not finish within 39 s",
                 std::chrono::seconds{39}}),
    [](const auto& p) { return std::string(p.param.name); });

// A layout of 1-byte pages asks for one erase per byte. However patiently the device answers
// each, the whole download is given up at the ceiling, not after the hours its page count claims.
TEST_F(DownloaderTest, TinyPagesCannotRaiseTheBoundPastItsCeiling) {
  DfuseConfig config;
  config.page_size = 1;
  config.page_count = 8192;
  config.erase_time = std::chrono::seconds{1};
  make_device(config);
  auto result = download(random_image(5000), kFlashBase);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::TimedOut);
  EXPECT_EQ(result.error().text,
            "the download of 5000 bytes (5000 page erases, 2 blocks) did not finish within 1200 s");
  EXPECT_EQ(bound_.limit, std::chrono::minutes{20});
  EXPECT_LE(elapsed(), std::chrono::minutes{20});
  EXPECT_EQ(device_->counters().data_blocks, 0);
}

class TransferSizes : public DownloaderTest, public ::testing::WithParamInterface<int> {};

// Whatever wTransferSize the device names, the host sends blocks that it can carry (the
// transport refuses more than 4096 bytes, as libusb does) and the image lands whole at its
// address: across a sector boundary, and at size 1 past the 65534 blocks one pointer numbers.
TEST_P(TransferSizes, ImageIsWrittenWholeAtItsAddress) {
  DfuseConfig config;
  config.transfer_size = static_cast<std::uint16_t>(GetParam());
  make_device(config);
  const auto image = random_image(140001, static_cast<unsigned>(GetParam()));
  auto result = download(image);
  ASSERT_TRUE(result) << result.error().text;
  expect_flash_holds(image, kStart);
  EXPECT_EQ(device_->erased_pages(), (std::vector<std::uint32_t>{0x08040000, 0x08060000}));
  EXPECT_TRUE(device_->manifested());
}

INSTANTIATE_TEST_SUITE_P(Sizes, TransferSizes, ::testing::Values(1, 2048, 4096, 4097, 65535),
                         [](const auto& p) { return "Size" + std::to_string(p.param); });

class OutOfIdle : public DownloaderTest, public ::testing::WithParamInterface<int> {};

TEST_P(OutOfIdle, DeviceIsAbortedToIdleFirst) {
  DfuseConfig config;
  config.initial_state = static_cast<std::uint8_t>(GetParam());
  make_device(config);
  const auto image = random_image(5000);
  auto result = download(image);
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(device_->counters().aborts, 1);
  expect_flash_holds(image, kStart);
}

INSTANTIATE_TEST_SUITE_P(States, OutOfIdle,
                         ::testing::Values(int(State::DnloadIdle), int(State::UploadIdle)),
                         [](const auto& p) {
                           return p.param == int(State::DnloadIdle) ? "DnloadIdle" : "UploadIdle";
                         });

struct UnreadableCase {
  const char* name;
  bool fails;  // else the reader ends early, as a file that shrank
  const char* text;
};

void PrintTo(const UnreadableCase& c, std::ostream* os) {
  *os << c.name;
}

class UnreadableImages : public DownloaderTest,
                         public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableImages, AreRefusedBeforeAnyErase) {
  make_device();
  const auto image = random_image(300000);
  auto offset = std::make_shared<std::size_t>(0);
  const bool fails = GetParam().fails;
  const ImageReader reader =
      [&image, offset,
       fails](std::span<std::uint8_t> buffer) -> std::expected<std::size_t, std::string> {
    if (*offset >= 150000) {
      if (fails) return std::unexpected(std::string("Input/output error (os error 5)"));
      return 0;
    }
    const std::size_t n = std::min({buffer.size(), 150000 - *offset, std::size_t{1000}});
    std::copy_n(image.begin() + std::ptrdiff_t(*offset), n, buffer.begin());
    *offset += n;
    return n;
  };
  auto result = download(image, kStart, reader);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Image);
  EXPECT_EQ(result.error().text, GetParam().text);
  EXPECT_TRUE(device_->erased_pages().empty());
  EXPECT_EQ(device_->counters().data_blocks, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableImages,
    ::testing::Values(
        UnreadableCase{"ReadError", true,
                       "reading the image at offset 150000 failed: Input/output error (os error "
                       "5)"},
        UnreadableCase{"Shrunk", false,
                       "the image ended after 150000 bytes, 150000 more were expected"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace dfu
