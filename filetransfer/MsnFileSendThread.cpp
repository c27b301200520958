#include "filetransfer/MsnFileSendThread.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "filetransfer/MsnFileSession.h"
#include "filetransfer/MsnftpFraming.h"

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
  std::array<unsigned char, MsnftpBlockHeader + MsnftpBlockData> block;
  std::int64_t transferred = Session.Transferred;
  while (!stop.stop_requested()) {
    std::int32_t count = Session.FileIORead(block.data() + MsnftpBlockHeader, MsnftpBlockData);
    if (count < 1) {
      // The file ran short of its size: the receiver learns that nothing more comes.
      Write(MsnftpEndOfData.data(), MsnftpEndOfData.size(), stop);
      return;
    }
    count = std::min<std::int32_t>(count, MsnftpBlockData);
    WriteBlockHeader(block.data(), static_cast<std::size_t>(count));
    if (!Write(block.data(), MsnftpBlockHeader + static_cast<std::size_t>(count), stop)) return;
    transferred = std::min<std::int64_t>(transferred + count, INT32_MAX);
    Session.ReportSent(static_cast<std::int32_t>(transferred));
    if (transferred >= Session.FileSize) return;
  }
}
