// SHA-256 of bytes, for tests that compare files with what a peer reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testing_server {

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, size_t size);
  // The digest as 64 lower-case hex digits; the object is spent afterwards.
  std::string HexDigest();

 private:
  void Block(const uint8_t* block);
  uint32_t state_[8];
  uint8_t buffer_[64];
  size_t buffered_ = 0;
  uint64_t length_ = 0;
};

std::string Sha256Hex(const std::string& bytes);

}  // namespace testing_server
