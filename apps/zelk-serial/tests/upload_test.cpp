#include "zelk_serial/upload.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libusb.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <random>
#include <thread>

#include "devsim/dfuse_device.h"
#include "devsim/testbed.h"
#include "devsim/usbfs_handler.h"
#include "runtime/runtime.h"
#include "testkit/files.h"
#include "testkit/temp_dir.h"

namespace zelk {
namespace {

using devsim::DfuseConfig;
using devsim::DfuseDevice;
using devsim::DfuseFault;
using devsim::DfuseFaultKind;
using devsim::UsbfsHandler;
using namespace std::chrono_literals;

constexpr std::uint32_t kAddress = 0x08040000;
constexpr std::uint32_t kFlashBase = 0x08000000;
constexpr std::uint16_t kVid = 0x2341;
constexpr std::uint16_t kPid = 0x0364;

std::vector<std::uint8_t> random_image(std::size_t size) {
  std::mt19937 random(static_cast<unsigned>(size));
  std::vector<std::uint8_t> image(size);
  for (auto& byte : image) byte = static_cast<std::uint8_t>(random());
  return image;
}

DfuseConfig edited(void (*edit)(DfuseConfig&)) {
  DfuseConfig config;
  edit(config);
  return config;
}

// The listing order of libusb, as node names, to know which device counts as first.
std::vector<std::string> usb_listing() {
  libusb_context* context = nullptr;
  if (libusb_init(&context) != 0) return {};
  libusb_device** list = nullptr;
  std::vector<std::string> nodes;
  const auto count = libusb_get_device_list(context, &list);
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(list[i], &descriptor) != 0 || descriptor.idVendor != kVid)
      continue;
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", libusb_get_bus_number(list[i]),
                  libusb_get_device_address(list[i]));
    nodes.emplace_back(node);
  }
  libusb_free_device_list(list, 1);
  libusb_exit(context);
  return nodes;
}

class UploadTest : public ::testing::Test {
 protected:
  std::filesystem::path write_image(const std::vector<std::uint8_t>& image,
                                    const std::string& name = "image.bin") {
    const auto path = dir_ / name;
    testkit::write_file(path, image);
    return path;
  }

  std::unique_ptr<UsbfsHandler> plug(DfuseConfig config = {}) {
    return std::make_unique<UsbfsHandler>(bed_, std::make_shared<DfuseDevice>(std::move(config)));
  }

  // Two boot loaders plugged, handed back in libusb's listing order; none when libusb lists
  // other than these two.
  std::vector<std::unique_ptr<UsbfsHandler>> plug_two_in_listing_order() {
    std::vector<std::unique_ptr<UsbfsHandler>> two;
    two.push_back(plug());
    two.push_back(plug());
    const auto order = usb_listing();
    if (order.size() != 2) return {};
    if (order[0] != two[0]->dev_node()) std::swap(two[0], two[1]);
    return two;
  }

  static std::expected<void, SerialError> upload(const std::filesystem::path& path) {
    return runtime::block_on(upload_firmware(path, kAddress, kVid, kPid));
  }

  static std::string text(const std::expected<void, SerialError>& result) {
    return result ? std::string("success") : result.error().message.value_or("(no message)");
  }

  static void expect_flash_holds(const DfuseDevice& device,
                                 const std::vector<std::uint8_t>& image) {
    const auto flash = device.flash();
    const std::size_t at = kAddress - kFlashBase;
    ASSERT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + std::ptrdiff_t(at)));
    const auto erased = device.erased_pages();
    for (std::size_t i = 0; i < flash.size(); ++i) {
      if (i >= at && i < at + image.size()) continue;
      const std::uint32_t page =
          kFlashBase + static_cast<std::uint32_t>(i / (128 * 1024)) * 128 * 1024;
      const bool page_erased = std::ranges::count(erased, page) > 0;
      ASSERT_EQ(flash[i],
                page_erased ? 0xff : DfuseDevice::initial_byte(static_cast<std::uint32_t>(i)))
          << "at offset " << i;
    }
  }

  // The USB port path a handler's device is plugged at.
  static std::string port_of(const UsbfsHandler& usb) {
    return usb.sys_path().substr(usb.sys_path().rfind('/') + 1);
  }

  // An upload for a board whose port is unknown opens nothing, not even the first listed device.
  static void expect_unknown_port_refused(const std::expected<void, SerialError>& result,
                                          UsbfsHandler& listed_first) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), SerialError::make(SerialErrorKind::UsbError,
                                                "cannot tell which boot loader belongs to the "
                                                "board: its USB port is unknown"));
    EXPECT_EQ(listed_first.counters().opens, 0);
    EXPECT_EQ(listed_first.device().counters().data_blocks, 0);
  }

  static void expect_attempts_exhausted(const std::expected<void, SerialError>& result) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              SerialError::make(SerialErrorKind::UsbError, "Failed to open USB after 30 attempts"));
  }

  devsim::Testbed bed_;
  testkit::TempDir temp_;
  std::filesystem::path dir_ = temp_.path();
};

