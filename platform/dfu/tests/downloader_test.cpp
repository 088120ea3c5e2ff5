/*
 * Runs OpenSequence and Downloader end to end against a simulated DfuSe boot loader, through a
 * transport on a virtual clock, so waits cost no real time and elapsed time can be checked
 * exactly. The fixture builds the device from a DfuseConfig, opens interface 0 alternate 0, and
 * plans and reads the image in the same order UsbDfuDevice::download does. It keeps the time bound
 * so tests can compare elapsed time with it. Parameterised suites cover how a device leaves after
 * writing, refusals at open, injected faults, busy and hung devices, transfer sizes, start states
 * and unreadable images. Passing downloads are checked byte for byte across the whole flash.
 */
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

// 256 KiB past the flash base, which is the start of the third 128 KiB page and the first page in
// the tests' erase lists.
constexpr std::uint32_t kStart = 0x08040000;
// Flash address of index 0 in the simulated flash array that expect_flash_holds reads.
constexpr std::uint32_t kFlashBase = 0x08000000;

// Takes a captureless lambda as a plain function pointer so that a config can be built inline
// inside a test table.
DfuseConfig edited(void (*edit)(DfuseConfig&)) {
  DfuseConfig config;
  edit(config);
  return config;
}

// The fixed seed makes each image repeatable, and a different seed gives a distinct image so a
// test that writes twice can tell the second write from the first.
std::vector<std::uint8_t> random_image(std::size_t size, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> image(size);
  for (auto& byte : image) byte = static_cast<std::uint8_t>(random());
  return image;
}

// Hands out the image in pieces of at most 1000 bytes, as a file read may.
ImageReader reader_of(const std::vector<std::uint8_t>& image) {
  // The position lives in a shared_ptr so every copy of the reader advances the same offset. The
  // image is captured by reference and must outlive the reader.
  auto offset = std::make_shared<std::size_t>(0);
  return
      [&image, offset](std::span<std::uint8_t> buffer) -> std::expected<std::size_t, std::string> {
        // Once the image is used up, n is 0 and the reader keeps returning 0.
        const std::size_t n = std::min({buffer.size(), image.size() - *offset, std::size_t{1000}});
        std::copy_n(image.begin() + std::ptrdiff_t(*offset), n, buffer.begin());
        *offset += n;
        return n;
      };
}

class DownloaderTest : public ::testing::Test {
 protected:
  // The transport wraps the device and the shared clock, so it is rebuilt together with each new
  // device while the clock carries on.
  void make_device(DfuseConfig config = {}) {
    device_ = std::make_unique<DfuseDevice>(std::move(config), fakes::clock_of(clock_));
    transport_ = std::make_unique<SimTransport>(*device_, clock_);
  }

  // Runs only the opening exchange on the current transport and returns the target it gathered.
  std::expected<DfuTarget, Error> open() {
    OpenSequence sequence(0, 0);
    if (auto done = drive(sequence, *transport_); !done) return std::unexpected(done.error());
    return sequence.target();
  }

  // Opens a fresh target on every call, so a second download in one test starts from a new opening
  // exchange. When no reader is given, one over the image itself is used, and the bound is stored
  // in bound_ for the tests.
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

  // Virtual time elapsed since the shared clock's epoch.
  [[nodiscard]] std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now.time_since_epoch());
  }

  // Checks the image at start and then every other byte: bytes in pages the device erased must
  // read 0xff, and all others must keep their initial content. The page of an offset uses a fixed
  // 128 KiB size, so offset 0x45000 falls in the page at 0x08040000.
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
  // 300000 bytes from 0x08040000 end at 0x080893e0, inside the page at 0x08080000, so three pages
  // are erased.
  EXPECT_EQ(device_->erased_pages(),
            (std::vector<std::uint32_t>{0x08040000, 0x08060000, 0x08080000}));
  EXPECT_TRUE(device_->manifested());
  EXPECT_TRUE(device_->reset_seen());
  const auto counters = device_->counters();
  EXPECT_EQ(counters.early_polls, 0);
  // The transport waited exactly the total the device asked for, so the host neither shortened nor
  // padded any poll timeout, and no poll came early.
  EXPECT_EQ(transport_->waited, counters.asked_wait);
  EXPECT_EQ(counters.address_commands, 1);
  // 73 full blocks of 4096 bytes plus one of 992 bytes make 74 blocks.
  const int blocks = (300000 + 4095) / 4096;
  EXPECT_EQ(counters.data_blocks, blocks);
  // Three requests per DNLOAD (the request and two polls), five for opening, one status at the
  // start and two for the leave request.
  EXPECT_EQ(counters.control_transfers, 3 * (blocks + 3 + 1) + 5 + 1 + 2);
}

