/*
 * Exercises dispatch_command against fake bodies that record what reached them, through testkit
 * page calls whose resolver can be waited on and counted. Each test builds its own table, mostly
 * from Fakes, and checks one rule of the surface: exact-name matching, the JSON of each answer,
 * argument decoding and its refusal texts, inline versus task answering, concurrency between
 * tasks, and how body, language and writer failures reach the page.
 */
#include "updater/command_surface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "testkit/page_call.h"

namespace updater {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testkit::make_call;

// The ids appear in the expected JSON in decimal: 0x35D1 is 13777 and 0x0464 is 1124.
const zelk::DeviceInfo kVandrel{zelk::DeviceType::Vandrel, "-", 0x35D1, 0x0464};
const zelk::DevicePort kVandrelPort{"/dev/ttyACM0", false};
const zelk::DevicePort kLoaderPort{"/dev/ttyACM1", true};

// A body failure whose JSON form the failure test checks field by field.
AppError find_failure() {
  return AppError::from_serial(
      AppErrorKind::DeviceNotFound,
      zelk::SerialError::make(zelk::SerialErrorKind::DeviceNotFound, "find_device"));
}

// Fake bodies that record what reached them.
struct Fakes {
  // Atomic because task bodies run on pool threads while the test thread reads the count.
  std::atomic<int> runs{0};
  // Guards port, bin_name and handle, which task bodies write from pool threads.
  std::mutex mutex;
  std::optional<zelk::DevicePort> port;
  std::optional<std::string> bin_name;
  AppHandlePtr handle;
  // Written only by immediate bodies, which run on the dispatching thread, so it needs no lock.
  std::thread::id immediate_thread;

