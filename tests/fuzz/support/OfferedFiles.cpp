/*
 * Writes a patterned file, records its path, and only then calls the host's service, so the path
 * is already listed if the call leads to a read.
 */
#include "tests/fuzz/support/OfferedFiles.h"

#include <filesystem>
#include <fstream>

#include "HostRecords.h"
#include "tests/fuzz/support/ScratchFolder.h"

namespace fuzz {

// The division shifts the pattern every 251 bytes; without it, positions 0 and 256 would both give
// 0, whereas now 256 gives 1793, which is 1 as a byte.
char OfferedByte(std::size_t position) { return static_cast<char>(position * 7 + position / 251); }

void TOfferedFiles::Offer(kivhost::KivHost& host, std::uintptr_t chat, std::size_t size) {
  std::string folder = ScratchFolder() + "/outgoing/";
  std::string name = "offer-" + std::to_string(size) + ".bin";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  {
    std::string content(size, '\0');
    for (std::size_t at = 0; at < size; ++at) content[at] = OfferedByte(at);
    std::ofstream(folder + name, std::ios::binary | std::ios::trunc) << content;
  }
  Paths_.push_back(folder + name);
  kivhost::HostRecord file = kivhost::records::FileOpen(name, folder);
  host.CallService("Protocol/MSNP8/FileSession/Open", chat, file.Address());
}

}  // namespace fuzz
