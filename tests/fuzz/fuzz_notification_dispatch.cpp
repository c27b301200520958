// Bytes from the server into a signed-in connection's receive path. Properties: the receive buffer
// keeps its bound, which long inputs reach; short of the bound, cutting the same bytes into
// arbitrary reads changes nothing (same log, same events, same model). At the bound the
// connection closes, so where it does depends on the reads.
// libFuzzer flags: -max_len=1100000
#include <string>
#include <vector>

#include "notification/MsnConnection.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/support/FuzzInput.h"

namespace {

struct Fed {
  TMsnConnection Connection;
  std::string Trace;

  Fed() {
    Connection.State = TMsnConnection::StateSignedIn;  // nothing here may reach the sign-in steps
    auto note = [this](const char* what) { Trace += what; Trace += '\n'; };
    Connection.OnLog = [this](TMsnConnection&, const std::string& line) { Trace += line + '\n'; };
    Connection.OnMemberAdd = [note](TMsnConnection&, TMsnListType, TMsnMember&) { note("add"); };
    Connection.OnMemberRemove = [note](TMsnConnection&, TMsnListType, TMsnMember&) { note("remove"); };
    Connection.OnMemberStatusChange = [note](TMsnConnection&, TMsnMemberBase&, TMsnStatus, bool) { note("status"); };
    Connection.OnMemberGroupChange = [note](TMsnConnection&, TMsnMember&) { note("groups"); };
    Connection.OnGroupAdd = [note](TMsnConnection&, TMsnGroup&) { note("group+"); };
    Connection.OnGroupRemove = [note](TMsnConnection&, TMsnGroup&) { note("group-"); };
    Connection.OnListSynchronized = [note](TMsnConnection&, std::int32_t) { note("sync"); };
    Connection.OnConnectionError = [note](TMsnConnection&, std::uint8_t, std::int32_t) { note("error"); };
    Connection.OnMessage = [note](TMsnConnection&, const std::string&, const std::string&, const std::u16string&,
                                  const std::u16string&) { note("message"); };
    Connection.OnMailCount = [note](TMsnConnection&, bool) { note("count"); };
  }
  std::string Model() const {
    const TMsnConnection& c = Connection;
    return Trace + std::to_string(c.ForwardList.Count()) + "/" + std::to_string(c.AllowList.Count()) + "/" +
           std::to_string(c.BlockList.Count()) + "/" + std::to_string(c.ReverseList.Count()) + "/" +
           std::to_string(c.Groups.Count()) + "/" + std::to_string(c.TrId) + "/" + std::to_string(c.InboxUnread) +
           "/" + c.ReceiveBuffer;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  fuzz::TFuzzInput input(data, size);
  std::uint8_t cuts = input.Byte();  // the sizes of the reads; the rest is the stream
  std::string_view stream = input.Rest();

  Fed whole;
  whole.Connection.HandleReceived(stream);
  Fed pieces;
  fuzz::TArrivals arrivals(stream, cuts);
  for (std::string_view arrival; arrivals.Next(arrival);) pieces.Connection.HandleReceived(arrival);
  bool bounded = pieces.Trace.find("\tClosing: more than") != std::string::npos;
  if (!bounded) Require(whole.Model() == pieces.Model(), "reads cut anywhere give the same result");
  Require(whole.Connection.ReceiveBuffer.size() <= TMsnConnection::ReceiveBufferLimit,
          "the receive buffer is bounded");
  return 0;
}
