/*
 * Computes an MD5 digest and writes it as hex text. MD5HexDigest passes the text to Update, which
 * runs whole 64-byte blocks through Transform and keeps the rest in Buffer_; Finish then pads the
 * message and reads the digest out of State_. Finish alters the state, so one TMd5 object serves
 * for one digest.
 */
#include "support/Md5.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::array<uint32_t, 64> kSines = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Four counts for each round of 16 steps: step 21 uses entry 1 * 4 + 1 = 5, a rotation by 9.
constexpr std::array<int, 16> kShifts = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

// count must lie between 1 and 31, since a shift by 32 is undefined.
uint32_t RotateLeft(uint32_t value, int count) { return (value << count) | (value >> (32 - count)); }

class TMd5 {
 public:
  void Update(const unsigned char* data, size_t size) {
    Length_ += size;
    // A started block is filled up first: with 60 bytes waiting and 10 arriving, 4 complete the
    // block and 6 are kept for later.
    if (Buffered_ > 0) {
      size_t take = std::min(size, Buffer_.size() - Buffered_);
      std::memcpy(Buffer_.data() + Buffered_, data, take);
      Buffered_ += take;
      data += take;
      size -= take;
      if (Buffered_ < Buffer_.size()) return;
      Transform(Buffer_.data());
      Buffered_ = 0;
    }
    for (; size >= 64; data += 64, size -= 64) Transform(data);
    if (size > 0) std::memcpy(Buffer_.data(), data, size);
    Buffered_ = size;
  }

  std::array<unsigned char, 16> Finish() {
    // Read before the padding goes through Update, which adds to Length_ as well.
    uint64_t bits = Length_ * 8;
    std::array<unsigned char, 72> padding{};
    padding[0] = 0x80;
    // Leaves 8 bytes for the length at the end of a block. With 3 bytes buffered the padding is
    // 53, making 64; with 60 it is 60, making 128. The longest case, 56 buffered, needs 64 + 8 =
    // 72 bytes, the size of the array.
    size_t padLength = (Buffered_ < 56) ? 56 - Buffered_ : 120 - Buffered_;
    for (int i = 0; i < 8; ++i) padding[padLength + i] = static_cast<unsigned char>(bits >> (8 * i));
    Update(padding.data(), padLength + 8);
    std::array<unsigned char, 16> digest;
    for (int i = 0; i < 16; ++i) digest[i] = static_cast<unsigned char>(State_[i / 4] >> (8 * (i % 4)));
    return digest;
  }

 private:
  void Transform(const unsigned char* block) {
    uint32_t words[16];
    for (int i = 0; i < 16; ++i)
      words[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 |
                 uint32_t(block[i * 4 + 2]) << 16 | uint32_t(block[i * 4 + 3]) << 24;
    uint32_t a = State_[0], b = State_[1], c = State_[2], d = State_[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      uint32_t rotated = RotateLeft(a + f + kSines[i] + words[g], kShifts[(i / 16) * 4 + i % 4]);
      a = d;
      d = c;
      c = b;
      b = b + rotated;
    }
    // The block's result is added to the earlier state, so each block depends on those before it.
    State_[0] += a;
    State_[1] += b;
    State_[2] += c;
    State_[3] += d;
  }

  std::array<uint32_t, 4> State_ = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  std::array<unsigned char, 64> Buffer_{};
  size_t Buffered_ = 0;
  uint64_t Length_ = 0;
};

}  // namespace

std::string MD5HexDigest(std::string_view text) {
  TMd5 md5;
  md5.Update(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(32);
  for (unsigned char byte : md5.Finish()) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0x0F];
  }
  return hex;
}
