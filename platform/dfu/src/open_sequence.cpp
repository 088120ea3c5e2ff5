/*
 * Runs the opening exchange with a DFU device as a state machine. Each call to next takes the
 * reply to the request returned by the previous call and returns the next GET_DESCRIPTOR request,
 * Done, or an error. The phases read the device descriptor, the string language list, the
 * configuration header, and then the full configuration. If needed, they next fetch the DFU
 * functional descriptor on its own, and they end with the interface string, which is parsed as a
 * DfuSe memory layout. Everything learned is collected in target_, while configuration_index_ and
 * string_index_ carry the search position and the chosen string from one call to the next.
 */
#include "dfu/open_sequence.h"

#include "dfu/format.h"

namespace dfu {
namespace {

// Wraps a failed control transfer as a Transfer error that names the descriptor being read. Its
// std::unexpected result converts into any std::expected with Error as its error type, so next can
// return it directly.
std::unexpected<Error> failed(std::string_view what, const TransferError& error) {
  return std::unexpected(
      Error::make(ErrorKind::Transfer, dfu::format("reading the {} failed: {}", what, error.text)));
}

}  // namespace

// Only the wanted interface and alternate setting are known at construction; next fills in the
// rest of target_ as replies arrive.
OpenSequence::OpenSequence(std::uint8_t interface, std::uint8_t alternate) {
  target_.interface = interface;
  target_.alternate = alternate;
}

// Builds a standard GET_DESCRIPTOR setup. wValue packs the type into the high byte and the index
// into the low byte, so type 0x03 with index 5 gives 0x0305. wIndex carries the language, which is
// non-zero only for the interface string request.
ControlIn OpenSequence::get_descriptor(std::uint8_t type, std::uint8_t index,
                                       std::uint16_t language, std::uint16_t length) {
  return ControlIn{Setup{kStandardIn, kGetDescriptor,
                         static_cast<std::uint16_t>((type << 8) | index), language, length}};
}

// In Start the reply is ignored because nothing has been sent yet, and every later phase first
// checks it for a transfer failure. Each case sets phase_ before returning the request whose
// answer that phase parses, so replies must come back in the order the requests were issued. The
// time point is not used here.
std::expected<Step, Error> OpenSequence::next(Reply reply,
                                              std::chrono::steady_clock::time_point /*now*/) {
  switch (phase_) {
    case Phase::Start:
      phase_ = Phase::Device;
      // The device descriptor comes first because its num_configurations bounds the configuration
      // search in after_configuration.
      return get_descriptor(kDescriptorDevice, 0, 0, kDeviceDescriptorLength);

    case Phase::Device: {
      if (!reply) return failed("device descriptor", reply.error());
      auto device = parse_device_descriptor(*reply);
      if (!device) return std::unexpected(device.error());
      target_.device = *device;
      phase_ = Phase::Languages;
      // String descriptor index 0 is the list of language IDs rather than a string; its first
      // entry is later used to request the interface string.
      return get_descriptor(kDescriptorString, 0, 0, kMaxDescriptorLength);
    }

    case Phase::Languages: {
      if (!reply) return failed("string language list", reply.error());
      auto languages = parse_language_ids(*reply);
      if (!languages) return std::unexpected(languages.error());
      // An empty list leaves no language to ask for the interface string in, so opening stops
      // here.
      if (languages->empty()) {
        return std::unexpected(
            Error::make(ErrorKind::BadDescriptor, "the device lists no string language"));
      }
      target_.language = languages->front();
      phase_ = Phase::ConfigurationHeader;
      // Only the fixed-size header is read first, to learn the total length of the configuration
      // together with all its interface and class descriptors.
      return get_descriptor(kDescriptorConfiguration, configuration_index_, 0,
                            kConfigurationHeaderLength);
    }

    case Phase::ConfigurationHeader: {
      if (!reply) return failed("configuration descriptor", reply.error());
      auto total = parse_configuration_length(*reply);
      if (!total) return std::unexpected(total.error());
      phase_ = Phase::Configuration;
      // The second read of the same configuration index asks for exactly the total length the
      // header reported.
      return get_descriptor(kDescriptorConfiguration, configuration_index_, 0, *total);
    }

    case Phase::Configuration: {
      if (!reply) return failed("configuration descriptor", reply.error());
      auto config = parse_configuration(*reply);
      if (!config) return std::unexpected(config.error());
      // after_configuration sets phase_ itself, and it may loop back to ConfigurationHeader with
      // the next index.
      return after_configuration(*config);
    }

    case Phase::Functional: {
      // This phase is reached only when neither the interface's settings nor the configuration
      // held a functional descriptor. A failed direct request therefore ends opening as
      // BadDescriptor, not as a Transfer error.
      if (!reply) {
        return std::unexpected(Error::make(
            ErrorKind::BadDescriptor,
            dfu::format("interface {} has no DFU functional descriptor, and GET_DESCRIPTOR for "
                        "type 0x21 failed: {}",
                        target_.interface, reply.error().text)));
      }
      auto functional = parse_functional_descriptor(*reply);
      if (!functional) return std::unexpected(functional.error());
      target_.functional = *functional;
      return request_interface_string();
    }

    case Phase::InterfaceString: {
      if (!reply) return failed("interface string", reply.error());
      auto text = parse_string_descriptor(*reply);
      if (!text) return std::unexpected(text.error());
      target_.interface_string = *text;
      // The raw string is stored before it is parsed, and a string that is not a DfuSe layout
      // fails opening with parse_memory_layout's error.
      auto layout = parse_memory_layout(*text);
      if (!layout) return std::unexpected(layout.error());
      target_.layout = std::move(*layout);
      phase_ = Phase::Finished;
      return Done{};
    }

    // Calls after completion keep returning Done without sending anything.
    case Phase::Finished:
      return Done{};
  }
  // Reached only if phase_ holds a value that no case names.
  return Done{};
}

// Looks up the wanted setting in the parsed configuration and requires a DFU class and subclass
// plus a non-zero string index. It then locates the functional descriptor, and returns either
// another configuration header request, a direct functional descriptor request, or the interface
// string request.
std::expected<Step, Error> OpenSequence::after_configuration(
    const ConfigurationDescriptor& config) {
  const InterfaceSetting* setting = config.find(target_.interface, target_.alternate);
  if (setting == nullptr) {
    // Look in the next configuration, if the device has one.
    if (configuration_index_ + 1 < target_.device.num_configurations) {
      // With num_configurations 2, a miss at index 0 moves on to index 1. A miss at index 1 fails
      // the test 2 < 2, so the error below is returned.
      ++configuration_index_;
      phase_ = Phase::ConfigurationHeader;
      return get_descriptor(kDescriptorConfiguration, configuration_index_, 0,
                            kConfigurationHeaderLength);
    }
    return std::unexpected(
        Error::make(ErrorKind::BadDescriptor,
                    dfu::format("no configuration has interface {} alternate setting {}",
                                target_.interface, target_.alternate)));
  }
  if (setting->interface_class != kDfuInterfaceClass ||
      setting->interface_subclass != kDfuInterfaceSubclass) {
    return std::unexpected(Error::make(
        ErrorKind::BadDescriptor,
        dfu::format("interface {} alternate setting {} is class {:#04x} subclass {:#04x}, not DFU",
                    target_.interface, target_.alternate, setting->interface_class,
                    setting->interface_subclass)));
  }
  // String index 0 means the setting has no string, and without the string there is no memory
  // layout to plan a download against.
  if (setting->string_index == 0) {
    return std::unexpected(Error::make(
        ErrorKind::BadLayout,
        dfu::format("interface {} alternate setting {} has no interface string, so no DfuSe "
                    "memory layout",
                    target_.interface, target_.alternate)));
  }
  // Saved for request_interface_string, which may run in a later call after the Functional phase.
  string_index_ = setting->string_index;

  // The functional descriptor follows the interface's settings, or sits in the configuration.
  std::optional<FunctionalDescriptor> functional;
  // Every setting with the wanted interface number is searched, not only the wanted alternate, and
  // the first descriptor found wins. A malformed descriptor in any of them ends opening.
  for (const auto& candidate : config.settings) {
    if (candidate.number != target_.interface) continue;
    auto found = find_functional_descriptor(candidate.extra);
    if (!found) return std::unexpected(found.error());
    if (*found) {
      functional = *found;
      break;
    }
  }
  if (!functional) {
    // Falls back to the descriptors carried by the configuration outside any setting; this search
    // may also find nothing.
    auto found = find_functional_descriptor(config.extra);
    if (!found) return std::unexpected(found.error());
    functional = *found;
  }
  // Still none, so the device is asked for the descriptor directly and the answer is handled in
  // the Functional phase.
  if (!functional) {
    phase_ = Phase::Functional;
    return get_descriptor(kDescriptorDfuFunctional, 0, 0, kFunctionalDescriptorLength);
  }
  target_.functional = *functional;
  return request_interface_string();
}

// Common end of both paths that obtain a functional descriptor. A device whose attributes forbid
// download is refused before its string is requested, and otherwise string string_index_ is
// fetched in the first listed language.
std::expected<Step, Error> OpenSequence::request_interface_string() {
  if (!target_.functional.can_download()) {
    return std::unexpected(Error::make(
        ErrorKind::BadDescriptor,
        dfu::format("DFU functional descriptor attributes {:#04x} do not allow a download",
                    target_.functional.attributes)));
  }
  phase_ = Phase::InterfaceString;
  return get_descriptor(kDescriptorString, string_index_, target_.language, kMaxDescriptorLength);
}

}  // namespace dfu
