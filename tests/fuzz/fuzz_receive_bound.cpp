// A signed-in connection's receive path up to and past its bound of 1 MiB, from small inputs:
// a piece of the input repeated makes the long stream, so that the target's corpus stays small
// and the main target of the receive path (fuzz_notification_dispatch) explores short streams.
// Input: a byte that cuts the stream into reads; the stream's head as a block (16-bit length, then
// bytes); a 16-bit little-endian repeat count; a block repeated that many times after the head, no
// further than a little past the bound; then the rest, which follows them. Properties: those of
// ReceivePath.h.
// libFuzzer flags: -max_len=4096
#include <algorithm>
#include <string>

#include "notification/MsnConnection.h"
#include "tests/fuzz/support/FuzzInput.h"
#include "tests/fuzz/support/ReceivePath.h"

namespace {

constexpr std::size_t kLongest = TMsnConnection::ReceiveBufferLimit + 65536;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  fuzz::TFuzzInput input(data, size);
  std::uint8_t cuts = input.Byte();
  std::string stream(input.Block());
  std::size_t count = input.Byte();
  count |= std::size_t{input.Byte()} << 8;
  std::string_view piece = input.Block();
  if (!piece.empty()) count = std::min(count, kLongest / piece.size());
  stream.reserve(stream.size() + piece.size() * count + input.Rest().size());
  for (std::size_t time = 0; time < count; ++time) stream += piece;
  stream += input.Rest();
  fuzz::RequireReceivePath(stream, cuts);
  return 0;
}
