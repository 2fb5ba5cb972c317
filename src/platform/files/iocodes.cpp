// The one table from errno to the program's I/O result codes.
#include "platform/files/iocodes.h"

#include <cerrno>

namespace rbear {

namespace {

struct ErrnoCode {
  int err;
  IoCode code;
};

// Host failures and the codes they are reported as. EIO depends on the
// direction and is decided below; anything not listed is a hardware failure.
constexpr ErrnoCode kErrnoTable[] = {
    {ENOENT, kIoFileNotFound},     {ENOTDIR, kIoPathNotFound},    {ENAMETOOLONG, kIoPathNotFound},
    {EMFILE, kIoTooManyOpenFiles}, {ENFILE, kIoTooManyOpenFiles}, {EACCES, kIoAccessDenied},
    {EPERM, kIoAccessDenied},      {EISDIR, kIoAccessDenied},     {ELOOP, kIoAccessDenied},
    {EBUSY, kIoAccessDenied},      {ETXTBSY, kIoAccessDenied},    {EEXIST, kIoAccessDenied},
    {EXDEV, kIoNotSameDevice},     {ENOSPC, kIoDiskWriteError},   {EFBIG, kIoDiskWriteError},
    {EDQUOT, kIoDiskWriteError},   {EROFS, kIoWriteProtected},    {ENXIO, kIoDriveNotReady},
    {ENODEV, kIoDriveNotReady},
};

}  // namespace

IoCode io_code_from_errno(int err, IoDirection direction) {
  if (err == 0) {
    return direction == IoDirection::kWriting ? kIoDiskWriteError : kIoHardwareFailure;
  }
  if (err == EIO) {
    return direction == IoDirection::kReading ? kIoDeviceReadFault : kIoDeviceWriteFault;
  }
  for (const ErrnoCode& row : kErrnoTable) {
    if (row.err == err) return row.code;
  }
  return kIoHardwareFailure;
}

}  // namespace rbear
