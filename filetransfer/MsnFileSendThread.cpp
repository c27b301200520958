/*
 * Sends a file from a thread of its own: it packs blocks into one buffer, hands that to the
 * connection, waits until the system has taken it and then reports the running total. A report
 * therefore never runs ahead of the bytes handed over. A stop request is noticed between batches
 * or when a wait times out.
 */
#include "filetransfer/MsnFileSendThread.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <vector>

#include "filetransfer/MsnFileSession.h"
#include "filetransfer/MsnftpFraming.h"
#include "support/Numbers.h"

TMsnFileSendThread::TMsnFileSendThread(TMsnFileSession& session, platform::SocketConnection& socket)
    : Session(session), Socket(socket), Thread_([this](std::stop_token stop) { Execute(std::move(stop)); }) {}

TMsnFileSendThread::~TMsnFileSendThread() {
  Thread_.request_stop();
  Thread_.join();
}

bool TMsnFileSendThread::Write(const void* bytes, std::size_t size, const std::stop_token& stop) {
  if (!Socket.SendBuffer(bytes, size)) return false;
  // Not sleeping blindly: the wait ends as soon as the system can take more.
  while (!Socket.WaitUntilSent(TMsnFileSession::SendWaitMs))
    if (stop.stop_requested() || !Socket.Connected()) return false;
  return true;
}

void TMsnFileSendThread::Execute(std::stop_token stop) {
  std::vector<unsigned char> batch(BlocksPerWrite * (MsnftpBlockHeader + MsnftpBlockData));
  std::int32_t transferred = Session.Transferred;
  bool finished = false;
  while (!finished && !stop.stop_requested()) {
    std::size_t used = 0;
    for (std::size_t block = 0; block < BlocksPerWrite && !finished; ++block) {
      // The data is read in right behind the space for the header, which is filled in afterwards
      // because the count is known only then.
      unsigned char* header = batch.data() + used;
      std::int32_t count = Session.FileIORead(header + MsnftpBlockHeader, MsnftpBlockData);
      if (count < 1) {
        // The file ran short of its size: the receiver learns that nothing more comes.
        std::memcpy(header, MsnftpEndOfData.data(), MsnftpEndOfData.size());
        used += MsnftpEndOfData.size();
        finished = true;
        break;
      }
      // A larger answer than was asked for is cut to the block, which keeps the header and the
      // next block's place right.
      count = std::min<std::int32_t>(count, MsnftpBlockData);
      WriteBlockHeader(header, static_cast<std::size_t>(count));
      used += MsnftpBlockHeader + static_cast<std::size_t>(count);
      // Added in 64 bits and clamped, so a total near the 32-bit maximum cannot wrap to a negative
      // number and keep the loop going.
      transferred = ClampToInt32(std::int64_t{transferred} + count);
      finished = transferred >= Session.FileSize;
    }
    if (!Write(batch.data(), used, stop)) return;
    Session.ReportSent(transferred);
  }
}