TEST_F(UploadTest, WritesTheImageFromTheAddressThroughLibusb) {
  auto usb = plug();
  const auto image = random_image(300000);
  auto result = upload(write_image(image));
  ASSERT_TRUE(result) << text(result);

  DfuseDevice& device = usb->device();
  expect_flash_holds(device, image);
  EXPECT_EQ(device.erased_pages(),
            (std::vector<std::uint32_t>{0x08040000, 0x08060000, 0x08080000}));
  EXPECT_TRUE(device.manifested());
  EXPECT_TRUE(device.reset_seen());
  EXPECT_EQ(device.counters().early_polls, 0);
  EXPECT_EQ(usb->counters().opens, 1);
  EXPECT_EQ(usb->counters().claims, 1);
  EXPECT_EQ(usb->counters().alt_settings, 1);
  EXPECT_EQ(usb->open_handles(), 0);
}

TEST_F(UploadTest, BootLoaderAppearingAfterAFewSecondsIsFound) {
  const auto image = random_image(20000);
  const auto path = write_image(image);
  const auto started = std::chrono::steady_clock::now();
  auto pending = std::async(std::launch::async, [&] { return upload(path); });
  std::this_thread::sleep_for(2s);
  auto usb = plug();
  auto result = pending.get();
  ASSERT_TRUE(result) << text(result);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 2s);
  expect_flash_holds(usb->device(), image);
  EXPECT_EQ(usb->open_handles(), 0);
}

TEST_F(UploadTest, NoBootLoaderEndsAfterThirtyAttemptsBeforeTheMissingFile) {
  const auto started = std::chrono::steady_clock::now();
  auto result = upload(dir_ / "missing.bin");
  expect_attempts_exhausted(result);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 7500ms);
}

TEST_F(UploadTest, OfTwoDevicesTheFirstListedIsUsedAndTheSecondNeverTried) {
  const auto image = random_image(9000);
  {
    auto loaders = plug_two_in_listing_order();
    ASSERT_EQ(loaders.size(), 2u);
    UsbfsHandler& first = *loaders[0];
    UsbfsHandler& second = *loaders[1];

    auto result = upload(write_image(image));
    ASSERT_TRUE(result) << text(result);
    expect_flash_holds(first.device(), image);
    EXPECT_EQ(second.counters().opens, 0);
  }

  // A first device that cannot be opened fails every attempt; the second is still not tried.
  auto more_loaders = plug_two_in_listing_order();
  ASSERT_EQ(more_loaders.size(), 2u);
  UsbfsHandler& broken = *more_loaders[0];
  UsbfsHandler& spare = *more_loaders[1];
  broken.device().set_stall_all(true);
  expect_attempts_exhausted(upload(write_image(image)));
  EXPECT_EQ(broken.counters().opens, 30);
  EXPECT_EQ(broken.open_handles(), 0);
  EXPECT_EQ(spare.counters().opens, 0);
}

