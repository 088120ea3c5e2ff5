#include "zelk_serial/discovery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "devsim/testbed.h"

namespace {

using zelk::DeviceType;

std::string error_json(const zelk::SerialError& e) {
  return zelk::to_json(e).dump();
}

TEST(FindDevice, NoPortAtAllIsNotAListingFailure) {
  devsim::Testbed bed;
  const auto found = zelk::find_device();
  ASSERT_FALSE(found);
  EXPECT_EQ(error_json(found.error()), R"({"kind":"DeviceNotFound","message":"find_device"})");
  const auto dfu = zelk::get_dfu_port();
  ASSERT_FALSE(dfu);
  EXPECT_EQ(error_json(dfu.error()), R"({"kind":"DeviceNotFound","message":"get_dfu_port"})");
}

TEST(FindDevice, FailingListingNamesTheStep) {
  devsim::Testbed bed;
  bed.break_port_listing();
  const auto found = zelk::find_device();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message, "find_device,available_ports");
  const auto dfu = zelk::get_dfu_port();
  ASSERT_FALSE(dfu);
  EXPECT_EQ(dfu.error().message, "get_dfu_port,available_ports");
}

TEST(FindDevice, TellsEachIdentityAndSkipsEveryOtherPort) {
  const struct {
    std::uint16_t vid, pid;
    bool found;
    DeviceType type;
    bool is_dfu;
  } cases[] = {
      {0x2341, 0x0064, true, DeviceType::Krell, false},
      {0x35D1, 0x0064, true, DeviceType::Krell, false},
      {0x2341, 0x0164, true, DeviceType::Dovan, false},
      {0x35D1, 0x0164, true, DeviceType::Dovan, false},
      {0x2341, 0x0264, true, DeviceType::Sarvo, false},
      {0x35D1, 0x0264, true, DeviceType::Sarvo, false},
      {0x35D1, 0x0464, true, DeviceType::Vandrel, false},
      {0x2341, 0x0364, true, DeviceType::Unknown, true},
      {0x35D1, 0x0364, false, {}, false},
      {0x2341, 0x0464, false, {}, false},
      {0x1234, 0x0064, false, {}, false},
  };
  for (const auto& c : cases) {
    devsim::Testbed bed;
    bed.add_pci_serial();
    auto port = bed.add_usb_serial({c.vid, c.pid, "SER-1"});
    const auto found = zelk::find_device();
    SCOPED_TRACE(testing::Message() << std::hex << c.vid << ":" << c.pid);
    ASSERT_EQ(found.has_value(), c.found);
    if (!c.found) {
      EXPECT_EQ(found.error().message, "find_device");
      continue;
    }
    const auto& [info, dev_port] = *found;
    EXPECT_EQ(info, (zelk::DeviceInfo{c.type, "SER-1", c.vid, c.pid}));
    EXPECT_EQ(dev_port, (zelk::DevicePort{port->dev_node(), c.is_dfu}));
  }
}

TEST(FindDevice, OnlyANonUsbPortIsNotFound) {
  devsim::Testbed bed;
  bed.add_pci_serial();
  EXPECT_EQ(zelk::find_device().error().message, "find_device");
}

TEST(FindDevice, MissingSerialNumberReadsAsDash) {
  devsim::Testbed bed;
  bed.add_usb_serial({0x35D1, 0x0464, std::nullopt});
  const auto found = zelk::find_device();
  ASSERT_TRUE(found);
  EXPECT_EQ(zelk::to_json(found->first).dump(),
            R"({"deviceType":"Vandrel","serial":"-","vid":13777,"pid":1124})");
}

TEST(FindDevice, FirstListedControllerWins) {
  {
    devsim::Testbed bed;
    auto loader = bed.add_usb_serial({0x2341, 0x0364, "BL"});
    auto running = bed.add_usb_serial({0x35D1, 0x0464, "RUN"});
    ASSERT_EQ(bed.listing_order().front(), loader->dev_node().substr(5));
    const auto found = zelk::find_device();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->second, (zelk::DevicePort{loader->dev_node(), true}));
  }
  {
    devsim::Testbed bed;
    auto running = bed.add_usb_serial({0x35D1, 0x0464, "RUN"});
    auto loader = bed.add_usb_serial({0x2341, 0x0364, "BL"});
    auto krell = bed.add_usb_serial({0x2341, 0x0064, "KR"});
    const auto found = zelk::find_device();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first.serial, "RUN");
    EXPECT_EQ(found->second, (zelk::DevicePort{running->dev_node(), false}));
  }
}

