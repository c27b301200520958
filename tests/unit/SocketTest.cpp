/*
 * Exercises the non-blocking client and server sockets and the IPv4 resolver against real loopback
 * connections. In most client tests a scripted peer reads or writes on its own thread while the
 * test turns the event loop, and handlers record what the socket tells and in which order. Data
 * shared with a peer thread is compared after Join, and atomic flags set the order of steps
 * between threads. The rest check that a server keeps one client, that a taken port is refused,
 * and how addresses are parsed and resolved.
 */
#include "platform/Resolver.h"
#include "platform/Socket.h"

#include "LoopbackPeer.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace testing_support;
using platform::ClientSocket;
using platform::ServerSocket;
using platform::SocketConnection;
using platform::SocketErrorPhase;
using Strings = std::vector<std::string>;

namespace {

// Installs all five handlers, each capturing this, so the log must stay where it was built. A test
// that sets a handler afterwards replaces the one here, and that event is then missing from
// events. With receive false the bytes are left in the socket.
struct ClientLog {
  Strings events;
  std::string data;
  explicit ClientLog(ClientSocket& socket, bool receive = true) {
    socket.OnConnecting = [this](SocketConnection&) { events.push_back("connecting"); };
    socket.OnConnect = [this](SocketConnection&) { events.push_back("connect"); };
    socket.OnRead = [this, receive](SocketConnection& connection) {
      events.push_back("read");
      if (receive) data += connection.ReceiveText();
    };
    socket.OnDisconnect = [this](SocketConnection&) { events.push_back("disconnect"); };
    socket.OnError = [this](SocketConnection&, SocketErrorPhase phase, int& code) {
      events.push_back("error " + std::to_string(phase) + " " + std::to_string(code));
    };
  }
  bool Saw(const std::string& event) const {
    return std::find(events.begin(), events.end(), event) != events.end();
  }
};

// The i / 251 term shifts the pattern so that it does not repeat every 256 bytes: byte 0 is 0 and
// byte 256 is 1. It repeats only after 251 * 256 = 64256 bytes, so a lost or swapped block of a
// usual buffer size shows.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// A record of one sender: its mark, its sequence number, then the mark repeated.
std::string Record(char mark, int sequence, std::size_t size) {
  // Adding 10000 keeps the number at five digits for the sequences used here: mark T and sequence
  // 7 start with "T10007". The size must be at least 6, or resize would cut the number.
  std::string record = mark + std::to_string(10000 + sequence);
  record.resize(size, mark);
  return record;
}

}  // namespace

