// The system's cryptographic random generator, for values that must not be guessed. Any thread.
#pragma once

#include <cstddef>

namespace platform {

// Fills size bytes at bytes from the generator. False, the bytes undefined, when the system gives
// none.
bool FillSecureRandom(void* bytes, std::size_t size);

}  // namespace platform
