// The sign-in half of the notification stream: a connection that is not yet signed in meets the
// dispatch and notification servers of the input (the VER, CVR and USR replies, the XFR NS
// redirect with its address and port, the USR OK line and whatever follows) and Passport answers
// from the input.
// Input: a byte that cuts the stream into arrivals; an option byte (bit 0: a display name is given
// to the sign-in, bit 1: the last server hangs up at the end, bit 2: the dispatch server is named
// by a host name, which is looked up); a byte of platform faults (FuzzPlatform.h: connects
// refused, lookups failing, writes that block); the number of Passport answers (0 to 3) and each
// as a block; the stream.
// Properties: the client writes nothing but whole command lines of its own; neither the password
// nor the Passport ticket reaches the log unless a server itself sent it; the receive buffer
// keeps its bound; after the server hangs up the connection is disconnected; every socket is
// closed once the connection is gone.
#include <string>
#include <vector>

#include "config/Config.h"
#include "contacts/MsnStatus.h"
#include "notification/MsnConnection.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/support/FuzzInput.h"
#include "tests/fuzz/support/FuzzPlatform.h"
#include "tests/fuzz/support/NotificationServer.h"

namespace {

constexpr char kPassword[] = "Pw-7f3c9a1e";

// The ticket of every "USR n TWN S ticket" line the client wrote.
std::vector<std::string> TicketsSent(const std::vector<std::string>& written) {
  std::vector<std::string> tickets;
  for (const std::string& transcript : written) {
    for (std::size_t at = transcript.find("USR "); at != std::string::npos; at = transcript.find("USR ", at + 1)) {
      std::string line = transcript.substr(at, transcript.find("\r\n", at) - at);
      std::size_t ticket = line.find(" TWN S ");
      if (ticket != std::string::npos) tickets.push_back(line.substr(ticket + 7));
    }
  }
  return tickets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::TFuzzInput input(data, size);
  std::uint8_t cuts = input.Byte();
  std::uint8_t options = input.Byte();
  std::uint8_t faults = input.Byte();
  std::vector<std::string> answers;
  for (int count = input.Byte() % 4; count > 0; --count) answers.emplace_back(input.Block());
  std::string_view stream = input.Rest();

  fuzz::TPlatformRun run;
  fuzz::InjectFaults(faults);
  MsnConfig = TMsnConfig();
  fuzz::SetHttpsAnswers(answers);
  fuzz::TNotificationServer server;
  std::string log;
  {
    TMsnConnection connection;
    connection.OnLog = [&log](TMsnConnection&, const std::string& line) { log += line + '\n'; };
    connection.ServerHost = (options & 4) ? "dispatch.example.net" : "127.0.0.1";
    connection.SignIn("alice@example.com", kPassword, StatusOnline, (options & 1) ? u"Al ice%" : u"");
    server.Send(stream, cuts, [&connection] {
      Require(connection.ReceiveBuffer.size() <= TMsnConnection::ReceiveBufferLimit,
              "the receive buffer is bounded");
    });
    if (options & 2) {
      server.Hangup();
      Require(connection.State == TMsnConnection::StateDisconnected,
              "a connection whose server hung up is disconnected");
    }
    std::vector<std::string> secrets{kPassword};
    for (const std::string& ticket : TicketsSent(server.Written())) {
      secrets.push_back("TWN S " + ticket + "\r\n");
      secrets.push_back("from-PP='" + ticket);
    }
    for (const std::string& secret : secrets) {
      bool fromServer = stream.find(secret) != std::string_view::npos;
      for (const std::string& answer : answers) fromServer |= answer.find(secret) != std::string::npos;
      if (!fromServer) Require(log.find(secret) == std::string::npos, "no credential reaches the log");
    }
  }
  return 0;
}