TEST(Socket, LargeSendToSlowReaderArrivesWholeAndInOrder) {
  const std::string big = Pattern(4 << 20);
  ScriptedPeer peer(4096);
  std::string received;
  peer.Run([&](PeerStream& stream) {
    // Late and then in small bites, so that most of the buffer has to wait in the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int reads = 0; received.size() < big.size() + 5; ++reads) {
      // Asks for no more than is still missing, so the last read does not wait for bytes that
      // never come. The 5 extra bytes are the "END\r\n" sent after the block.
      std::string chunk = stream.Read(std::min<std::size_t>(16384, big.size() + 5 - received.size()));
      if (chunk.empty()) break;
      received += chunk;
      if (reads % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  ClientSocket socket;
  ClientLog log(socket);
  std::size_t queuedAfterSend = 0;
  socket.OnConnect = [&](SocketConnection& connection) {
    // The call accepts the whole block although the system takes only part of it; the rest is
    // queued, and the short text that follows has to line up behind it.
    EXPECT_TRUE(connection.SendBuffer(big.data(), big.size()));
    queuedAfterSend = connection.PendingBytes();
    EXPECT_TRUE(connection.SendText("END\r\n"));
  };
  socket.Address = "127.0.0.1";
  socket.Port = peer.Port();
  ASSERT_TRUE(socket.Open());
  // An empty queue alone would also be true before the connection stands. The second condition
  // makes the wait begin with the send.
  ASSERT_TRUE(RunLoopUntil([&] { return socket.Socket().PendingBytes() == 0 && queuedAfterSend > 0; }, 30000));
  // The peer's thread fills received, so it may be read only after that thread has ended.
  peer.Join();
  EXPECT_GT(queuedAfterSend, 0u);  // the system could not take it all at once
  ASSERT_EQ(received.size(), big.size() + 5);
  EXPECT_TRUE(received.compare(0, big.size(), big) == 0);
  EXPECT_EQ(received.substr(big.size()), "END\r\n");
}

TEST(Socket, WaitUntilSentMovesTheQueueFromTheWaitingThreadItself) {
  const std::string big = Pattern(4 << 20);
  ScriptedPeer peer(4096);
  // Holds the peer back from reading, so the queue cannot drain until the first wait has been seen
  // to fail.
  std::atomic<bool> reading{false};
  std::string received;
  peer.Run([&](PeerStream& stream) {
    while (!reading) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    received = stream.Read(big.size(), 20000);
  });
  ClientSocket socket;
  ClientLog log(socket);
  socket.Address = "127.0.0.1";
  socket.Port = peer.Port();
  ASSERT_TRUE(socket.Open());
  ASSERT_TRUE(RunLoopUntil([&] { return log.Saw("connect"); }));
  bool waitedInVain = false, sent = false;
  // The loop does not run meanwhile: only the waiting thread can hand the queue to the system.
  std::thread sender([&] {
    SocketConnection& connection = socket.Socket();
    connection.SendBuffer(big.data(), big.size());
    auto started = std::chrono::steady_clock::now();
    // The peer is not reading yet, so a 100 ms wait must report false, and within a second instead
    // of blocking until the data has gone.
    waitedInVain = !connection.WaitUntilSent(100) &&
                   std::chrono::steady_clock::now() - started < std::chrono::milliseconds(1000);
    reading = true;
    // Up to 200 waits of 100 ms make 20 seconds, the same limit the peer's read has. Each wait
    // moves on what the system will take.
    for (int attempt = 0; attempt < 200 && !sent; ++attempt) sent = connection.WaitUntilSent(100);
  });
  sender.join();
  peer.Join();
  EXPECT_TRUE(waitedInVain);
  EXPECT_TRUE(sent);
  EXPECT_TRUE(received == big);
  socket.Close();
  EXPECT_FALSE(socket.Socket().WaitUntilSent(100));  // no connection stands
}

TEST(Socket, SendsFromTwoThreadsNeverInterleave) {
  constexpr int kRecords = 300;
  constexpr std::size_t kSize = 4000;
  ScriptedPeer peer(8192);
  std::string received;
  // The peer reads exactly 2 * 300 * 4000 = 2400000 bytes, which is also the size checked below.
  peer.Run([&](PeerStream& stream) { received = stream.Read(2 * kRecords * kSize, 20000); });
  ClientSocket socket;
  ClientLog log(socket);
  socket.Address = "127.0.0.1";
  socket.Port = peer.Port();
  ASSERT_TRUE(socket.Open());
  ASSERT_TRUE(RunLoopUntil([&] { return log.Saw("connect"); }));
  std::atomic<bool> threadDone{false};
  // This thread sends while the main thread both sends and turns the loop, so queueing from two
  // sides and draining overlap. The short pauses spread the T records among the M records.
  std::thread sender([&] {
    for (int i = 0; i < kRecords; ++i) {
      socket.Socket().SendText(Record('T', i, kSize));
      if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    threadDone = true;
  });
  for (int i = 0; i < kRecords; ++i) {
    socket.Socket().SendText(Record('M', i, kSize));
    RunLoopOnce(0);
  }
  // The queue may be empty for a moment between two records, so it counts only once the thread has
  // finished sending.
  bool flushed = RunLoopUntil([&] { return threadDone && socket.Socket().PendingBytes() == 0; }, 20000);
  sender.join();
  peer.Join();
  // Checked after both joins: an early return from the test while sender was still joinable would
  // end the whole program.
  ASSERT_TRUE(flushed);
  ASSERT_EQ(received.size(), 2 * kRecords * kSize);
  // The next sequence expected from each sender, index 0 for M and 1 for T. The order between the
  // senders is free, but every slice of 4000 bytes must be exactly the next record of one of them.
  int next[2] = {0, 0};
  for (std::size_t at = 0; at < received.size(); at += kSize) {
    std::string record = received.substr(at, kSize);
    int who = record[0] == 'T';
    ASSERT_EQ(record, Record(record[0], next[who], kSize)) << "at " << at;
    ++next[who];
  }
}

TEST(Socket, ReadableIsToldAgainOnlyAfterAReceive) {
  ScriptedPeer peer;
  std::atomic<int> step{0};
  peer.Run([&](PeerStream& stream) {
    stream.Write("one");
    while (step < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stream.Write("two");
    stream.SeesEnd();
  });
  ClientSocket socket;
  ClientLog log(socket, false);
  socket.Address = "127.0.0.1";
  socket.Port = peer.Port();
  ASSERT_TRUE(socket.Open());
  ASSERT_TRUE(RunLoopUntil([&] { return log.Saw("read"); }));
  // "one" stays unread during these turns of the loop, and no second "read" may be told for it.
  RunLoopFor(50);
  EXPECT_EQ(log.events, (Strings{"connecting", "connect", "read"}));  // unread bytes wake no one
  EXPECT_EQ(socket.Socket().ReceiveText(), "one");
  // Lets the peer write "two" only after "one" has been taken, so the fourth event is the notice
  // for the new bytes.
  step = 1;
  ASSERT_TRUE(RunLoopUntil([&] { return log.events.size() == 4; }));
  char buffer[8];
  EXPECT_EQ(socket.Socket().ReceiveBuffer(buffer, 2), 2);
  EXPECT_EQ(socket.Socket().ReceiveBuffer(buffer + 2, 8), 1);
  EXPECT_EQ(std::string(buffer, 3), "two");
  // With nothing waiting the result is 0, and the connection still stands: bytes given back with
  // Unread are the next to be received.
  EXPECT_EQ(socket.Socket().ReceiveBuffer(buffer, 8), 0);
  socket.Socket().Unread("back");
  EXPECT_EQ(socket.Socket().ReceiveText(), "back");
  socket.Close();
  peer.Join();
  EXPECT_EQ(log.events.back(), "disconnect");
}

// A reader that takes a buffer at a time and fills it is told again while bytes wait; on the
// POSIX loop within the same turn, without a turn of the loop for every buffer.
TEST(Socket, AReaderFillingItsBufferIsToldAgainWhileBytesWait) {
  const std::string bytes = Pattern(40000);
  std::atomic<bool> connected{false}, written{false};
  ScriptedPeer peer;
  peer.Run([&](PeerStream& stream) {
    while (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stream.Write(bytes);
    written = true;
    stream.SeesEnd();
  });
  ClientSocket socket;
  std::string received;
  int reads = 0;
  socket.OnConnect = [&](SocketConnection&) { connected = true; };
  socket.OnRead = [&](SocketConnection& connection) {
    char buffer[8192];
    int count = connection.ReceiveBuffer(buffer, sizeof buffer);
    if (count > 0) received.append(buffer, static_cast<std::size_t>(count));
    ++reads;
  };
  socket.Address = "127.0.0.1";
  socket.Port = peer.Port();
  ASSERT_TRUE(socket.Open());
  ASSERT_TRUE(RunLoopUntil([&] { return connected.load(); }));
  // Waits without turning the loop, so that the peer's 40000 bytes have been written before the
  // first read is told.
  for (int waited = 0; !written && waited < 5000; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
#ifndef _WIN32
  RunLoopOnce(100);
  EXPECT_EQ(received.size(), bytes.size()) << "in one turn of the loop";
#endif
  ASSERT_TRUE(RunLoopUntil([&] { return received.size() == bytes.size(); }));
  EXPECT_TRUE(received == bytes);
  // Four full buffers make 32768 bytes and the fifth takes the remaining 7232. Further reads with
  // nothing to take would raise the count.
  EXPECT_EQ(reads, 5);
  socket.Close();
  peer.Join();
}

TEST(Socket, ResetIsAReceiveErrorFollowedByTheEnd) {
  if (RunningUnderWine()) GTEST_SKIP() << "Wine tells a reset as an orderly close";
  ScriptedPeer peer;
  peer.Run([](PeerStream& stream) {
    // Reading the client's "x" first makes sure the connection stands on both sides before it is
    // reset.
    stream.Read(1);
    stream.Reset();
  });
  ClientSocket socket;
  ClientLog log(socket);
  socket.OnConnect = [&](SocketConnection& connection) { connection.SendText("x"); };
  socket.Address = "127.0.0.1";
  socket.Port = peer.Port();
  ASSERT_TRUE(socket.Open());
  ASSERT_TRUE(RunLoopUntil([&] { return log.Saw("disconnect"); }));
  peer.Join();
  // "connect" is missing because the test replaced that handler. 10054 is the Winsock number for a
  // connection reset, and it is expected on POSIX systems as well.
  EXPECT_EQ(log.events, (Strings{"connecting", "error 2 10054", "disconnect"}));
  EXPECT_FALSE(socket.Active());
  EXPECT_FALSE(socket.Socket().SendText("late"));
}

TEST(Socket, CloseWhileConnectingAbandonsSilently) {
  ScriptedPeer peer;
  peer.Run([](PeerStream& stream) { stream.SeesEnd(); });
  ClientSocket socket;
  ClientLog log(socket);
  socket.Address = "127.0.0.1";
  socket.Port = peer.Port();
  ASSERT_TRUE(socket.Open());
  // Closed before the loop has turned, so the outcome of the attempt is never told: no connect, no
  // error and no disconnect follow.
  socket.Close();
  RunLoopFor(50);
  EXPECT_EQ(log.events, Strings{"connecting"});
  EXPECT_FALSE(socket.Active());
  peer.Join();
}

TEST(ServerSocket, FirstClientIsTheDataConnection) {
  ServerSocket server;
  Strings events;
  std::string data;
  server.OnListen = [&] { events.push_back("listen"); };
  server.OnAccept = [&](SocketConnection& connection) {
    events.push_back("accept");
    connection.SendText("VER MSNFTP\r\n");
  };
  server.OnClientRead = [&](SocketConnection& connection) { data += connection.ReceiveText(); };
  server.OnClientDisconnect = [&](SocketConnection&) { events.push_back("disconnect"); };
  server.OnClientError = [&](SocketConnection&, SocketErrorPhase phase, int& code) {
    events.push_back("error " + std::to_string(phase) + " " + std::to_string(code));
  };
  ASSERT_TRUE(server.Open());
  ASSERT_NE(server.ListeningPort(), 0);

  ClientSocket first, second;
  ClientLog firstLog(first), secondLog(second);
  first.Address = second.Address = "127.0.0.1";
  first.Port = second.Port = server.ListeningPort();
  ASSERT_TRUE(first.Open());
  ASSERT_TRUE(RunLoopUntil([&] { return firstLog.data == "VER MSNFTP\r\n"; }));
  ASSERT_TRUE(second.Open());
  // The second client is dropped while the first is being served. The exchange after it shows that
  // the first connection was not disturbed.
  ASSERT_TRUE(RunLoopUntil([&] { return secondLog.Saw("disconnect"); }));
  first.Socket().SendText("USR a b\r\n");
  ASSERT_TRUE(RunLoopUntil([&] { return data == "USR a b\r\n"; }));

  ServerSocket clash;
  // Asks for the port that server already listens on. Open returns false and the error handler
  // gets 10048, the Winsock number for an address in use.
  clash.Port = server.ListeningPort();
  Strings clashEvents;
  clash.OnClientError = [&](SocketConnection&, SocketErrorPhase phase, int& code) {
    clashEvents.push_back(std::to_string(phase) + " " + std::to_string(code));
  };
  EXPECT_FALSE(clash.Open());
  EXPECT_EQ(clashEvents, Strings{"0 10048"});

  first.Close();
  ASSERT_TRUE(RunLoopUntil([&] { return events.size() == 3; }));
  // A single accept and a single disconnect: the second client left no trace in the server's
  // events.
  EXPECT_EQ(events, (Strings{"listen", "accept", "disconnect"}));
  server.Close();
  EXPECT_FALSE(server.Listening());
}

TEST(Resolver, ParsesOnlyStrictDottedQuads) {
  EXPECT_EQ(platform::ParseIPv4("10.1.2.3"), (platform::IPv4Address{10, 1, 2, 3}));
  EXPECT_EQ(platform::ParseIPv4("0.0.0.0"), (platform::IPv4Address{0, 0, 0, 0}));
  for (const char* bad : {"", "255.255.255.255", "1.2.3", "1.2.3.4.", "256.1.1.1", "1.2.3.4x", "a.b.c.d",
                          "1..2.3", "1.2.3.0004", " 1.2.3.4"})
    EXPECT_FALSE(platform::ParseIPv4(bad)) << bad;
}

TEST(Resolver, ResolvesLocalNames) {
  EXPECT_EQ(platform::ResolveIPv4("localhost"), (platform::IPv4Address{127, 0, 0, 1}));
  EXPECT_EQ(platform::ResolveIPv4("10.9.8.7"), (platform::IPv4Address{10, 9, 8, 7}));
  EXPECT_FALSE(platform::ResolveIPv4(""));
  EXPECT_FALSE(platform::LocalHostName().empty());
  // The result may be empty, on a machine without a network for example; if there is one, it must
  // pass the strict parser.
  std::string local = platform::LocalIPv4Address();
  EXPECT_TRUE(local.empty() || platform::ParseIPv4(local)) << local;
}
