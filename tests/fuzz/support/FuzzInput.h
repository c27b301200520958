// Reads a fuzz input front to back: option bytes, length-prefixed blocks, the rest. Past the end
// every read gives zero or nothing, so that any input is a valid one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzz {

class TFuzzInput {
 public:
  TFuzzInput(const std::uint8_t* data, std::size_t size) : Rest_(reinterpret_cast<const char*>(data), size) {}

  std::uint8_t Byte() {
    if (Rest_.empty()) return 0;
    auto value = static_cast<std::uint8_t>(Rest_.front());
    Rest_.remove_prefix(1);
    return value;
  }

  // The next count bytes (fewer at the end of the input).
  std::string_view Bytes(std::size_t count) {
    std::string_view bytes = Rest_.substr(0, count);
    Rest_.remove_prefix(bytes.size());
    return bytes;
  }

  // A 16-bit little-endian length, then that many bytes.
  std::string_view Block() {
    std::size_t length = Byte();
    length |= std::size_t(Byte()) << 8;
    return Bytes(length);
  }

  std::string_view Rest() const { return Rest_; }

 private:
  std::string_view Rest_;
};

// Cuts a stream into arrivals of pseudo-random sizes drawn from seed: 1 to 16 bytes, or, with
// the seed's low bit set, up to 64 KiB, so that long inputs stay quick.
class TArrivals {
 public:
  TArrivals(std::string_view stream, std::uint8_t seed) : Rest_(stream), State_(seed), Large_(seed & 1) {}

  bool Next(std::string_view& arrival) {
    if (Rest_.empty()) return false;
    State_ = State_ * 1103515245u + 12345u;
    std::size_t size = 1 + (State_ >> 8) % (Large_ ? 65536 : 16);
    arrival = Rest_.substr(0, size);
    Rest_.remove_prefix(arrival.size());
    return true;
  }

 private:
  std::string_view Rest_;
  std::uint32_t State_;
  bool Large_;
};

}  // namespace fuzz
