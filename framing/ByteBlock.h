// Text looked at a block of bytes at a time, for the scans that every received line goes through:
// sixteen bytes with the processor's vector instructions where the build has them (SSE2, every
// x86-64 build), else eight bytes in a 64-bit word. Either way a mask has one bit per byte of the
// block, the first byte in the lowest bit: of the bytes equal to c (Matching), of the bytes that
// are not ASCII (NotAscii).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SSE2__)

class TByteBlock {
 public:
  static constexpr std::size_t Size = 16;

  explicit TByteBlock(const char* bytes) : Bytes_(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes))) {}

  std::uint32_t Matching(char c) const {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(Bytes_, _mm_set1_epi8(c))));
  }
  std::uint32_t NotAscii() const { return static_cast<std::uint32_t>(_mm_movemask_epi8(Bytes_)); }

 private:
  __m128i Bytes_;
};

#else

class TByteBlock {
 public:
  static constexpr std::size_t Size = 8;

  explicit TByteBlock(const char* bytes) {
    static_assert(std::endian::native == std::endian::little);
    std::memcpy(&Word_, bytes, Size);
  }

  std::uint32_t Matching(char c) const {
    const std::uint64_t zeroIfMatching = Word_ ^ (kLowBits * static_cast<unsigned char>(c));
    // Bit 7 of a byte stays clear only if the byte is zero; no carry crosses into the next byte.
    return ByteBits(~(((zeroIfMatching & ~kHighBits) + ~kHighBits) | zeroIfMatching | ~kHighBits));
  }
  std::uint32_t NotAscii() const { return ByteBits(Word_ & kHighBits); }

 private:
  // Bit 7 of each byte to bit k of the byte k: the products land in distinct bits of the top byte.
  static std::uint32_t ByteBits(std::uint64_t highBits) {
    return static_cast<std::uint32_t>(((highBits >> 7) * 0x0102040810204080u) >> 56);
  }

  static constexpr std::uint64_t kLowBits = 0x0101010101010101u;
  static constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::uint64_t Word_;
};

#endif

// Calls visit(block, from, skip) for blocks that cover text: block holds the bytes from offset
// from, of which the first skip were in the block before (the last block ends with the text and
// may overlap the one before). A text shorter than a block is visited as one block, padded with
// bytes 0.
template <typename Visit>
void ForEachBlock(std::string_view text, Visit&& visit) {
  if (text.size() < TByteBlock::Size) {
    char padded[TByteBlock::Size] = {};
    if (!text.empty()) std::memcpy(padded, text.data(), text.size());
    visit(TByteBlock(padded), std::size_t{0}, std::size_t{0});
    return;
  }
  for (std::size_t at = 0; at < text.size(); at += TByteBlock::Size) {
    const std::size_t from = std::min(at, text.size() - TByteBlock::Size);
    visit(TByteBlock(text.data() + from), from, at - from);
  }
}
