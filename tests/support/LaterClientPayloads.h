// Payloads that later messenger clients send into a chat, as they send them (the switchboards of
// revival servers relay them unchanged): none of them is a text anybody typed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct LaterClientPayload {
  const char* Name;
  char Ack;      // the acknowledgement mode of the MSG that carries it
  bool Nudge;    // shown to the user as a nudge
  std::string Payload;
};

// A peer-to-peer frame of 1200 bytes: the binary header of 48 bytes (little-endian: session id,
// id, offset and total size in 64 bits, length, flags, acknowledged id and its id, acknowledged
// size), 1148 bytes of data that run through every byte value (NUL bytes, lone bytes that are no UTF-8)
// and hold a command's look-alike, the footer of 4 bytes.
inline std::string PeerToPeerFrame() {
  std::string frame;
  auto put = [&](std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) frame += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  constexpr std::uint32_t DataBytes = 1148;
  put(0x00A1B2C3, 4);
  put(0x7D2F0101, 4);
  put(0, 8);
  put(96000, 8);
  put(DataBytes, 4);
  put(0x20, 4);
  put(0x0BADF00D, 4);
  put(0, 4);
  put(0, 8);
  std::string data;
  for (std::uint32_t i = 0; i < DataBytes; ++i) data += static_cast<char>((i * 7) & 0xFF);
  // Bytes that a reader of lines would take for the end of the header and for a command.
  const std::string lookalike = "\r\n\r\nMSG bob@example.com Bob 3\r\nhi!\r\n";
  data.replace(600, lookalike.size(), lookalike);
  frame += data;
  put(0x01000000, 4);  // big-endian 1: the display picture's application
  return frame;
}

inline const std::string LaterClientMime = "MIME-Version: 1.0\r\nContent-Type: ";

// One row per kind of payload; the peer-to-peer frame is addressed to to.
inline std::vector<LaterClientPayload> LaterClientPayloads(const std::string& to) {
  const std::string object =
      "<msnobj Creator=\"bob@example.com\" Size=\"24539\" Type=\"2\" Location=\"TFR2C.tmp\" Friendly=\"AAA=\" "
      "SHA1D=\"trC8SlFx2sWQxZMIBAWSEnXc8oQ=\" SHA1C=\"U32o6bosZzluJq82eAtMUx5dIEI=\"/>";
  return {
      {"Nudge", 'U', true, LaterClientMime + "text/x-msnmsgr-datacast\r\n\r\nID: 1\r\n\r\n"},
      {"Wink", 'U', false, LaterClientMime + "text/x-msnmsgr-datacast\r\n\r\nID: 2\r\nData: " + object + "\r\n\r\n"},
      {"ClientCaps", 'U', false,
       LaterClientMime + "text/x-clientcaps\r\n\r\nClient-Name: Later Messenger 7.5\r\nChat-Logging: Y\r\n"},
      {"KeepAlive", 'U', false, LaterClientMime + "text/x-keepalive\r\n\r\n"},
      {"PeerToPeer", 'D', false,
       LaterClientMime + "application/x-msnmsgrp2p\r\nP2P-Dest: " + to + "\r\n\r\n" + PeerToPeerFrame()},
      {"Emoticon", 'U', false, LaterClientMime + "text/x-mms-emoticon\r\n\r\n(yy)\t" + object + "\t"},
      {"AnimatedEmoticon", 'U', false, LaterClientMime + "text/x-mms-animemoticon\r\n\r\n(zz)\t" + object + "\t"},
      {"Ink", 'U', false,
       LaterClientMime + "application/x-ms-ink\r\n\r\nbase64:AKwCHAOAgAQdBLAC7gEEAUgRRP8BRZMBGgUyBDkDBOXQAQ=="},
      {"InkAsGif", 'U', false,
       LaterClientMime + "image/gif\r\n\r\nGIF89a" + std::string("\x10\x00\x10\x00\xF7\x00\x00\x00\xFF\xFE", 10)},
  };
}

}  // namespace testing_support