// Given the board's USB port, its own boot loader is written, also when another board's comes
// first in libusb's list; that one is never opened. A port with no boot loader on it ends with
// the attempts, saying where the others are; an unknown port opens nothing at all.
TEST_F(UploadTest, OnlyTheBoardsOwnBootLoaderIsWritten) {
  const auto image = random_image(9000);
  const auto path = write_image(image);
  auto loaders = plug_two_in_listing_order();
  ASSERT_EQ(loaders.size(), 2u);
  UsbfsHandler& listed_first = *loaders[0];
  UsbfsHandler& board = *loaders[1];

  auto result = runtime::block_on(upload_firmware_to(path, kAddress, kVid, kPid, port_of(board)));
  ASSERT_TRUE(result) << text(result);
  expect_flash_holds(board.device(), image);
  EXPECT_EQ(listed_first.counters().opens, 0);
  EXPECT_TRUE(listed_first.device().erased_pages().empty());

  result = runtime::block_on(upload_firmware_to(path, kAddress, kVid, kPid, "1-99"));
  ASSERT_FALSE(result);
  const auto others = std::min(port_of(listed_first), port_of(board)) + " " +
                      std::max(port_of(listed_first), port_of(board));
  EXPECT_EQ(result.error(),
            SerialError::make(SerialErrorKind::UsbError,
                              "Failed to open USB after 30 attempts: none at USB port 1-99, the "
                              "board's; other boards' at " +
                                  others));

  result = runtime::block_on(upload_firmware_to(path, kAddress, kVid, kPid, std::nullopt));
  expect_unknown_port_refused(result, listed_first);
}

// Bytes held in memory go the same way: into the board's own boot loader only, whatever the file
// they came from holds by then; an unknown port opens nothing.
TEST_F(UploadTest, BytesInMemoryGoIntoTheBoardsOwnBootLoader) {
  const auto image = random_image(300000);
  auto loaders = plug_two_in_listing_order();
  ASSERT_EQ(loaders.size(), 2u);
  UsbfsHandler& listed_first = *loaders[0];
  UsbfsHandler& board = *loaders[1];
  auto result = runtime::block_on(upload_image_to(image, kAddress, kVid, kPid, port_of(board)));
  ASSERT_TRUE(result) << text(result);
  expect_flash_holds(board.device(), image);
  EXPECT_TRUE(board.device().manifested());
  EXPECT_EQ(board.open_handles(), 0);
  EXPECT_EQ(listed_first.counters().opens, 0);

  result = runtime::block_on(upload_image_to(image, kAddress, kVid, kPid, std::nullopt));
  expect_unknown_port_refused(result, listed_first);
}

struct UnusableDevice {
  const char* name;
  DfuseConfig config;
};

void PrintTo(const UnusableDevice& c, std::ostream* os) {
  *os << c.name;
}

class UnusableDevices : public UploadTest, public ::testing::WithParamInterface<UnusableDevice> {};

TEST_P(UnusableDevices, FailEveryAttempt) {
  auto usb = plug(GetParam().config);
  expect_attempts_exhausted(upload(write_image(random_image(100))));
  EXPECT_EQ(usb->counters().opens, 30);
  EXPECT_EQ(usb->counters().claims, usb->counters().releases);
  EXPECT_EQ(usb->open_handles(), 0);
  EXPECT_EQ(usb->device().counters().status_polls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableDevices,
    ::testing::Values(UnusableDevice{"NoFunctionalDescriptor", edited([](DfuseConfig& c) {
                                       c.functional_in_configuration = false;
                                       c.functional_on_request = false;
                                     })},
                      UnusableDevice{"NotADfuseString", edited([](DfuseConfig& c) {
                                       c.interface_string = "STM32 DFU";
                                     })}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(UploadTest, MissingImageWithTheBootLoaderAttached) {
  auto usb = plug();
  const auto path = dir_ / "missing.bin";
  auto result = upload(path);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), SerialError::make(SerialErrorKind::FirmwareBinaryNotFound,
                                              "File not found at path: " + path.string()));
  EXPECT_EQ(usb->counters().opens, 1);
  EXPECT_EQ(usb->open_handles(), 0);
  EXPECT_TRUE(usb->device().erased_pages().empty());
  EXPECT_EQ(usb->device().counters().data_blocks, 0);
}

// What sits at the path is not a plain file: it is refused at once with the file text, before
// anything is erased, where a blocking open of the pipe would wait for a writer for good.
TEST_F(UploadTest, OnlyAPlainFileIsFlashed) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"named pipe", [](const auto& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"link to a device",
       [](const auto& at) { std::filesystem::create_symlink("/dev/zero", at); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto usb = plug();
    const auto path = dir_ / (std::string(c.what) + ".bin");
    c.make(path);
    auto pending = std::async(std::launch::async, [&] { return upload(path); });
    if (pending.wait_for(10s) != std::future_status::ready) {
      // Let the blocked open go, so the test ends and reports. The writer is another program:
      // umockdev's preload holds its lock while an open blocks, so no open here can go.
      const std::string writer = "env -u LD_PRELOAD sh -c ': > \"" + path.string() + "\"'";
      EXPECT_EQ(std::system(writer.c_str()), 0);
      ADD_FAILURE() << "the upload was still opening the " << c.what << " after 10 s";
    }
    const auto result = pending.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), SerialError::make(SerialErrorKind::FirmwareBinaryNotFound,
                                                "File not found at path: " + path.string()));
    EXPECT_TRUE(usb->device().erased_pages().empty());
    EXPECT_EQ(usb->device().counters().data_blocks, 0);
    EXPECT_EQ(usb->open_handles(), 0);
  }
}