// A board that restarts on its USB port (into its boot loader) is found at the same port path;
// the devsim testbed puts it in a sysfs folder of its own, since umockdev cannot take the
// removed path again, and the port path is the device folder's own name.
TEST(FindDevice, ABoardIsFoundAtItsUsbPortAcrossARestart) {
  devsim::Testbed bed;
  auto board = bed.add_usb_serial({0x35D1, 0x0464, "A"});
  auto other = bed.add_usb_serial({0x35D1, 0x0464, "B"});
  const auto at = board->bus_port();
  EXPECT_EQ(zelk::find_device_at(std::nullopt).value().usb_path, at);
  EXPECT_EQ(zelk::find_device_at(other->bus_port()).value().port.port_name, other->dev_node());

  bed.remove(board);
  EXPECT_EQ(zelk::find_device_at(at).error(),
            zelk::SerialError::make(zelk::SerialErrorKind::DeviceNotFound, "find_device"));
  auto boot_loader = bed.add_usb_serial({0x2341, 0x0364, "BOOT"}, bed.replug(at));
  const auto found = zelk::find_device_at(at);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->port, (zelk::DevicePort{boot_loader->dev_node(), true}));
  EXPECT_EQ(found->usb_path, at);
  EXPECT_EQ(zelk::get_dfu_port_at(at).value().port_name, boot_loader->dev_node());
  EXPECT_EQ(zelk::get_dfu_port_at(other->bus_port()).error(),
            zelk::SerialError::make(zelk::SerialErrorKind::DeviceNotFound, "get_dfu_port"));
}

// A board that may come up at another port path: its own path wins, also when a device there was
// held before and a new one is listed too; else the one new device is taken, at the end of the
// step's wait only; a device held before never is; two new ones are not told apart.
TEST(FindDevice, FollowingABoardTakesItsOwnPathThenTheOneNew) {
  devsim::Testbed bed;
  auto board = bed.add_usb_serial({0x35D1, 0x0464, "OWN"});
  auto other = bed.add_usb_serial({0x2341, 0x0364, "OTHER"});
  const zelk::BoardTrail trail{board->bus_port(), zelk::listed_port_paths()};
  ASSERT_EQ(trail.held_before, (std::set<std::string>{board->bus_port(), other->bus_port()}));
  const auto not_found =
      zelk::SerialError::make(zelk::SerialErrorKind::DeviceNotFound, "find_device");
  using zelk::Look;

  auto fresh = bed.add_usb_serial({0x2341, 0x0364, "NEW"});
  EXPECT_EQ(zelk::find_device_following(trail, Look::OrTheOneNew).value().info.serial, "OWN");
  bed.remove(board);
  EXPECT_EQ(zelk::find_device_following(trail, Look::OwnPathOnly).error(), not_found);
  const auto taken = zelk::find_device_following(trail, Look::OrTheOneNew);
  ASSERT_TRUE(taken) << debug(taken.error());
  EXPECT_EQ(taken->port, (zelk::DevicePort{fresh->dev_node(), true}));
  EXPECT_EQ(taken->usb_path, fresh->bus_port());
  EXPECT_EQ(zelk::find_device_following({std::nullopt, trail.held_before}, Look::OrTheOneNew)
                .value()
                .usb_path,
            fresh->bus_port());
  EXPECT_EQ(zelk::new_dfu_port(trail).value().usb_path, fresh->bus_port());

  auto second = bed.add_usb_serial({0x35D1, 0x0464, "NEW2"});
  const std::set<std::string> new_paths{fresh->bus_port(), second->bus_port()};
  EXPECT_EQ(zelk::find_device_following(trail, Look::OrTheOneNew).error(),
            zelk::SerialError::make(zelk::SerialErrorKind::DeviceNotFound,
                                    "find_device: none at USB port " + *trail.at +
                                        ", the board's, and 2 new controllers at " +
                                        *new_paths.begin() + " " + *new_paths.rbegin() +
                                        ": cannot tell which one is the board's"));
  // Only the new boot loader is of the kind the boot-mode step waits for.
  EXPECT_EQ(zelk::new_dfu_port(trail).value().usb_path, fresh->bus_port());

  bed.remove(fresh);
  bed.remove(second);
  // Only the boot loader held before is left.
  EXPECT_EQ(zelk::find_device_following(trail, Look::OrTheOneNew).error(), not_found);
  EXPECT_EQ(zelk::new_dfu_port(trail).error(), "");
}

