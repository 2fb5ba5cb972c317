// I/O result codes: 0 for success, else a DOS-style error number. Host
// failures (errno values) are mapped to these codes in one table.
#pragma once

#include <cstdint>

namespace rbear {

using IoCode = std::uint16_t;

inline constexpr IoCode kIoOk = 0;
inline constexpr IoCode kIoFileNotFound = 2;
inline constexpr IoCode kIoPathNotFound = 3;
inline constexpr IoCode kIoTooManyOpenFiles = 4;
inline constexpr IoCode kIoAccessDenied = 5;
inline constexpr IoCode kIoNotSameDevice = 17;
inline constexpr IoCode kIoDiskWriteError = 101;  // disk full: fewer bytes written than handed over
inline constexpr IoCode kIoFileNotOpen = 103;
inline constexpr IoCode kIoNotOpenForInput = 104;
inline constexpr IoCode kIoNotOpenForOutput = 105;
inline constexpr IoCode kIoWriteProtected = 150;
inline constexpr IoCode kIoDriveNotReady = 152;
inline constexpr IoCode kIoDeviceWriteFault = 160;
inline constexpr IoCode kIoDeviceReadFault = 161;
inline constexpr IoCode kIoHardwareFailure = 162;

// Which way the failing operation moved data; only EIO depends on it.
enum class IoDirection : std::uint8_t { kOther, kReading, kWriting };

// The one table from errno to I/O result code. errno 0 (no reason given,
// as for a short write) maps to 101 when writing and 162 otherwise.
[[nodiscard]] IoCode io_code_from_errno(int err, IoDirection direction);

}  // namespace rbear