  // The lambdas capture this, so a Fakes must outlive every task spawned from its table; each test
  // waits for the answer before its Fakes goes.
  CommandTable table() {
    CommandTable t;
    t.find_zelk = [this]() -> CommandTask<FoundZelk> {
      ++runs;
      co_return FoundZelk{kVandrel, kVandrelPort};
    };
    t.get_zelk_vandrel_version = [this]() -> CommandTask<ZelkVersion> {
      ++runs;
      co_return ZelkVersion{kVandrel, kVandrelPort, "1.2.3.4"};
    };
    t.enter_boot_mode = [this](zelk::DevicePort p) -> CommandTask<zelk::DevicePort> {
      ++runs;
      std::lock_guard lock(mutex);
      port = p;
      co_return kLoaderPort;
    };
    // One lambda serves both install commands, since they share a signature and install_task.
    auto install = [this](AppHandlePtr h, std::string name) -> CommandTask<void> {
      ++runs;
      std::lock_guard lock(mutex);
      handle = h;
      bin_name = name;
      co_return std::expected<void, AppError>{};
    };
    t.install_setup = install;
    t.install_runtime = install;
    t.get_application_metadata = [this](AppHandlePtr h) -> CommandTask<std::string> {
      ++runs;
      std::lock_guard lock(mutex);
      handle = h;
      // Already-written JSON text, which settle must pass through without quoting.
      co_return std::string(R"([{"version":"1.0.0"},"Remote"])");
    };
    t.has_zelk_drivers = [this] {
      ++runs;
      immediate_thread = std::this_thread::get_id();
      return true;
    };
    t.install_zelk_drivers = [this] {
      ++runs;
      immediate_thread = std::this_thread::get_id();
      return false;
    };
    t.get_application_version = [this] {
      ++runs;
      immediate_thread = std::this_thread::get_id();
      return std::string("1.0");
    };
    t.get_application_language = [this]() -> std::expected<std::string, os::IoError> {
      ++runs;
      immediate_thread = std::this_thread::get_id();
      return "it-IT";
    };
    return t;
  }
};

struct Row {
  const char* name;
  json args;
  // The exact resolved text, compared byte for byte, so field order and compact spacing matter.
  const char* answer;  // resolved JSON text
};

// Runs all ten commands, each with a fresh Fakes, and checks every route end to end.
TEST(CommandSurface, EveryCommandByNameAnswersItsJson) {
  const Row rows[] = {
      {"find_zelk", json::object(),
       R"([{"deviceType":"Vandrel","serial":"-","vid":13777,"pid":1124},)"
       R"({"portName":"/dev/ttyACM0","isDfu":false}])"},
      {"get_zelk_vandrel_version", json::object(),
       R"([{"deviceType":"Vandrel","serial":"-","vid":13777,"pid":1124},)"
       R"({"portName":"/dev/ttyACM0","isDfu":false},"1.2.3.4"])"},
      {"enter_boot_mode", json{{"port", {{"portName", "/dev/ttyACM0"}, {"isDfu", false}}}},
       R"({"portName":"/dev/ttyACM1","isDfu":true})"},
      {"install_setup", json{{"binName", "setup.bin"}}, "null"},
      {"install_runtime", json{{"binName", "runtime.bin"}}, "null"},
      {"get_application_metadata", json::object(), R"([{"version":"1.0.0"},"Remote"])"},
      {"has_zelk_drivers", json::object(), "true"},
      {"install_zelk_drivers", json::object(), "false"},
      {"get_application_version", json::object(), R"("1.0")"},
      {"get_application_language", json::object(), R"("it-IT")"},
  };
  for (const auto& row : rows) {
    Fakes fakes;
    auto call = make_call(row.name, row.args);
    ASSERT_TRUE(dispatch_command(fakes.table(), call.invoke)) << row.name;
    const auto answer = call.resolver->wait();
    ASSERT_TRUE(answer) << row.name;
    EXPECT_TRUE(answer->resolved) << row.name << ": " << answer->value.dump();
    EXPECT_EQ(answer->text, row.answer) << row.name;
    // Exactly one body run proves the name reached its own route and ran it once.
    EXPECT_EQ(fakes.runs, 1) << row.name;
    ASSERT_TRUE(call.finished()) << row.name;
    // A count of one proves the call was answered exactly once, never resolved and rejected both.
    EXPECT_EQ(call.resolver->count(), 1u) << row.name;
  }
}

TEST(CommandSurface, BodiesReceiveTheirDecodedArguments) {
  Fakes fakes;
  // The port in its array form, name then isDfu, must decode to the same DevicePort as the object
  // form.
  auto boot = make_call("enter_boot_mode", json{{"port", json::array({"/dev/ttyACM3", true})}});
  ASSERT_TRUE(dispatch_command(fakes.table(), boot.invoke));
  ASSERT_TRUE(boot.resolver->wait());
  EXPECT_EQ(fakes.port, (zelk::DevicePort{"/dev/ttyACM3", true}));

  auto install = make_call("install_setup", json{{"binName", "setup.bin"}});
  ASSERT_TRUE(dispatch_command(fakes.table(), install.invoke));
  ASSERT_TRUE(install.resolver->wait());
  EXPECT_EQ(fakes.bin_name, "setup.bin");
  // The install body must get the invoke's own app handle, not a value from the arguments.
  EXPECT_EQ(fakes.handle, install.invoke.app);
}

// Uses the real table, so the shipped version constant reaches the page as a JSON string.
TEST(CommandSurface, ProductionVersionIsTheBackEndConstant) {
  auto call = make_call("get_application_version");
  ASSERT_TRUE(dispatch_command(call.invoke));
  // A zero wait suffices because immediate commands resolve before dispatch returns.
  const auto answer = call.resolver->wait(0ms);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, R"("1.0")");
}

// Each immediate command must be counted answered as soon as dispatch returns, and its body must
// have run on this thread.
TEST(CommandSurface, ImmediateCommandsAnswerOnTheCallingThreadBeforeReturning) {
  for (const char* name : {"has_zelk_drivers", "install_zelk_drivers", "get_application_version",
                           "get_application_language"}) {
    Fakes fakes;
    auto call = make_call(name);
    ASSERT_TRUE(dispatch_command(fakes.table(), call.invoke));
    EXPECT_EQ(call.resolver->count(), 1u) << name;
    EXPECT_EQ(fakes.immediate_thread, std::this_thread::get_id()) << name;
  }
}

