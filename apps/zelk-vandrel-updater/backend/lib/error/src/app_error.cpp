/*
 * Turns an AppError into the two texts the program shows of it. name maps each kind to its
 * enumerator spelling. to_json builds the page's object with all four keys always present and
 * absent parts as null. debug builds a one-line text that nests the SerialError's own debug text.
 * Both texts use name, and both use the zelk helpers for the nested serial error.
 */
#include "updater/app_error.h"

#include "text/debug_format.h"

namespace updater {

std::string_view name(AppErrorKind kind) {
  switch (kind) {
    case AppErrorKind::DeviceNotFound:
      return "DeviceNotFound";
    case AppErrorKind::_DeviceConfigurationError:
      return "_DeviceConfigurationError";
    case AppErrorKind::FirmwareFlashError:
      return "FirmwareFlashError";
    case AppErrorKind::FirmwareBinaryNotFound:
      return "FirmwareBinaryNotFound";
    case AppErrorKind::FirmwareSaveError:
      return "FirmwareSaveError";
    case AppErrorKind::FirmwareLoadError:
      return "FirmwareLoadError";
    case AppErrorKind::HttpRequestError:
      return "HttpRequestError";
    case AppErrorKind::InvalidHash:
      return "InvalidHash";
    case AppErrorKind::ParsingError:
      return "ParsingError";
    case AppErrorKind::_SystemError:
      return "_SystemError";
    case AppErrorKind::Timeout:
      return "Timeout";
    case AppErrorKind::_TLVReadError:
      return "_TLVReadError";
    case AppErrorKind::_TLVWriteError:
      return "_TLVWriteError";
  }
  // Reached only by a value outside the listed enumerators, such as one cast from an integer; that
  // value is reported as the system error.
  return "_SystemError";
}

nlohmann::json to_json(const AppError& error) {
  // nlohmann::json keeps object keys sorted, which gives the alphabetical order.
  nlohmann::json j;
  j["kind"] = name(error.kind);
  // An absent message still gets its key, as null, so the page always sees the same four keys.
  j["message"] = error.message ? nlohmann::json(*error.message) : nullptr;
  j["serialError"] = error.serial_error ? nlohmann::json(zelk::to_json(*error.serial_error))
                                        : nlohmann::json(nullptr);
  if (error.sketch_error) {
    // These keys sort as error then tag, the reverse of the order in the debug text.
    j["sketchError"] = {{"error", error.sketch_error->error}, {"tag", error.sketch_error->tag}};
  } else {
    j["sketchError"] = nullptr;
  }
  return j;
}

std::string debug(const AppErrorSketchData& data) {
  return "AppErrorSketchData { tag: " + std::to_string(data.tag) +
         ", error: " + std::to_string(data.error) + " }";
}

std::string debug(const AppError& error) {
  return "AppError { kind: " + std::string(name(error.kind)) + ", sketch_error: " +
         text::debug_option(error.sketch_error,
                            [](const AppErrorSketchData& d) { return debug(d); }) +
         ", serial_error: " +
         text::debug_option(error.serial_error,
                            [](const zelk::SerialError& e) { return zelk::debug(e); }) +
         ", message: " + text::debug_option(error.message) + " }";
}

}  // namespace updater
