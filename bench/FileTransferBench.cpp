// A file through MSNFTP against a raw TCP copy of the same file: 256 MiB over loopback, the
// receiving side reading at most 8192 bytes at a time and appending each read to the file it
// writes. MSNFTP runs between two transfers of the plug-in's own on the shared loop, the
// invitations passed between them as a chat would pass them, the files read and written through
// the test host's FileIO add-in behind a host function table. The raw copy uses plain blocking
// sockets and the same add-in. Counters: seconds of the file's data per copy (MSNFTP from the
// receiver's TFR on, after the command exchange), and seconds of the whole copy (MSNFTP from the
// user's accepting, with the connection and the command exchange, whose pause of 300 ms before the
// sender's VER the protocol sets). The ratios raw / MSNFTP are the share of the raw copy's speed
// that MSNFTP reaches.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "FileIOAddIn.h"
#include "harness/Ratios.h"
#include "config/Config.h"
#include "filetransfer/MsnFileSession.h"
#include "kivsys.h"
#include "platform/MainThread.h"
#include "switchboard/MsnSession.h"

namespace {

constexpr std::size_t FileBytes = 256u << 20;
constexpr std::size_t ReadBytes = 8192;

using Clock = std::chrono::steady_clock;

// The host table behind which the add-in serves the transfers.
kivhost::FileIOAddIn* fileIO = nullptr;

TKivWord KIVAPI GetService(const char* name) {
  static const char* const names[] = {"AddIn/FileIO/Create", "AddIn/FileIO/Open", "AddIn/FileIO/Read",
                                      "AddIn/FileIO/Append", "AddIn/FileIO/Close"};
  for (TKivWord i = 0; i < 5; ++i)
    if (std::string_view(name) == names[i]) return i + 1;
  return 0;
}

std::intptr_t KIVAPI CallService(TKivWord service, TKivWord wParam, TKivWord lParam) {
  auto* record = reinterpret_cast<TKivFileIORecord*>(lParam);
  switch (service) {
    case 1: return static_cast<std::intptr_t>(fileIO->Create(reinterpret_cast<const char*>(wParam)));
    case 2: return static_cast<std::intptr_t>(fileIO->Open(reinterpret_cast<const char*>(wParam)));
    case 3: return fileIO->Read(wParam, record->Bytes, static_cast<std::uint32_t>(record->Count));
    case 4: return fileIO->Append(wParam, record->Bytes, static_cast<std::uint32_t>(record->Count));
    case 5: return fileIO->Close(wParam).WasOpen;
  }
  return 0;
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "msnp8-bench-XXXXXX").string();
    Path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!Path_.empty()) std::filesystem::remove_all(Path_, ignored);
  }
  const std::filesystem::path& Path() const { return Path_; }

 private:
  std::filesystem::path Path_;
};

void WriteRandomFile(const std::filesystem::path& path) {
  std::mt19937_64 generator(8);
  std::vector<std::uint64_t> chunk(1 << 17);
  std::ofstream out(path, std::ios::binary);
  for (std::size_t written = 0; written < FileBytes; written += chunk.size() * 8) {
    for (auto& word : chunk) word = generator();
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * 8));
  }
}

bool SameContent(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
  std::vector<char> x(1 << 20), y(1 << 20);
  while (left && right) {
    left.read(x.data(), static_cast<std::streamsize>(x.size()));
    right.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (left.gcount() != right.gcount() || !std::equal(x.begin(), x.begin() + left.gcount(), y.begin())) return false;
  }
  return left.eof() && right.eof();
}

bool Ended(const TMsnFileSession& transfer) {
  return transfer.State == TMsnFileSessionState::Completed || transfer.State == TMsnFileSessionState::Failed;
}

// Seconds until the copy has ended: of the file's data, and of the whole copy. 0 when it failed.
struct TCopyTimes {
  double Data = 0;
  double Whole = 0;
};