// Even with nothing to write, the download still manifests and resets the device.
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
  // The image ends exactly 2 MiB past the flash base, and 128 KiB + 17 bytes spans the last two
  // pages.
  const std::uint32_t start =
      kFlashBase + 2 * 1024 * 1024 - static_cast<std::uint32_t>(image.size());
  auto result = download(image, start);
  ASSERT_TRUE(result) << result.error().text;
  expect_flash_holds(image, start);
  EXPECT_EQ(device_->erased_pages(), (std::vector<std::uint32_t>{0x081c0000, 0x081e0000}));
}

// 2 MiB from 0x08040000 would run 256 KiB past the flash end. Planning refuses it before any
// status request reaches the device.
TEST_F(DownloaderTest, RefusedImageTouchesNothing) {
  make_device();
  auto result = download(random_image(2 * 1024 * 1024), kStart);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Refused);
  EXPECT_NE(result.error().text.find("0x08200000 is outside it"), std::string::npos);
  EXPECT_EQ(device_->counters().status_polls, 0);
  EXPECT_TRUE(device_->erased_pages().empty());
}

// The device starts its image after manifesting, so the single reset is sent but never reaches it,
// and the download still succeeds.
TEST_F(DownloaderTest, DeviceThatLeftBeforeTheResetCountsAsDone) {
  make_device(
      edited([](DfuseConfig& c) { c.starts_image = devsim::DfuseStart::AfterManifestation; }));
  const auto image = random_image(5000);
  auto result = download(image);
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(transport_->resets, 1);
  EXPECT_FALSE(device_->reset_seen());
  expect_flash_holds(image, kStart);
}

// How a boot loader behaves as it leaves: when it starts the image, how it answers the request it
// cuts off, and how long it stays on the bus afterwards.
struct LeaveCase {
  const char* name;
  devsim::DfuseStart starts_image;
  devsim::DfuseAnswer cut_off;
  std::chrono::milliseconds cut_off_lasts{0};  // until the device is off the bus
};

void PrintTo(const LeaveCase& c, std::ostream* os) {
  *os << c.name;
}

class LeavingBootLoaders : public DownloaderTest,
                           public ::testing::WithParamInterface<LeaveCase> {};

// A boot loader that starts the image at the leave request, or at the status request after it,
// cuts that request off and leaves the bus, at once or a while later. Every block was confirmed
// written before, so once it is gone the download is done.
TEST_P(LeavingBootLoaders, EndTheDownloadAsDone) {
  DfuseConfig config;
  config.starts_image = GetParam().starts_image;
  config.cut_off = GetParam().cut_off;
  config.cut_off_lasts = GetParam().cut_off_lasts;
  make_device(config);
  const auto image = random_image(64 * 1024);
  auto result = download(image);
  ASSERT_TRUE(result) << result.error().text;
  expect_flash_holds(image, kStart);
  EXPECT_TRUE(device_->manifested());
  EXPECT_TRUE(device_->gone());
  // Once the device has left by itself, no reset is sent.
  EXPECT_EQ(transport_->resets, 0);
}

