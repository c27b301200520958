// Files that the user offers in a chat in the fuzz targets: made in the scratch folder, every byte
// a function of its position (OfferedByte), so that whatever part of any of them reaches a peer
// can be checked without knowing which it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KivHost.h"

namespace fuzz {

char OfferedByte(std::size_t position);

class TOfferedFiles {
 public:
  // The user offers a file of size bytes in the chat with that host handle, through the host's
  // file session Open service.
  void Offer(kivhost::KivHost& host, std::uintptr_t chat, std::size_t size);
  // The full path of every file offered.
  const std::vector<std::string>& Paths() const { return Paths_; }

 private:
  std::vector<std::string> Paths_;
};

}  // namespace fuzz
