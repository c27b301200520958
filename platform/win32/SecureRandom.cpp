#include <windows.h>

#include <bcrypt.h>

#include "platform/SecureRandom.h"

#include <algorithm>
#include <climits>

namespace platform {

bool FillSecureRandom(void* bytes, std::size_t size) {
  auto* at = static_cast<unsigned char*>(bytes);
  while (size > 0) {
    ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, ULONG_MAX));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, at, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    at += chunk;
    size -= chunk;
  }
  return true;
}

}  // namespace platform