class NonUtf8Paths : public UploadTest, public ::testing::WithParamInterface<bool> {};

// Whether or not a file is there, the path is refused and the file never opened (the folder's
// inotify watch sees every open of it).
TEST_P(NonUtf8Paths, CannotBeParsed) {
  auto usb = plug();
  const std::string name = "\xff\xfe-image.bin";
  if (GetParam()) write_image(random_image(5000), name);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir_.c_str(), IN_OPEN), 0);
  auto result = upload(dir_ / name);
  int opens = 0;
  alignas(inotify_event) char events[4096];
  for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0 && name == event->name) ++opens;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), SerialError::make(SerialErrorKind::FirmwareBinaryNotFound,
                                              "Firmware path could not be parsed"));
  EXPECT_EQ(opens, 0);
  EXPECT_TRUE(usb->device().erased_pages().empty());
  EXPECT_EQ(usb->open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, NonUtf8Paths, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "FileExists" : "NoFile"; });

// The file shrinks to half once the device has started erasing: the image was read whole
// before, so what is written is the file as it was.
TEST_F(UploadTest, ImageIsReadWholeBeforeTheFirstErase) {
  const auto image = random_image(300000);
  const auto path = write_image(image);
  DfuseConfig config;
  config.on_first_erase = [path] { std::filesystem::resize_file(path, 150000); };
  auto usb = plug(std::move(config));
  auto result = upload(path);
  ASSERT_TRUE(result) << text(result);
  ASSERT_EQ(std::filesystem::file_size(path), 150000u);
  expect_flash_holds(usb->device(), image);
  EXPECT_EQ(usb->open_handles(), 0);
}