TCopyTimes CopyThroughMsnftp(const std::filesystem::path& folder) {
  TMsnSession chat;
  TMsnFileSession sender, receiver;
  TKivPluginInitInfo table{};
  table.GetService = &GetService;
  table.CallService = &CallService;
  for (TMsnFileSession* transfer : {&sender, &receiver}) {
    transfer->Session = &chat;
    transfer->User.SetSignInName("bench@example.com");
    transfer->User.Profile.ClientIP = "127.0.0.1";
    transfer->FileIO = TKivFileIO(table);
  }
  auto deliverTo = [](TMsnFileSession& to) {
    return [&to](TMsnFileSession&, const std::string& payload) {
      std::string body = payload.substr(payload.find("\r\n\r\n") + 4);
      platform::PostToMainThread([&to, body] { to.HandleInvitation(ParseHeaders(body)); });
    };
  };
  sender.OnSendMessage = deliverTo(receiver);
  receiver.OnSendMessage = deliverTo(sender);
  MsnConfig.ForceClient = false;
  sender.FileFolder = folder.string() + "/";
  sender.FileName = "source.bin";
  sender.FileSize = static_cast<std::int32_t>(FileBytes);
  sender.SendInvite();
  while (receiver.State != TMsnFileSessionState::Invited) kivsys_run_once(10);
  auto start = Clock::now();
  Clock::time_point dataStart;
  receiver.OnStateChange = [&dataStart](TMsnFileSession& transfer) {
    if (transfer.State == TMsnFileSessionState::Receiving) dataStart = Clock::now();
  };
  receiver.Accept();
  while (!Ended(sender) || !Ended(receiver)) kivsys_run_once(10);
  auto end = Clock::now();
  while (kivsys_run_once(0) > 0) {
  }
  bool completed = sender.State == TMsnFileSessionState::Completed && receiver.State == TMsnFileSessionState::Completed;
  if (!completed) return {};
  return {std::chrono::duration<double>(end - dataStart).count(), std::chrono::duration<double>(end - start).count()};
}

// The same file over a plain loopback connection, read the same way: all of it is data.
TCopyTimes CopyThroughRawSocket(const std::filesystem::path& folder) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return {};
  auto start = Clock::now();
  std::thread sender([&] {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      uintptr_t file = fileIO->Open((folder / "source.bin").string());
      std::vector<char> buffer(64 * 1024);
      for (std::int32_t count; (count = fileIO->Read(file, buffer.data(), static_cast<std::uint32_t>(buffer.size()))) > 0;)
        for (std::int32_t sent = 0; sent < count;) {
          ssize_t n = ::send(fd, buffer.data() + sent, static_cast<std::size_t>(count - sent), MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<std::int32_t>(n);
        }
      fileIO->Close(file);
    }
    ::close(fd);
  });
  int connection = ::accept(listener, nullptr, nullptr);
  uintptr_t file = fileIO->Create("raw.bin");
  char buffer[ReadBytes];
  for (ssize_t count; (count = ::recv(connection, buffer, sizeof buffer, 0)) > 0;)
    fileIO->Append(file, buffer, static_cast<std::uint32_t>(count));
  fileIO->Close(file);
  std::chrono::duration<double> elapsed = Clock::now() - start;
  sender.join();
  ::close(connection);
  ::close(listener);
  return {elapsed.count(), elapsed.count()};
}

// The file to copy and the add-in, made once for the program's runs, removed at its end.
struct TBenchFiles {
  TBenchFiles() : AddIn(Folder.Path() / "downloads") {
    fileIO = &AddIn;
    WriteRandomFile(Folder.Path() / "source.bin");
  }
  ~TBenchFiles() { fileIO = nullptr; }
  TempFolder Folder;
  kivhost::FileIOAddIn AddIn;
};

const TBenchFiles& Files() {
  static TBenchFiles files;
  return files;
}

void Copy(benchmark::State& state, TCopyTimes (*copy)(const std::filesystem::path&), const char* received) {
  const std::filesystem::path& folder = Files().Folder.Path();
  for (auto _ : state) {
    TCopyTimes times = copy(folder);
    bool same = times.Data != 0 && SameContent(folder / "source.bin", folder / "downloads" / received);
    // The add-in never replaces a file: the next run's copy takes the name again.
    std::error_code ignored;
    std::filesystem::remove(folder / "downloads" / received, ignored);
    if (!same) {
      state.SkipWithError("the copy failed or differs from the file");
      break;
    }
    state.SetIterationTime(times.Data);
    state.counters["seconds"] = times.Data;
    state.counters["whole_seconds"] = times.Whole;
    state.counters["MiB/s"] = FileBytes / (1 << 20) / times.Data;
  }
}

void MsnftpCopy(benchmark::State& state) { Copy(state, &CopyThroughMsnftp, "source.bin"); }
void RawCopy(benchmark::State& state) { Copy(state, &CopyThroughRawSocket, "raw.bin"); }

}  // namespace

BENCHMARK(MsnftpCopy)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RawCopy)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kRatios = [] {
  const std::string raw = "RawCopy/iterations:1/manual_time";
  const std::string msnftp = "MsnftpCopy/iterations:1/manual_time";
  return RegisterRatios({{raw, msnftp, "seconds"}, {raw, msnftp, "whole_seconds"}});
}();