// Both starting points are paired with each of the four answers, followed by slow departures that
// stay within kLeaveBound.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeavingBootLoaders,
    ::testing::Values(
        LeaveCase{"LeaveRequestGone", devsim::DfuseStart::AtLeaveRequest,
                  devsim::DfuseAnswer::NoDevice},
        LeaveCase{"LeaveRequestStalled", devsim::DfuseStart::AtLeaveRequest,
                  devsim::DfuseAnswer::Stall},
        LeaveCase{"LeaveRequestIoError", devsim::DfuseStart::AtLeaveRequest,
                  devsim::DfuseAnswer::IoError},
        LeaveCase{"LeaveRequestUnanswered", devsim::DfuseStart::AtLeaveRequest,
                  devsim::DfuseAnswer::NoAnswer},
        LeaveCase{"StatusGone", devsim::DfuseStart::AtLeaveStatus, devsim::DfuseAnswer::NoDevice},
        LeaveCase{"StatusStalled", devsim::DfuseStart::AtLeaveStatus, devsim::DfuseAnswer::Stall},
        LeaveCase{"StatusIoError", devsim::DfuseStart::AtLeaveStatus, devsim::DfuseAnswer::IoError},
        LeaveCase{"StatusUnanswered", devsim::DfuseStart::AtLeaveStatus,
                  devsim::DfuseAnswer::NoAnswer},
        // Slow to leave the bus, just within the bound: stalls or errors until then, and a
        // time-out whose device goes meanwhile.
        LeaveCase{"LeaveRequestStalledGoneLater", devsim::DfuseStart::AtLeaveRequest,
                  devsim::DfuseAnswer::Stall, kLeaveBound - std::chrono::milliseconds{50}},
        LeaveCase{"StatusStalledGoneLater", devsim::DfuseStart::AtLeaveStatus,
                  devsim::DfuseAnswer::Stall, kLeaveBound - std::chrono::milliseconds{50}},
        LeaveCase{"StatusIoErrorGoneLater", devsim::DfuseStart::AtLeaveStatus,
                  devsim::DfuseAnswer::IoError, std::chrono::seconds{2}},
        LeaveCase{"StatusUnansweredGoneLater", devsim::DfuseStart::AtLeaveStatus,
                  devsim::DfuseAnswer::NoAnswer, std::chrono::seconds{4}}),
    [](const auto& p) { return std::string(p.param.name); });

// The error kind and exact text expected when the device is still present after its leave request.
struct RefusedLeave {
  const char* name;
  DfuseConfig config;
  ErrorKind kind;
  const char* text;
};

void PrintTo(const RefusedLeave& c, std::ostream* os) {
  *os << c.name;
}

class RefusedLeaves : public DownloaderTest, public ::testing::WithParamInterface<RefusedLeave> {};

// A boot loader that is still there after its leave request failed has not left: it stalled
// the request as not done, never answered it, or answers nothing at all any more; or it is on
// the bus past the bound. The download fails though every block was written.
TEST_P(RefusedLeaves, FailTheDownload) {
  make_device(GetParam().config);
  const auto image = random_image(64 * 1024);
  auto result = download(image);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, GetParam().kind);
  EXPECT_EQ(result.error().text, GetParam().text);
  expect_flash_holds(image, kStart);
  EXPECT_FALSE(device_->gone());
  EXPECT_EQ(transport_->resets, 0);
  // Even when it fails, the download must give up within its own bound.
  EXPECT_LE(elapsed(), bound_.limit);
}

// The texts show two outcomes. A device that still answers status is a Protocol error quoting its
// state and status, while one still on the bus after the wait is a TimedOut error.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedLeaves,
    ::testing::Values(
        RefusedLeave{"Stalled",
                     edited([](DfuseConfig& c) { c.leave = devsim::DfuseLeave::Stalls; }),
                     ErrorKind::Protocol,
                     "the device refused the leave request: DNLOAD of the leave request failed: "
                     "stall, and it still answers, in dfuERROR (errNOTDONE)"},
        RefusedLeave{"Unanswered",
                     edited([](DfuseConfig& c) { c.leave = devsim::DfuseLeave::Ignores; }),
                     ErrorKind::Protocol,
                     "the device refused the leave request: DNLOAD of the leave request failed: "
                     "timed out, and it still answers, in dfuDNLOAD-IDLE (OK)"},
        RefusedLeave{"Hung", edited([](DfuseConfig& c) { c.leave = devsim::DfuseLeave::Hangs; }),
                     ErrorKind::TimedOut,
                     "the device did not leave: DNLOAD of the leave request failed: timed out, and "
                     "it was still on the bus 5000 ms later (GETSTATUS failed: timed out)"},
        RefusedLeave{"StalledPastTheBound", edited([](DfuseConfig& c) {
                       c.starts_image = devsim::DfuseStart::AtLeaveStatus;
                       c.cut_off = devsim::DfuseAnswer::Stall;
                       // The device keeps stalling past kLeaveBound, so it is still present when
                       // the wait for it to leave ends.
                       c.cut_off_lasts = kLeaveBound + std::chrono::milliseconds{200};
                     }),
                     ErrorKind::TimedOut,
                     "the device did not leave: GETSTATUS after the leave request failed: stall, "
                     "and it was still on the bus 5000 ms later (GETSTATUS failed: stall)"}),
    [](const auto& p) { return std::string(p.param.name); });