TEST_F(UploadTest, ImageThatDoesNotFitIsRefusedBeforeAnyErase) {
  auto usb = plug();
  auto result = upload(write_image(random_image(2 * 1024 * 1024 - 0x40000 + 1)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, SerialErrorKind::FirmwreUploadError);
  EXPECT_EQ(text(result),
            "image of 1835009 bytes from 0x08040000 does not fit memory \"Internal Flash\": "
            "0x08200000 is outside it");
  EXPECT_TRUE(usb->device().erased_pages().empty());
  EXPECT_EQ(usb->open_handles(), 0);
}

TEST_F(UploadTest, DeviceGoneBeforeTheFinalResetStillSucceeds) {
  auto usb =
      plug(edited([](DfuseConfig& c) { c.starts_image = devsim::DfuseStart::AfterManifestation; }));
  const auto image = random_image(5000);
  auto result = upload(write_image(image));
  ASSERT_TRUE(result) << text(result);
  EXPECT_FALSE(usb->device().reset_seen());
  EXPECT_EQ(usb->counters().resets, 1);
  expect_flash_holds(usb->device(), image);
  EXPECT_EQ(usb->open_handles(), 0);
}

struct LeaveCase {
  const char* name;
  devsim::DfuseStart starts_image;
  devsim::DfuseAnswer cut_off;
  std::chrono::milliseconds cut_off_lasts{0};  // until the device is off the bus
};

void PrintTo(const LeaveCase& c, std::ostream* os) {
  *os << c.name;
}

class LeavingBootLoaders : public UploadTest, public ::testing::WithParamInterface<LeaveCase> {};

// A boot loader that starts the image at the leave request, or at the status request after it:
// that request fails as libusb reports a device reset under it (no device, pipe error, I/O
// error, time-out), after every block was confirmed written, and the device leaves the bus, at
// once or a while later. The upload succeeds.
TEST_P(LeavingBootLoaders, HaveTheirUploadSucceed) {
  DfuseConfig config;
  config.starts_image = GetParam().starts_image;
  config.cut_off = GetParam().cut_off;
  config.cut_off_lasts = GetParam().cut_off_lasts;
  auto usb = plug(std::move(config));
  const auto image = random_image(40000);
  auto result = upload(write_image(image));
  ASSERT_TRUE(result) << text(result);
  expect_flash_holds(usb->device(), image);
  EXPECT_TRUE(usb->device().manifested());
  EXPECT_EQ(usb->counters().resets, 0);
  EXPECT_EQ(usb->open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeavingBootLoaders,
    ::testing::Values(
        LeaveCase{"LeaveRequestGone", devsim::DfuseStart::AtLeaveRequest,
                  devsim::DfuseAnswer::NoDevice},
        LeaveCase{"LeaveRequestPipeError", devsim::DfuseStart::AtLeaveRequest,
                  devsim::DfuseAnswer::Stall},
        LeaveCase{"LeaveRequestIoError", devsim::DfuseStart::AtLeaveRequest,
                  devsim::DfuseAnswer::IoError},
        LeaveCase{"StatusGone", devsim::DfuseStart::AtLeaveStatus, devsim::DfuseAnswer::NoDevice},
        LeaveCase{"StatusPipeError", devsim::DfuseStart::AtLeaveStatus, devsim::DfuseAnswer::Stall},
        LeaveCase{"StatusIoError", devsim::DfuseStart::AtLeaveStatus, devsim::DfuseAnswer::IoError},
        LeaveCase{"StatusTimedOut", devsim::DfuseStart::AtLeaveStatus,
                  devsim::DfuseAnswer::NoAnswer},
        LeaveCase{"StatusPipeErrorGoneASecondLater", devsim::DfuseStart::AtLeaveStatus,
                  devsim::DfuseAnswer::Stall, 1s},
        LeaveCase{"StatusTimedOutGoneMeanwhile", devsim::DfuseStart::AtLeaveStatus,
                  devsim::DfuseAnswer::NoAnswer, 1s}),
    [](const auto& p) { return std::string(p.param.name); });

// A boot loader still there after its leave request failed has refused to leave: it stalled the
// request as not done, or never answered it, and answers what follows. The upload fails, every
// block written, and the device is left as it is.
TEST_F(UploadTest, BootLoaderThatRefusesTheLeaveFailsTheUpload) {
  struct Case {
    devsim::DfuseLeave leave;
    std::string text;
  };
  const Case cases[] = {
      {devsim::DfuseLeave::Stalls,
       "the device refused the leave request: DNLOAD of the leave request failed: Pipe error "
       "(LIBUSB_ERROR_PIPE) on request 0x21/0x01 wValue 0x0002, and it still answers, in dfuERROR "
       "(errNOTDONE)"},
      {devsim::DfuseLeave::Ignores,
       "the device refused the leave request: DNLOAD of the leave request failed: Operation timed "
       "out (LIBUSB_ERROR_TIMEOUT) on request 0x21/0x01 wValue 0x0002, and it still answers, in "
       "dfuDNLOAD-IDLE (OK)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DfuseConfig config;
    config.leave = c.leave;
    auto usb = plug(std::move(config));
    const auto image = random_image(40000);
    auto result = upload(write_image(image));
    EXPECT_EQ(result,
              std::unexpected(SerialError::make(SerialErrorKind::FirmwreUploadError, c.text)));
    expect_flash_holds(usb->device(), image);
    EXPECT_FALSE(usb->device().gone());
    EXPECT_EQ(usb->counters().resets, 0);
    EXPECT_EQ(usb->open_handles(), 0);
    usb->unplug();
  }
}

// Through libusb the engine's refusal reaches the caller as the upload error, without the wait.
TEST_F(UploadTest, DeviceAskingForAnHourLongWaitFailsAtOnce) {
  auto usb = plug(edited([](DfuseConfig& c) { c.erase_time = std::chrono::hours{1}; }));
  const auto started = std::chrono::steady_clock::now();
  auto result = upload(write_image(random_image(40000)));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            SerialError::make(SerialErrorKind::FirmwreUploadError,
                              "the device asked for a 3600000 ms wait after erase of page "
                              "0x08040000, more than the 10000 ms any step of a DfuSe boot loader "
                              "takes"));
  EXPECT_EQ(usb->device().counters().data_blocks, 0);
  EXPECT_EQ(usb->open_handles(), 0);
}

struct FaultCase {
  const char* name;
  DfuseFault fault;
  const char* text;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class UploadFaults : public UploadTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(UploadFaults, EndInAnUploadErrorWithNothingLeftOpen) {
  auto usb = plug();
  usb->device().inject(GetParam().fault);
  auto result = upload(write_image(random_image(40000)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, SerialErrorKind::FirmwreUploadError);
  EXPECT_NE(text(result).find(GetParam().text), std::string::npos) << text(result);
  EXPECT_FALSE(usb->device().manifested());
  EXPECT_EQ(usb->open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UploadFaults,
    ::testing::Values(
        FaultCase{"Stall",
                  {DfuseFaultKind::Stall, 3},
                  "DNLOAD of block 3 (4096 bytes at 0x08041000) failed: Pipe error "
                  "(LIBUSB_ERROR_PIPE)"},
        FaultCase{"ErrorStatus",
                  {DfuseFaultKind::Error, 5, 0x04},
                  "the device reported errERASE (status 4) in dfuERROR after block 5 (4096 bytes "
                  "at 0x08043000)"},
        FaultCase{"LeavesMidDownload",
                  {DfuseFaultKind::Leave, 4},
                  "DNLOAD of block 4 (4096 bytes at 0x08042000) failed: No such device (it may "
                  "have been disconnected) (LIBUSB_ERROR_NO_DEVICE)"},
        FaultCase{"NeverAnswers",
                  {DfuseFaultKind::NoAnswer, 2},
                  "DNLOAD of block 2 (4096 bytes at 0x08040000) failed: Operation timed out "
                  "(LIBUSB_ERROR_TIMEOUT)"},
        FaultCase{"LeavesBeforeTheLastBlockIsConfirmed",
                  {DfuseFaultKind::LeaveBeforeConfirming, 11},
                  "GETSTATUS after block 11 (3136 bytes at 0x08049000) failed: No such device (it "
                  "may have been disconnected) (LIBUSB_ERROR_NO_DEVICE)"}),
    [](const auto& p) { return std::string(p.param.name); });

// Boot loaders whose wTransferSize is more than libusb on Linux carries in one control
// transfer (4096 bytes). An image that does not fit is refused with nothing erased; one that fits
// is written whole at its address, erasing only the sectors it covers, each once.
class LargeTransferSizes : public UploadTest, public ::testing::WithParamInterface<int> {};

TEST_P(LargeTransferSizes, GetTheImageWholeAtItsAddress) {
  DfuseConfig config;
  config.transfer_size = static_cast<std::uint16_t>(GetParam());
  auto usb = plug(std::move(config));
  DfuseDevice& device = usb->device();

  auto refused = upload(write_image(random_image(2 * 1024 * 1024), "too-large.bin"));
  ASSERT_FALSE(refused);
  EXPECT_NE(text(refused).find("does not fit memory"), std::string::npos) << text(refused);
  EXPECT_TRUE(device.erased_pages().empty());
  EXPECT_EQ(device.counters().data_blocks, 0);

  const auto image = random_image(300000);
  auto result = upload(write_image(image));
  ASSERT_TRUE(result) << text(result);
  expect_flash_holds(device, image);
  EXPECT_EQ(device.erased_pages(),
            (std::vector<std::uint32_t>{0x08040000, 0x08060000, 0x08080000}));
  EXPECT_TRUE(device.manifested());
  EXPECT_EQ(usb->open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeTransferSizes, ::testing::Values(4097, 65535),
                         [](const auto& p) { return "Size" + std::to_string(p.param); });

}  // namespace
}  // namespace zelk