// Near-miss names in case, spacing, prefix, suffix, emptiness and a trailing newline must all be
// refused untouched.
TEST(CommandSurface, NamesMatchExactly) {
  for (const char* name : {"Find_Zelk", "find_zelk ", " find_zelk", "FIND_ZELK", "find",
                           "find_zelk_", "", "get_application_version\n"}) {
    Fakes fakes;
    auto call = make_call(name);
    EXPECT_FALSE(dispatch_command(fakes.table(), call.invoke)) << name;
    ASSERT_TRUE(call.finished()) << name;
    EXPECT_EQ(call.resolver->count(), 0u) << name;
    // No body runs and no answer is given for a refused name.
    EXPECT_EQ(fakes.runs, 0) << name;
  }
  Fakes fakes;
  // Ten bytes, a trailing NUL included: equal up to the NUL but longer, so the name must not
  // match.
  auto call = make_call(std::string("find_zelk\0", 10));
  EXPECT_FALSE(dispatch_command(fakes.table(), call.invoke));
}

struct BadArgs {
  const char* name;
  webview::InvokeBody body;
  const char* text;
};

// Refused arguments: no key, the port's fields at the top level instead of under "port", an array
// body, a bytes payload, a null body, and binName of every non-string JSON type.
TEST(CommandSurface, MissingOrMalformedArgumentFailsWithItsTextAndTheBodyDoesNotRun) {
  const BadArgs rows[] = {
      {"enter_boot_mode", json::object(),
       "invalid args `port` for command `enter_boot_mode`: command enter_boot_mode missing "
       "required key port"},
      {"enter_boot_mode", json{{"portName", "/dev/ttyACM0"}, {"isDfu", false}},
       "invalid args `port` for command `enter_boot_mode`: command enter_boot_mode missing "
       "required key port"},
      {"enter_boot_mode", json::array({"port"}),
       "invalid args `port` for command `enter_boot_mode`: command enter_boot_mode missing "
       "required key port"},
      {"enter_boot_mode", std::vector<std::uint8_t>{1, 2, 3},
       "invalid args `port` for command `enter_boot_mode`: command enter_boot_mode expected a "
       "value for key port but the IPC call used a bytes payload"},
      {"install_setup", json{{"binName", 5}},
       "invalid args `binName` for command `install_setup`: invalid type: integer `5`, expected "
       "a string"},
      {"install_setup", json{{"binName", nullptr}},
       "invalid args `binName` for command `install_setup`: invalid type: null, expected a "
       "string"},
      {"install_runtime", json{{"binName", -3}},
       "invalid args `binName` for command `install_runtime`: invalid type: integer `-3`, "
       "expected a string"},
      {"install_runtime", json{{"binName", true}},
       "invalid args `binName` for command `install_runtime`: invalid type: boolean `true`, "
       "expected a string"},
      {"install_runtime", json{{"binName", 2.0}},
       "invalid args `binName` for command `install_runtime`: invalid type: floating point "
       "`2.0`, expected a string"},
      {"install_runtime", json{{"binName", 1.5}},
       "invalid args `binName` for command `install_runtime`: invalid type: floating point "
       "`1.5`, expected a string"},
      {"install_runtime", json{{"binName", json::array({"a"})}},
       "invalid args `binName` for command `install_runtime`: invalid type: sequence, expected a "
       "string"},
      {"install_runtime", json{{"binName", json::object()}},
       "invalid args `binName` for command `install_runtime`: invalid type: map, expected a "
       "string"},
      {"install_runtime", json{{"handle", 1}},
       "invalid args `binName` for command `install_runtime`: command install_runtime missing "
       "required key binName"},
      {"install_setup", nullptr,
       "invalid args `binName` for command `install_setup`: command install_setup missing "
       "required key binName"},
      {"install_setup", std::vector<std::uint8_t>{},
       "invalid args `binName` for command `install_setup`: command install_setup expected a "
       "value for key binName but the IPC call used a bytes payload"},
  };
  for (const auto& row : rows) {
    Fakes fakes;
    auto call = make_call(row.name, row.body);
    ASSERT_TRUE(dispatch_command(fakes.table(), call.invoke)) << row.text;
    const auto answer = call.resolver->wait();
    ASSERT_TRUE(answer) << row.text;
    EXPECT_FALSE(answer->resolved) << row.text;
    EXPECT_EQ(answer->value, json(row.text));
    // Zero runs proves decoding fails before the body is called.
    EXPECT_EQ(fakes.runs, 0) << row.text;
  }
}

