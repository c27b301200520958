#include "platform/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>

namespace platform {

bool FillSecureRandom(void* bytes, std::size_t size) {
  auto* at = static_cast<unsigned char*>(bytes);
  while (size > 0) {
    // A large request may be answered in part, or cut short by a signal.
    ssize_t got = ::getrandom(at, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace platform
