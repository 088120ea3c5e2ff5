/*
 * Turns DFU request, state and status values into the names used in messages, and decodes the
 * GETSTATUS reply. Values outside the known enumerators fall back to a generic label. For states
 * and statuses that label carries the raw number, since parse_status casts device bytes straight
 * into those enums.
 */
#include "dfu/protocol.h"

#include "dfu/format.h"

namespace dfu {

// Unlike the two functions below, the fallback is a fixed word without the number, which lets it
// return a string_view to a literal.
std::string_view request_name(Request request) {
  switch (request) {
    case Request::Detach:
      return "DETACH";
    case Request::Dnload:
      return "DNLOAD";
    case Request::Upload:
      return "UPLOAD";
    case Request::GetStatus:
      return "GETSTATUS";
    case Request::ClrStatus:
      return "CLRSTATUS";
    case Request::GetState:
      return "GETSTATE";
    case Request::Abort:
      return "ABORT";
  }
  return "request";
}

std::string state_name(State state) {
  switch (state) {
    case State::AppIdle:
      return "appIDLE";
    case State::AppDetach:
      return "appDETACH";
    case State::DfuIdle:
      return "dfuIDLE";
    case State::DnloadSync:
      return "dfuDNLOAD-SYNC";
    case State::DnBusy:
      return "dfuDNBUSY";
    case State::DnloadIdle:
      return "dfuDNLOAD-IDLE";
    case State::ManifestSync:
      return "dfuMANIFEST-SYNC";
    case State::Manifest:
      return "dfuMANIFEST";
    case State::ManifestWaitReset:
      return "dfuMANIFEST-WAIT-RESET";
    case State::UploadIdle:
      return "dfuUPLOAD-IDLE";
    case State::DfuError:
      return "dfuERROR";
  }
  // A state byte no case names, such as 42, prints as "state 42".
  return dfu::format("state {}", static_cast<int>(state));
}

std::string status_name(Status status) {
  switch (status) {
    case Status::Ok:
      return "OK";
    case Status::ErrTarget:
      return "errTARGET";
    case Status::ErrFile:
      return "errFILE";
    case Status::ErrWrite:
      return "errWRITE";
    case Status::ErrErase:
      return "errERASE";
    case Status::ErrCheckErased:
      return "errCHECK_ERASED";
    case Status::ErrProg:
      return "errPROG";
    case Status::ErrVerify:
      return "errVERIFY";
    case Status::ErrAddress:
      return "errADDRESS";
    case Status::ErrNotDone:
      return "errNOTDONE";
    case Status::ErrFirmware:
      return "errFIRMWARE";
    case Status::ErrVendor:
      return "errVENDOR";
    case Status::ErrUsbr:
      return "errUSBR";
    case Status::ErrPor:
      return "errPOR";
    case Status::ErrUnknown:
      return "errUNKNOWN";
    case Status::ErrStalledPkt:
      return "errSTALLEDPKT";
  }
  // The width 4 includes the 0x prefix, so an unknown status 0x20 prints as "status 0x20".
  return dfu::format("status {:#04x}", static_cast<int>(status));
}

// The width 10 is eight hex digits plus the prefix, so 0x8040000 prints as 0x08040000.
std::string hex32(std::uint32_t value) {
  return dfu::format("{:#010x}", value);
}

// Any length other than exactly six is a Protocol error, whether short or long. bwPollTimeout is
// three little-endian bytes: bytes 1 to 3 of 0x10, 0x27, 0x00 give 0x2710, which is 10000 ms. The
// status and state bytes are cast without a range check.
std::expected<StatusReply, Error> parse_status(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != 6) {
    return std::unexpected(
        Error::make(ErrorKind::Protocol,
                    dfu::format("GETSTATUS answered {} byte(s), expected 6", bytes.size())));
  }
  return StatusReply{
      .status = static_cast<Status>(bytes[0]),
      .poll_timeout_ms = static_cast<std::uint32_t>(bytes[1] | (bytes[2] << 8) | (bytes[3] << 16)),
      .state = static_cast<State>(bytes[4]),
      .string_index = bytes[5]};
}

}  // namespace dfu
