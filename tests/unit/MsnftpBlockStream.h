// The block stream an MSNFTP sender writes for some data, in full blocks (without the end mark).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "filetransfer/MsnftpFraming.h"

inline std::string BlockStream(const std::string& data) {
  std::string stream;
  for (std::size_t at = 0; at < data.size(); at += MsnftpBlockData) {
    std::size_t count = std::min(MsnftpBlockData, data.size() - at);
    unsigned char header[MsnftpBlockHeader];
    WriteBlockHeader(header, count);
    stream.append(reinterpret_cast<const char*>(header), MsnftpBlockHeader);
    stream.append(data, at, count);
  }
  return stream;
}