// The port reader's own messages must reach the page unchanged behind the command's argument
// prefix.
TEST(CommandSurface, PortReaderRefusalsReachThePageAsArgumentTexts) {
  const std::string prefix = "invalid args `port` for command `enter_boot_mode`: ";
  const std::pair<json, const char*> rows[] = {
      {json("/dev/ttyACM0"), "invalid type: string \"/dev/ttyACM0\", expected struct DevicePort"},
      {json(7), "invalid type: integer `7`, expected struct DevicePort"},
      {json(nullptr), "invalid type: null, expected struct DevicePort"},
      {json::array(), "invalid length 0, expected struct DevicePort with 2 elements"},
      {json::array({"/dev/ttyACM0", true, 1}),
       "invalid length 3, expected fewer elements in array"},
      {json{{"isDfu", true}}, "missing field `portName`"},
      {json{{"portName", "/dev/ttyACM0"}}, "missing field `isDfu`"},
      {json{{"portName", "/dev/ttyACM0"}, {"isDfu", "yes"}},
       "invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& [port, cause] : rows) {
    Fakes fakes;
    auto call = make_call("enter_boot_mode", json{{"port", port}});
    ASSERT_TRUE(dispatch_command(fakes.table(), call.invoke));
    const auto answer = call.resolver->wait();
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->resolved);
    EXPECT_EQ(answer->value, json(prefix + cause)) << port.dump();
    EXPECT_EQ(fakes.runs, 0);
  }
}

// Unknown keys and a page-sent "handle" are ignored: install still gets the invoke's handle, and
// find and metadata run with stray keys present.
TEST(CommandSurface, ExtraKeysAndAPageSentHandleAreIgnored) {
  Fakes fakes;
  auto call = make_call("install_runtime",
                        json{{"binName", "runtime.bin"}, {"handle", "not a handle"}, {"x", 1}});
  ASSERT_TRUE(dispatch_command(fakes.table(), call.invoke));
  const auto answer = call.resolver->wait();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->resolved);
  EXPECT_EQ(answer->text, "null");
  EXPECT_EQ(fakes.bin_name, "runtime.bin");
  EXPECT_EQ(fakes.handle, call.invoke.app);

  auto find = make_call("find_zelk", json{{"port", 5}, {"handle", nullptr}});
  ASSERT_TRUE(dispatch_command(fakes.table(), find.invoke));
  ASSERT_TRUE(find.resolver->wait());
  EXPECT_TRUE(find.resolver->wait()->resolved);

  auto metadata = make_call("get_application_metadata", json{{"handle", 3}});
  ASSERT_TRUE(dispatch_command(fakes.table(), metadata.invoke));
  ASSERT_TRUE(metadata.resolver->wait());
  EXPECT_EQ(fakes.handle, metadata.invoke.app);
}

// A rejection carries the whole AppError object; absent parts appear as JSON null rather than
// being left out.
TEST(CommandSurface, BodyFailureRejectsWithTheAppErrorObject) {
  CommandTable table = Fakes{}.table();
  table.find_zelk = []() -> CommandTask<FoundZelk> { co_return std::unexpected(find_failure()); };
  auto call = make_call("find_zelk");
  ASSERT_TRUE(dispatch_command(table, call.invoke));
  const auto answer = call.resolver->wait();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->resolved);
  EXPECT_EQ(
      answer->value.dump(),
      R"({"kind":"DeviceNotFound","message":null,)"
      R"("serialError":{"kind":"DeviceNotFound","message":"find_device"},"sketchError":null})");
}