// The test transport refuses the reset, and the error kind and text name that step.
TEST_F(DownloaderTest, FailedResetFailsTheDownload) {
  make_device();
  transport_->fail_reset = true;
  auto result = download(random_image(5000));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Reset);
  EXPECT_EQ(result.error().text, "USB reset after manifestation failed: reset refused");
}

// Without the descriptor in the configuration, opening takes the Functional phase and asks for it
// directly.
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

// Only the opening exchange runs, so these cases check OpenSequence's error texts without any
// download.
TEST_P(OpenFailures, NameTheMissingPiece) {
  make_device(GetParam().config);
  auto target = open();
  ASSERT_FALSE(target);
  EXPECT_EQ(target.error().kind, GetParam().kind);
  EXPECT_NE(target.error().text.find(GetParam().text), std::string::npos) << target.error().text;
}

// NoFunctionalDescriptor ends in the Functional phase, where the direct request stalls. NotDfuse
// passes every descriptor check and fails on the layout string. NoDownload fails in
// request_interface_string on the attributes.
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

// A fault injected into the simulated device, paired with the error kind and a fragment of the
// text it must produce.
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

// After any of these faults the device must not have manifested.
TEST_P(Faults, EndTheDownloadWithTheirValues) {
  make_device();
  device_->inject(GetParam().fault);
  auto result = download(random_image(64 * 1024));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, GetParam().kind);
  EXPECT_NE(result.error().text.find(GetParam().text), std::string::npos) << result.error().text;
  EXPECT_FALSE(device_->manifested());
}

// In these texts block 2 is the first data block, at 0x08040000, and each later block is 4096
// bytes further on. Block 4 is therefore at 0x08042000 and block 17 at 0x0804f000.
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
                  "DNLOAD of block 2 (4096 bytes at 0x08040000) failed: timed out"},
        // The last block was taken but never confirmed written: not the leave.
        FaultCase{"LeavesBeforeTheLastBlockIsConfirmed",
                  {DfuseFaultKind::LeaveBeforeConfirming, 17},
                  ErrorKind::Transfer,
                  "GETSTATUS after block 17 (4096 bytes at 0x0804f000) failed: no device"}),
    [](const auto& p) { return std::string(p.param.name); });

// The first download ends on an error status, which the host clears. The second ends on a stall,
// and the third must clear what that left behind before it writes.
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

// Drives a Downloader directly with the erase list emptied, so the simulated flash is asked to
// program pages that were never erased and reports errPROG.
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

// The plan expects 10000 bytes but the downloader holds 6000; the mismatch ends the download
// before any status request.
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

// One busy-device row; succeeds says whether the erase is expected to fit within kMaxBusyTime.
struct BusyCase {
  const char* name;
  std::chrono::milliseconds reported_poll_limit;  // the most bwPollTimeout asks for while busy
  std::chrono::milliseconds erase_time;
  bool succeeds;
};

void PrintTo(const BusyCase& c, std::ostream* os) {
  *os << c.name;
}

class BusyErases : public DownloaderTest, public ::testing::WithParamInterface<BusyCase> {};

