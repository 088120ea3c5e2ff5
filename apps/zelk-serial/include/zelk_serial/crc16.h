#pragma once

// CRC-16/MODBUS, the check the controller appends to its frames.

#include <cstdint>
#include <span>

namespace zelk {

// Initial value 0xFFFF, reflected polynomial 0xA001, no final XOR; 0xFFFF for an empty run.
[[nodiscard]] std::uint16_t crc16_modbus(std::span<const std::uint8_t> bytes);

}  // namespace zelk
