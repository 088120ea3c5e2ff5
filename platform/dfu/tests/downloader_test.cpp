#include "dfu/downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "dfu/drive.h"
#include "dfu/open_sequence.h"
#include "sim_transport.h"

namespace dfu {
namespace {

using devsim::DfuseConfig;
using devsim::DfuseDevice;
using devsim::DfuseFault;
using devsim::DfuseFaultKind;
using testing::SimTransport;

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
    device_ = std::make_unique<DfuseDevice>(std::move(config), testing::clock_of(clock_));
    transport_ = std::make_unique<SimTransport>(*device_, clock_);
  }

  std::expected<DfuTarget, Error> open() {
    OpenSequence sequence(0, 0);
    if (auto done = drive(sequence, *transport_); !done) return std::unexpected(done.error());
    return sequence.target();
  }

  std::expected<void, Error> download(const std::vector<std::uint8_t>& image,
                                      std::uint32_t start = kStart) {
    auto target = open();
    if (!target) return std::unexpected(target.error());
    auto plan =
        plan_download(target->layout, start, image.size(), target->functional.transfer_size);
    if (!plan) return std::unexpected(plan.error());
    Downloader downloader(target->interface, target->functional, std::move(*plan));
    const ImageReader reader = reader_of(image);
    return drive(downloader, *transport_, &reader);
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

  std::shared_ptr<testing::VirtualClock> clock_ = testing::make_clock();
  std::unique_ptr<DfuseDevice> device_;
  std::unique_ptr<SimTransport> transport_;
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
  Downloader downloader(0, target->functional, std::move(*plan));
  const auto image = random_image(4096);
  const ImageReader reader = reader_of(image);
  auto result = drive(downloader, *transport_, &reader);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().text.find("errPROG"), std::string::npos) << result.error().text;
}

TEST_F(DownloaderTest, ShortImageReadIsAnError) {
  make_device();
  auto target = open();
  ASSERT_TRUE(target);
  auto plan = plan_download(target->layout, kStart, 10000, 4096);
  ASSERT_TRUE(plan);
  Downloader downloader(0, target->functional, std::move(*plan));
  const auto image = random_image(6000);
  const ImageReader reader = reader_of(image);
  auto result = drive(downloader, *transport_, &reader);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Image);
  EXPECT_NE(result.error().text.find("the image ended after 6000 bytes"), std::string::npos)
      << result.error().text;
}

}  // namespace
}  // namespace dfu