// A device that keeps asking to be polled at once (or after 1 ms) through a long erase is polled
// every kMinBusyPause, not faster, until the erase is done: it may stay busy for kMaxBusyTime,
// however many polls that takes. The erase starts at the first status after its request, the
// first busy answer; the last busy answer comes 1 ms before it ends.
TEST_P(BusyErases, MayTakeUpToTheBusyTime) {
  DfuseConfig config;
  config.reported_poll_limit = GetParam().reported_poll_limit;
  config.erase_time = GetParam().erase_time;
  make_device(config);
  const auto image = random_image(5000);
  auto result = download(image);
  const auto polls = device_->counters().status_polls;
  // The number of polls one poll per kMinBusyPause would take through the whole erase.
  const auto erase_polls =
      std::chrono::duration_cast<std::chrono::milliseconds>(GetParam().erase_time) / kMinBusyPause;
  if (GetParam().succeeds) {
    ASSERT_TRUE(result) << result.error().text;
    expect_flash_holds(image, kStart);
    // One poll per pause through the erase, and a handful for the rest of the download.
    EXPECT_LE(polls, erase_polls + 20);
    EXPECT_GE(transport_->waited, GetParam().erase_time);
    return;
  }
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::TimedOut);
  EXPECT_EQ(result.error().text,
            "the device stayed in dfuDNBUSY for more than 30000 ms after erase of page "
            "0x08040000");
  // The erase never finished, so no data block was sent.
  EXPECT_EQ(device_->counters().data_blocks, 0);
  EXPECT_LE(polls, erase_polls + 5);
}

// The last two rows bracket kMaxBusyTime. The last busy answer comes 1 ms before the erase ends,
// so an erase of kMaxBusyTime + 1 ms answers busy exactly at the bound and succeeds, while 1 ms
// more fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, BusyErases,
    ::testing::Values(BusyCase{"ZeroWaitThroughAFourSecondErase", std::chrono::milliseconds{0},
                               std::chrono::seconds{4}, true},
                      BusyCase{"OneMillisecondThroughAFourSecondErase",
                               std::chrono::milliseconds{1}, std::chrono::seconds{4}, true},
                      BusyCase{"LastBusyAnswerAtTheBound", std::chrono::milliseconds{0},
                               kMaxBusyTime + std::chrono::milliseconds{1}, true},
                      BusyCase{"BusyAnswerPastTheBound", std::chrono::milliseconds{0},
                               kMaxBusyTime + std::chrono::milliseconds{2}, false}),
    [](const auto& p) { return std::string(p.param.name); });

// An empty parameter lets the device report its real times; a value caps the bwPollTimeout it
// reports at that many ms.
class SlowBootLoaders : public DownloaderTest,
                        public ::testing::WithParamInterface<std::optional<int>> {};

// The slowest flash these boot loaders drive, at its slowest: 4 s per 128 KiB sector erase and
// 100 us a byte (410 ms per 4096-byte block, 8-bit parallelism), for the largest image that fits
// from the flash address: written whole within every bound, whether the device reports its
// times or asks to be polled at once or after 1 ms.
TEST_P(SlowBootLoaders, WriteTheLargestImageWhole) {
  DfuseConfig config;
  config.erase_time = std::chrono::seconds{4};
  config.program_time = std::chrono::milliseconds{410};
  if (GetParam()) config.reported_poll_limit = std::chrono::milliseconds{*GetParam()};
  make_device(config);
  // Fourteen 128 KiB pages, which is all the flash left from kStart after the first two pages.
  const auto image = random_image(14 * 128 * 1024, 5);
  auto result = download(image);
  ASSERT_TRUE(result) << result.error().text;
  expect_flash_holds(image, kStart);
  EXPECT_EQ(device_->erased_pages().size(), 14u);
  // A lower bound on virtual time: 14 erases of 4 s plus 448 blocks of 410 ms, that is 56 s + 183
  // s.
  EXPECT_GT(elapsed(), std::chrono::seconds{14 * 4 + 448 * 410 / 1000});
  EXPECT_LT(elapsed(), bound_.limit);
}

INSTANTIATE_TEST_SUITE_P(Polls, SlowBootLoaders,
                         ::testing::Values(std::nullopt, std::optional<int>{0},
                                           std::optional<int>{1}),
                         [](const auto& p) {
                           return p.param ? "Polled" + std::to_string(*p.param) + "ms"
                                          : std::string("Reported");
                         });

