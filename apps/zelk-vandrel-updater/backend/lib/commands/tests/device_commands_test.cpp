/*
 * Tests the device commands find_zelk, get_zelk_vandrel_version and enter_boot_mode against a
 * simulated testbed of USB serial ports and scripted controllers, then runs them again through
 * dispatch_command. Each test adds ports by vendor id, product id and serial and, where needed,
 * attaches a controller that scripts replies, touches or unplugs. Commands are run to completion
 * with block_on, or on a TaskThread when the test must watch them while they run. Results are
 * compared as whole AppError JSON or as exact printed output, and elapsed time and open counts pin
 * down the retry loops.
 */
#include "updater/device_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "devsim/serial_controller.h"
#include "devsim/testbed.h"
#include "devsim/thread_cpu.h"
#include "devsim/version_controller.h"
#include "runtime/runtime.h"
#include "testkit/page_call.h"
#include "updater/command_surface.h"
#include "zelk_serial/serial_link.h"

namespace updater {
namespace {

using namespace std::chrono_literals;
using devsim::VersionPass;
using nlohmann::json;
using nlohmann::ordered_json;

// Shown in the expected JSON in decimal as 9025.
constexpr std::uint16_t kLoaderVid = 0x2341;
// Shown in the expected JSON in decimal as 13777.
constexpr std::uint16_t kRuntimeVid = 0x35D1;

// Serialising the whole error lets each expectation also check the null fields and the nested
// serialError.
std::string error_json(const AppError& error) {
  return to_json(error).dump();
}

// Each test gets a fresh testbed, and ports added to it are what the commands find.
class DeviceCommands : public ::testing::Test {
 protected:
  devsim::Testbed bed;
};

// find_zelk: one discovery decides.

struct FindCase {
  const char* what;
  std::vector<devsim::UsbSerialSpec> ports;  // in listing order
  const char* error;                         // AppError JSON, or nullptr when found
  const char* found;                         // [DeviceInfo, DevicePort] JSON when found
};

// Only the first listed port decides. A Krell (pid 0x0064, 100) ahead of a Vandrel fails even
// though a Vandrel is attached. The boot loader's pid 0x0364 (868) is accepted as deviceType
// Unknown with isDfu true, and its missing serial shows as "-".
TEST_F(DeviceCommands, FindZelkAcceptsOnlyVandrelAndTheBootLoader) {
  const FindCase cases[] = {
      {"nothing attached",
       {},
       R"({"kind":"DeviceNotFound","message":null,)"
       R"("serialError":{"kind":"DeviceNotFound","message":"find_device"},"sketchError":null})",
       nullptr},
      {"only a Dovan",
       {{kLoaderVid, 0x0164, "D1"}},
       R"({"kind":"DeviceNotFound","message":"zelk is not vandrel, pid is 356",)"
       R"("serialError":null,"sketchError":null})",
       nullptr},
      {"a Krell listed before a Vandrel",
       {{kRuntimeVid, 0x0064, "K1"}, {kRuntimeVid, 0x0464, "V1"}},
       R"({"kind":"DeviceNotFound","message":"zelk is not vandrel, pid is 100",)"
       R"("serialError":null,"sketchError":null})",
       nullptr},
      {"a Vandrel listed before a Krell",
       {{kRuntimeVid, 0x0464, "V1"}, {kRuntimeVid, 0x0064, "K1"}},
       nullptr,
       R"([{"deviceType":"Vandrel","serial":"V1","vid":13777,"pid":1124},)"
       R"({"portName":"/dev/ttyACM0","isDfu":false}])"},
      {"the boot loader",
       {{kLoaderVid, 0x0364, std::nullopt}},
       nullptr,
       R"([{"deviceType":"Unknown","serial":"-","vid":9025,"pid":868},)"
       R"({"portName":"/dev/ttyACM0","isDfu":true}])"},
  };
  for (const auto& c : cases) {
    // Each case builds its own testbed, so only that case's ports are listed.
    devsim::Testbed local;
    std::vector<std::shared_ptr<devsim::SerialPortSim>> ports;
    for (const auto& spec : c.ports) ports.push_back(local.add_usb_serial(spec));
    const auto result = runtime::block_on(find_zelk());
    if (c.error) {
      ASSERT_FALSE(result.has_value()) << c.what;
      EXPECT_EQ(error_json(result.error()), c.error) << c.what;
    } else {
      ASSERT_TRUE(result.has_value()) << c.what << ": " << debug(result.error());
      // Port names depend on the tty names the testbed picked; compare with the first port's.
      std::string expected = c.found;
      // 12 is the length of "/dev/ttyACM0", the placeholder that gets replaced.
      const auto at = expected.find("/dev/ttyACM0");
      expected.replace(at, 12, ports.front()->dev_node());
      EXPECT_EQ(
          ordered_json::array({zelk::to_json(result->first), zelk::to_json(result->second)}).dump(),
          expected)
          << c.what;
    }
  }
}

TEST_F(DeviceCommands, FindZelkReportsAFailedPortListing) {
  // When listing fails, the serial error's message gains a second comma-joined step,
  // "available_ports", after "find_device".
  bed.break_port_listing();
  const auto result = runtime::block_on(find_zelk());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(
      error_json(result.error()),
      R"({"kind":"DeviceNotFound","message":null,"serialError":)"
      R"({"kind":"DeviceNotFound","message":"find_device,available_ports"},"sketchError":null})");
}

// get_zelk_vandrel_version: refusals through the find and for the boot loader.

TEST_F(DeviceCommands, VersionNeedsTheVandrelIdentity) {
  // The version command refuses everything find_zelk refuses, and also the boot loader that
  // find_zelk accepts. In every case it prints nothing and never opens the port.
  struct Case {
    std::optional<devsim::UsbSerialSpec> port;
    const char* error;
  };
  const Case cases[] = {
      {std::nullopt,
       R"({"kind":"DeviceNotFound","message":null,)"
       R"("serialError":{"kind":"DeviceNotFound","message":"find_device"},"sketchError":null})"},
      {devsim::UsbSerialSpec{kLoaderVid, 0x0164, "D1"},
       R"({"kind":"DeviceNotFound","message":"zelk is not vandrel, pid is 356",)"
       R"("serialError":null,"sketchError":null})"},
      {devsim::UsbSerialSpec{kLoaderVid, 0x0364, "B1"},
       R"({"kind":"DeviceNotFound","message":"zelk is in boot mode, pid: 868",)"
       R"("serialError":null,"sketchError":null})"},
  };
  for (const auto& c : cases) {
    devsim::Testbed local;
    std::shared_ptr<devsim::SerialPortSim> port;
    if (c.port) port = local.add_usb_serial(*c.port);
    ::testing::internal::CaptureStdout();
    const auto result = runtime::block_on(get_zelk_vandrel_version());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(error_json(result.error()), c.error);
    if (port) {
      EXPECT_EQ(port->open_count(), 0) << "a refused controller is not opened";
    }
  }
}

// The version loop against a running controller.

struct VersionRun {
  std::expected<ZelkVersion, AppError> result;
  std::string out;
  std::chrono::steady_clock::duration took;
};

// Captures stdout around a blocking run of the command and measures its wall time.
VersionRun run_version() {
  ::testing::internal::CaptureStdout();
  const auto start = std::chrono::steady_clock::now();
  auto result = runtime::block_on(get_zelk_vandrel_version());
  const auto took = std::chrono::steady_clock::now() - start;
  return {std::move(result), ::testing::internal::GetCapturedStdout(), took};
}

TEST_F(DeviceCommands, VersionReplyGivesTheDottedVersion) {
  auto port = bed.add_usb_serial({kRuntimeVid, 0x0464, "V1"});
  devsim::VersionController controller(bed, port,
                                       {VersionPass::send(devsim::version_reply(1, 2, 3, 4))});
  const auto run = run_version();
  ASSERT_TRUE(run.result.has_value()) << debug(run.result.error());
  EXPECT_EQ(run.out, "buffer is: [8a, 55, 4, 3, 2, 1]\n");
  const auto& [info, found_port, version] = *run.result;
  EXPECT_EQ(version, "1.2.3.4");
  EXPECT_EQ(info, (zelk::DeviceInfo{zelk::DeviceType::Vandrel, "V1", kRuntimeVid, 0x0464}));
  EXPECT_EQ(found_port, (zelk::DevicePort{port->dev_node(), false}));
  EXPECT_EQ(controller.passes(), 1);
  // The library restates the open's DTR once; serial_open raises it.
  EXPECT_EQ(port->modem_lines().dtr_raises, 2);
  // One answered pass must finish well within a single read timeout.
  EXPECT_LT(run.took, 2s);
}

TEST_F(DeviceCommands, ReversedHeaderStartsANewPass) {
  auto port = bed.add_usb_serial({kRuntimeVid, 0x0464, "V1"});
  devsim::VersionController controller(bed, port,
                                       {VersionPass::send({0x55, 0x8A, 4, 3, 2, 1}),
                                        VersionPass::send(devsim::version_reply(2, 0, 10, 255))});
  const auto run = run_version();
  ASSERT_TRUE(run.result.has_value()) << debug(run.result.error());
  EXPECT_EQ(run.out,
            "[85, 138] does not match expected sequence [138, 85], trying again\n"
            "buffer is: [8a, 55, ff, a, 0, 2]\n");
  EXPECT_EQ(std::get<2>(*run.result), "2.0.10.255");
  EXPECT_EQ(controller.passes(), 2);
  const auto sessions = controller.sessions();
  ASSERT_EQ(sessions.size(), 2u);
  // The first pass's port was closed before the second open.
  ASSERT_TRUE(sessions[0].closed);
  EXPECT_LE(*sessions[0].closed, sessions[1].opened);
}

// A controller that never answers still gives a successful result, with "-" as the version instead
// of an error.
TEST_F(DeviceCommands, SilentControllerGivesADashAfterTheDeadline) {
  auto port = bed.add_usb_serial({kRuntimeVid, 0x0464, std::nullopt});
  devsim::VersionController controller(bed, port, {VersionPass::silent()});
  const auto run = run_version();
  ASSERT_TRUE(run.result.has_value()) << debug(run.result.error());
  EXPECT_EQ(std::get<2>(*run.result), "-");
  // Passes open at about 0, 3, 6 and 9 s and each read times out after 3 s; the fifth open, at
  // about 12 s, finds the deadline passed.
  const std::string line = "error while reading from device, trying again\n";
  EXPECT_EQ(run.out, line + line + line + line);
  // The bounds bracket the fourth read timeout ending at about 12 s, with some slack.
  EXPECT_GE(run.took, 10s);
  EXPECT_LE(run.took, 13500ms);
  EXPECT_EQ(port->open_count(), 5);
}

// A reply dripped one byte every 2.9 s, each just within the read timeout: a pass still ends one
// read timeout after its read began, so the command keeps the silent controller's shape and
// time instead of taking the whole reply after about 17 s.
TEST_F(DeviceCommands, DrippedReplyEndsWithinTheDeadlineAndOnePass) {
  auto port = bed.add_usb_serial({kRuntimeVid, 0x0464, "V1"});
  devsim::VersionController controller(
      bed, port, {VersionPass::drip(devsim::version_reply(1, 2, 3, 4), 2900ms)});
  const auto run = run_version();
  ASSERT_TRUE(run.result.has_value()) << debug(run.result.error());
  // The measured time is printed only for the log. The bounds below are what is checked.
  std::cout << "dripped reply answered after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(run.took).count() << " ms\n";
  EXPECT_EQ(std::get<2>(*run.result), "-");
  const std::string line = "error while reading from device, trying again\n";
  EXPECT_EQ(run.out, line + line + line + line);
  EXPECT_GE(run.took, 10s);
  // The upper bound is one second looser than in the silent case to allow for the drip timing.
  EXPECT_LE(run.took, 14500ms);
}

// The first pass's six zero bytes fail the header check and force a second pass. That pass's open
// triggers the unplug, and the command must then fail with the open error.
TEST_F(DeviceCommands, UnpluggedDuringTheLoopFailsAtTheNextOpen) {
  auto port = bed.add_usb_serial({kRuntimeVid, 0x0464, "V1"});
  // The second pass's open is answered by an unplug while the command reads the port.
  devsim::VersionController controller(
      bed, port, {VersionPass::send({0, 0, 0, 0, 0, 0}), VersionPass::unplug()});
  ::testing::internal::CaptureStdout();
  // Running on its own thread lets the test watch for the unplug and measure the task's CPU time
  // separately.
  devsim::TaskThread<std::expected<ZelkVersion, AppError>> task(get_zelk_vandrel_version());
  // Polls for up to 1000 × 10 ms = 10 s.
  for (int i = 0; i < 1000 && !controller.unplugged(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(controller.unplugged());
  const auto cpu_before = task.cpu_time();
  const auto unplugged_at = std::chrono::steady_clock::now();
  const auto result = task.wait_for(30s);
  const auto waited = std::chrono::steady_clock::now() - unplugged_at;
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result.has_value()) << "the command did not end";
  // The read on the dead port waits out its read timeout without spinning.
  const auto cpu = task.cpu_time() - cpu_before;
  // The CPU used after the unplug must stay under 5% of the wall time waited.
  EXPECT_LT(cpu, waited / 20) << cpu.count() << " ns of CPU in " << waited.count() << " ns";
  // 100 ms of slack below the read timeout allows for the time between the unplug and taking the
  // timestamp.
  EXPECT_GE(waited, std::chrono::milliseconds(kVersionReadTimeoutMs) - 100ms);
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(out,
            "[0, 0] does not match expected sequence [138, 85], trying again\n"
            "error while reading from device, trying again\n");
  EXPECT_EQ(error_json(result->error()),
            R"({"kind":"DeviceNotFound","message":"failed to open port to get version",)"
            R"("serialError":{"kind":"DeviceNotFound","message":"serial_open,find_device"},)"
            R"("sketchError":null})");
}

// The test itself holds the port open, so the command's first open fails at once. There is no
// retry, nothing is printed and the serial message starts with "serial_open,".
TEST_F(DeviceCommands, PortHeldByAnotherCallFailsTheFirstOpen) {
  auto port = bed.add_usb_serial({kRuntimeVid, 0x0464, "V1"});
  auto held = zelk::SerialPort::open(port->dev_node(), zelk::PortSettings{});
  ASSERT_TRUE(held.has_value());
  const auto run = run_version();
  ASSERT_FALSE(run.result.has_value());
  EXPECT_EQ(run.out, "");
  const AppError& error = run.result.error();
  EXPECT_EQ(error.kind, AppErrorKind::DeviceNotFound);
  EXPECT_EQ(error.message, "failed to open port to get version");
  ASSERT_TRUE(error.serial_error);
  EXPECT_EQ(error.serial_error->kind, zelk::SerialErrorKind::DeviceNotFound);
  EXPECT_THAT(error.serial_error->message.value_or(""), ::testing::StartsWith("serial_open,"));
}

// enter_boot_mode

TEST_F(DeviceCommands, EnterBootModeAnswersTheBootLoadersPort) {
  auto port = bed.add_usb_serial({kRuntimeVid, 0x0464, "V1"});
  // After a touch the controller brings up a boot-loader port 100 ms later, and the result is that
  // port with isDfu true.
  devsim::SerialController controller(bed, port,
                                      {.touch = devsim::TouchReaction::enter_boot_loader(100ms)});
  const auto result = runtime::block_on(enter_boot_mode({port->dev_node(), false}));
  ASSERT_TRUE(result.has_value()) << debug(result.error());
  ASSERT_TRUE(controller.boot_loader());
  EXPECT_EQ(*result, (zelk::DevicePort{controller.boot_loader()->dev_node(), true}));
}

// A port already in boot-loader mode is still opened once at 1200 baud, and the same port comes
// back as the answer.
TEST_F(DeviceCommands, EnterBootModeTouchesABootLoaderPortToo) {
  auto loader = bed.add_usb_serial({kLoaderVid, 0x0364, std::nullopt});
  devsim::SerialController controller(bed, loader, {.touch = devsim::TouchReaction::ignore()});
  const auto result = runtime::block_on(enter_boot_mode({loader->dev_node(), true}));
  ASSERT_TRUE(result.has_value()) << debug(result.error());
  EXPECT_EQ(*result, (zelk::DevicePort{loader->dev_node(), true}));
  ASSERT_TRUE(controller.wait_closed(1, 2s));
  const auto sessions = controller.sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_TRUE(sessions[0].baud_rates.contains(1200));
}

// With the touch ignored, the command opens the port once, gives up after 30 looks for a boot
// loader and takes at least 8 s.
TEST_F(DeviceCommands, EnterBootModeAgainstAControllerIgnoringTheTouch) {
  auto port = bed.add_usb_serial({kRuntimeVid, 0x0464, "V1"});
  devsim::SerialController controller(bed, port, {.touch = devsim::TouchReaction::ignore()});
  const auto start = std::chrono::steady_clock::now();
  const auto result = runtime::block_on(enter_boot_mode({port->dev_node(), false}));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(error_json(result.error()),
            R"({"kind":"DeviceNotFound","message":null,"serialError":{"kind":"BootModeFail",)"
            R"("message":"Failed to enter boot mode after 30 attempts"},"sketchError":null})");
  EXPECT_GE(took, 8s);
  EXPECT_EQ(controller.sessions().size(), 1u);
}

// A port that does not exist fails within 2 s with BootModeFail. Its message is non-empty and
// never mentions attempts, which sets it apart from the 30-attempt failure.
TEST_F(DeviceCommands, EnterBootModeOnAVanishedPortFailsAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  const auto result = runtime::block_on(enter_boot_mode({"/dev/ttyACM7", false}));
  ASSERT_FALSE(result.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "no looks for the boot loader";
  const AppError& error = result.error();
  EXPECT_EQ(error.kind, AppErrorKind::DeviceNotFound);
  EXPECT_EQ(error.message, std::nullopt);
  ASSERT_TRUE(error.serial_error);
  EXPECT_EQ(error.serial_error->kind, zelk::SerialErrorKind::BootModeFail);
  EXPECT_THAT(error.serial_error->message.value_or(""),
              ::testing::Not(::testing::AnyOf("", ::testing::HasSubstr("attempts"))));
}

// Through the dispatcher, with the real bodies.

TEST_F(DeviceCommands, DispatchedFindAnswersTheErrorObjectAsWritten) {
  // dispatch_command returns true for a known command name. A rejected answer carries the AppError
  // as a JSON object rather than as text.
  auto call = testkit::make_call("find_zelk");
  ASSERT_TRUE(dispatch_command(call.invoke));
  const auto answer = call.resolver->wait();
  ASSERT_TRUE(answer);
  ASSERT_FALSE(answer->resolved);
  EXPECT_EQ(
      answer->value.dump(),
      R"({"kind":"DeviceNotFound","message":null,)"
      R"("serialError":{"kind":"DeviceNotFound","message":"find_device"},"sketchError":null})");
}

TEST_F(DeviceCommands, DispatchedBootModeWithoutAPortTouchesNothing) {
  auto port = bed.add_usb_serial({kRuntimeVid, 0x0464, "V1"});
  // Both argument shapes are rejected with a string value before any port is touched, so the open
  // count stays at zero.
  for (const json& args : {json::object(), json{{"port", "/dev/ttyACM0"}}}) {
    auto call = testkit::make_call("enter_boot_mode", args);
    ASSERT_TRUE(dispatch_command(call.invoke));
    const auto answer = call.resolver->wait();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->resolved);
    EXPECT_TRUE(answer->value.is_string());
  }
  EXPECT_EQ(port->open_count(), 0);
}

TEST_F(DeviceCommands, DispatchedInstallationsRunTheirFlows) {
  // With no controller attached both flows send their first number and then fail in the find.
  const std::pair<const char*, int> rows[] = {{"install_setup", 32}, {"install_runtime", 48}};
  for (const auto& [name, first_status] : rows) {
    auto app = std::make_shared<testkit::RecordingApp>();
    auto call = testkit::make_call(name, json{{"binName", "image.bin"}}, app);
    ASSERT_TRUE(dispatch_command(call.invoke));
    const auto answer = call.resolver->wait();
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->resolved);
    EXPECT_EQ(answer->value.dump(),
              R"({"kind":"DeviceNotFound","message":null,)"
              R"("serialError":{"kind":"DeviceNotFound","message":"find_device"},)"
              R"("sketchError":null})")
        << name;
    EXPECT_EQ(app->log(),
              (std::vector<std::string>{"install-status " + std::to_string(first_status),
                                        "answer reject " + answer->value.dump()}))
        << name;
  }
}

TEST_F(DeviceCommands, DispatchedVersionAnswersTheTriple) {
  auto port = bed.add_usb_serial({kRuntimeVid, 0x0464, "V1"});
  devsim::VersionController controller(bed, port,
                                       {VersionPass::send(devsim::version_reply(1, 2, 3, 4))});
  auto call = testkit::make_call("get_zelk_vandrel_version");
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(dispatch_command(call.invoke));
  const auto answer = call.resolver->wait();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "buffer is: [8a, 55, 4, 3, 2, 1]\n");
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->resolved) << answer->value.dump();
  // The resolved text is the triple of device info, port and dotted version, with the port name
  // filled in from the testbed.
  EXPECT_EQ(answer->text, R"([{"deviceType":"Vandrel","serial":"V1","vid":13777,"pid":1124},)"
                          R"({"portName":")" +
                              port->dev_node() + R"(","isDfu":false},"1.2.3.4"])");
}

}  // namespace
}  // namespace updater