std::unexpected<std::string> not_taken(std::string why) {
  return std::unexpected(std::move(why));
}

// A device at another port path is new only against a listing made when the step began: where
// that listing failed, a board attached all along is never taken for the one that moved. The
// boot-mode wait takes a new boot loader only once the touched board has left its own path.
TEST(FindDevice, ANewDeviceIsTakenOnlyWhereTheTrailTellsWhatIsNew) {
  devsim::Testbed bed;
  auto board = bed.add_usb_serial({0x35D1, 0x0464, "OWN"});
  auto other = bed.add_usb_serial({0x2341, 0x0364, "OTHER"});
  const auto own = board->bus_port();
  const zelk::BoardTrail trail{own, zelk::listed_port_paths()};
  ASSERT_TRUE(trail.held_before.has_value());
  using zelk::Look;

  auto fresh = bed.add_usb_serial({0x2341, 0x0364, "NEW"});
  // The board ignored the touch: still listed at its path, so the new boot loader is another's.
  EXPECT_EQ(zelk::new_dfu_port(trail),
            not_taken("the board is still at USB port " + own + ", so the new boot loader at " +
                      fresh->bus_port() + " is not the board's"));
  EXPECT_EQ(
      zelk::new_dfu_port({std::nullopt, trail.held_before}),
      not_taken("the board's USB port is unknown: cannot tell whether the new boot loader at " +
                fresh->bus_port() + " is the board's"));
  bed.remove(fresh);

  bed.remove(board);
  const zelk::BoardTrail unlisted{own, std::nullopt};
  EXPECT_EQ(zelk::find_device_following(unlisted, Look::OrTheOneNew),
            std::unexpected(zelk::SerialError::make(
                zelk::SerialErrorKind::DeviceNotFound,
                "find_device: the USB ports held when the step began could not be listed: cannot "
                "tell whether the controller at " +
                    other->bus_port() + " is new")));
  EXPECT_EQ(
      zelk::new_dfu_port(unlisted),
      not_taken(
          "the USB ports held when the step began could not be listed: cannot tell whether the "
          "boot loader at " +
          other->bus_port() + " is new"));

  bed.break_port_listing();
  EXPECT_EQ(zelk::listed_port_paths(), std::nullopt);
  const auto broken = zelk::trail_of_port(other->dev_node());
  EXPECT_EQ(broken.at, std::nullopt);
  EXPECT_EQ(broken.held_before, std::nullopt);
}

TEST(GetDfuPort, IgnoresRunningControllersAndPlainModels) {
  devsim::Testbed bed;
  bed.add_usb_serial({0x35D1, 0x0464, "RUN"});
  bed.add_usb_serial({0x2341, 0x0164, "DOV"});
  EXPECT_EQ(zelk::get_dfu_port().error().message, "get_dfu_port");
  auto loader = bed.add_usb_serial({0x2341, 0x0364, "BL"});
  const auto dfu = zelk::get_dfu_port();
  ASSERT_TRUE(dfu);
  EXPECT_EQ(*dfu, (zelk::DevicePort{loader->dev_node(), true}));
}

}  // namespace

namespace {

// A controller restarting into its boot loader leaves and joins the listing while the program
// looks for it; a port that vanishes mid-listing once crashed the listing.
TEST(Discovery, PortsComingAndGoingDuringTheListingAreNoCrash) {
  devsim::Testbed bed;
  bed.add_usb_serial({0x35D1, 0x0464, "STAY"});
  std::atomic<bool> stop = false;
  // Bounded: umockdev keeps every simulated port's pty open until the testbed goes, and takes
  // about 25 in all.
  std::thread churn([&] {
    for (int i = 0; i < 20; ++i) {
      auto port = bed.add_usb_serial({0x2341, 0x0364, std::nullopt});
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      bed.remove(port);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
  });
  // The simulated sysfs changes in several steps while ports come and go (a look may miss the
  // steady port, see the passing boot loader first, or miss an attribute), so the answers are
  // not pinned down; what must never happen is a crash or a failed listing.
  int looks = 0;
  std::vector<std::string> odd;
  while (!stop) {
    const auto device = zelk::find_device();
    if (!device && device.error().message != "find_device") odd.push_back(*device.error().message);
    const auto dfu = zelk::get_dfu_port();
    if (!dfu && dfu.error().message != "get_dfu_port") odd.push_back(*dfu.error().message);
    ++looks;
  }
  churn.join();
  EXPECT_TRUE(odd.empty()) << odd.front();
  EXPECT_GT(looks, 0);
}

}  // namespace
