/*
 * Computes the CRC-16/MODBUS of a byte span, least significant bit first with reflected polynomial
 * 0xA001, starting from 0xFFFF.
 */
#include "zelk_serial/crc16.h"

namespace zelk {

std::uint16_t crc16_modbus(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0xFFFF;
  for (const std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1U) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001U)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
  }
  // No final XOR is applied; empty input gives 0xFFFF.
  return crc;
}

}  // namespace zelk