// Dispatch must not wait for one task before starting the next.
TEST(CommandSurface, TwoFindsAtOnceBothRunAndBothAnswer) {
  // Each find waits until the other has started: both answer only if they run side by side.
  std::mutex mutex;
  std::condition_variable cv;
  int started = 0;
  CommandTable table = Fakes{}.table();
  table.find_zelk = [&]() -> CommandTask<FoundZelk> {
    std::unique_lock lock(mutex);
    ++started;
    cv.notify_all();
    // Run one after another, the first find would wait ten seconds and then fail, so the test
    // passes only when both run at once.
    if (!cv.wait_for(lock, 10s, [&] { return started == 2; })) {
      co_return std::unexpected(find_failure());
    }
    co_return FoundZelk{kVandrel, kVandrelPort};
  };
  auto first = make_call("find_zelk");
  auto second = make_call("find_zelk");
  ASSERT_TRUE(dispatch_command(table, first.invoke));
  ASSERT_TRUE(dispatch_command(table, second.invoke));
  for (auto* call : {&first, &second}) {
    const auto answer = call->resolver->wait();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->resolved);
  }
}

// The body blocks until released, so a zero count right after dispatch proves dispatch returned
// while the body was still running.
TEST(CommandSurface, TaskCommandsReturnBeforeTheirBodyEnds) {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  CommandTable table = Fakes{}.table();
  table.get_zelk_vandrel_version = [&]() -> CommandTask<ZelkVersion> {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, 10s, [&] { return release; });
    co_return ZelkVersion{kVandrel, kVandrelPort, "-"};
  };
  auto call = make_call("get_zelk_vandrel_version");
  ASSERT_TRUE(dispatch_command(table, call.invoke));
  EXPECT_EQ(call.resolver->count(), 0u);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  const auto answer = call.resolver->wait();
  ASSERT_TRUE(answer);
  // The "-" that this body returns as the version comes last in the resolved array.
  EXPECT_THAT(answer->text, ::testing::EndsWith(R"(,"-"])"));
}

// A language failure writes one stdout line with the error's debug text and rejects with a bare
// null.
TEST(CommandSurface, LanguageFailureWritesItsLineAndRejectsWithNull) {
  CommandTable table = Fakes{}.table();
  table.get_application_language = []() -> std::expected<std::string, os::IoError> {
    return std::unexpected(os::IoError::custom(os::IoErrorKind::NotFound,
                                               "no locale set in LC_ALL, LC_MESSAGES or LANG"));
  };
  auto call = make_call("get_application_language");
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(dispatch_command(table, call.invoke));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "get_language error: Custom { kind: NotFound, error: \"no locale set in LC_ALL, "
            "LC_MESSAGES or LANG\" }\n");
  const auto answer = call.resolver->wait(0ms);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->resolved);
  EXPECT_TRUE(answer->value.is_null());
}

// A result the JSON writer cannot write is rejected with the writer's message instead of
// resolving.
TEST(CommandSurface, AResultTheWriterRefusesFailsWithItsText) {
  CommandTable table = Fakes{}.table();
  table.enter_boot_mode = [](zelk::DevicePort) -> CommandTask<zelk::DevicePort> {
    // The byte 0xFF cannot appear in UTF-8, so dumping this port name throws.
    co_return zelk::DevicePort{"/dev/tty\xff", true};
  };
  auto call = make_call("enter_boot_mode", json{{"port", {{"portName", "a"}, {"isDfu", false}}}});
  ASSERT_TRUE(dispatch_command(table, call.invoke));
  const auto answer = call.resolver->wait();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->resolved);
  ASSERT_TRUE(answer->value.is_string());
  EXPECT_THAT(answer->value.get<std::string>(), ::testing::HasSubstr("invalid UTF-8"));
}

}  // namespace
}  // namespace updater
