// Bytes from the server into a signed-in connection's receive path and dispatch, short streams
// (the receive bound has its target of its own, fuzz_receive_bound). Input: a byte that cuts the
// stream into reads; the stream. Properties: those of ReceivePath.h.
// libFuzzer flags: -max_len=20000
#include "tests/fuzz/support/FuzzInput.h"
#include "tests/fuzz/support/ReceivePath.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  fuzz::TFuzzInput input(data, size);
  std::uint8_t cuts = input.Byte();
  fuzz::RequireReceivePath(input.Rest(), cuts);
  return 0;
}