// One hung-device row; within is the most virtual time the failure may take.
struct HungCase {
  const char* name;
  std::chrono::milliseconds erase_time;
  std::chrono::milliseconds program_time;
  std::optional<std::chrono::milliseconds> reported_poll_limit;
  const char* text;
  std::chrono::milliseconds within;
  int data_blocks;  // sent before the failure
};

void PrintTo(const HungCase& c, std::ostream* os) {
  *os << c.name;
}

class HungDevices : public DownloaderTest, public ::testing::WithParamInterface<HungCase> {};

TEST_P(HungDevices, FailWithinTheirBounds) {
  DfuseConfig config;
  config.erase_time = GetParam().erase_time;
  config.program_time = GetParam().program_time;
  config.reported_poll_limit = GetParam().reported_poll_limit;
  make_device(config);
  auto result = download(random_image(5000));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::TimedOut);
  EXPECT_EQ(result.error().text, GetParam().text);
  EXPECT_LE(elapsed(), GetParam().within);
  EXPECT_LE(elapsed(), bound_.limit);
  EXPECT_EQ(device_->counters().data_blocks, GetParam().data_blocks);
}

// AsksForAnHour fails at once because the requested wait exceeds the per-step ceiling named in its
// text. BusyForever answers busy every second and fails after 30000 ms. In the last row the erase
// takes 29 s and the first block another 29 s, so the 39 s bound runs out while that block is
// programming, with one block sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, HungDevices,
    ::testing::Values(
        HungCase{"AsksForAnHour", std::chrono::hours{1}, std::chrono::milliseconds{2}, std::nullopt,
                 "the device asked for a 3600000 ms wait after erase of page 0x08040000, more "
                 "than the 10000 ms any step of a DfuSe boot loader takes",
                 std::chrono::milliseconds{0}, 0},
        HungCase{"BusyForever", std::chrono::hours{24}, std::chrono::milliseconds{2},
                 std::chrono::seconds{1},
                 "the device stayed in dfuDNBUSY for more than 30000 ms after erase of page "
                 "0x08040000",
                 std::chrono::seconds{31}, 0},
        // Each step busy for just under the busy bound: the whole download's bound ends it.
        HungCase{"EveryStepJustWithinTheBusyBound", std::chrono::seconds{29},
                 std::chrono::seconds{29}, std::chrono::seconds{1},
                 "the download of 5000 bytes (1 page erase, 2 blocks) did not finish within 39 s",
                 std::chrono::seconds{39}, 1}),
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
  // However many erases the plan lists, the bound stops at 20 minutes, while 5000 one-second
  // erases would take over 83 minutes.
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
  // 140001 bytes from 0x08040000 reach 8929 bytes into the page at 0x08060000. At size 1 they go
  // out as 140001 one-byte blocks.
  const auto image = random_image(140001, static_cast<unsigned>(GetParam()));
  auto result = download(image);
  ASSERT_TRUE(result) << result.error().text;
  expect_flash_holds(image, kStart);
  EXPECT_EQ(device_->erased_pages(), (std::vector<std::uint32_t>{0x08040000, 0x08060000}));
  EXPECT_TRUE(device_->manifested());
}

// 4097 and 65535 exceed the 4096 bytes the transport accepts, so the host must send smaller blocks
// than the device names.
INSTANTIATE_TEST_SUITE_P(Sizes, TransferSizes, ::testing::Values(1, 2048, 4096, 4097, 65535),
                         [](const auto& p) { return "Size" + std::to_string(p.param); });

// The device starts in a download or upload idle state, and exactly one abort must bring it to
// idle before the download.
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

// The reader stops at 150000 of 300000 bytes. Since the whole image is read before the Downloader
// runs, nothing is erased or sent.
TEST_P(UnreadableImages, AreRefusedBeforeAnyErase) {
  make_device();
  const auto image = random_image(300000);
  auto offset = std::make_shared<std::size_t>(0);
  const bool fails = GetParam().fails;
  const ImageReader reader =
      [&image, offset,
       fails](std::span<std::uint8_t> buffer) -> std::expected<std::size_t, std::string> {
    // Past the cut-off the reader either fails or reports the end of input by returning 0.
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

// The Shrunk text gives both halves: 150000 bytes read, and 300000 − 150000 = 150000 still
// expected.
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
