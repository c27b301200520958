/*
 * Feeds the same stream to two fresh connections, one in a single read and one in pieces, and
 * compares what each has logged, reported and kept. Each connection's handlers write to a trace of
 * its own, and Model joins that trace with the state left at the end into one string.
 */
#include "tests/fuzz/support/ReceivePath.h"

#include <string>

#include "notification/MsnConnection.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/support/FuzzInput.h"

namespace fuzz {
namespace {

// The handlers hold this object's address, so it must stay where it was built: a copy or move
// would leave them writing to the old Trace.
struct TFed {
  TMsnConnection Connection;
  std::string Trace;

  TFed() {
    Connection.State = TMsnConnection::StateSignedIn;  // nothing here may reach the sign-in steps
    // Notes only the kind of event, in order; which member or group it concerned shows only if the
    // log line tells.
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
  // The lists enter by count alone. ReceiveBuffer comes last, so an unfinished command must also
  // be left over identically in both runs.
  std::string Model() const {
    const TMsnConnection& c = Connection;
    return Trace + std::to_string(c.ForwardList.Count()) + "/" + std::to_string(c.AllowList.Count()) + "/" +
           std::to_string(c.BlockList.Count()) + "/" + std::to_string(c.ReverseList.Count()) + "/" +
           std::to_string(c.Groups.Count()) + "/" + std::to_string(c.TrId) + "/" + std::to_string(c.InboxUnread) +
           "/" + c.ReceiveBuffer;
  }
};

}  // namespace

void RequireReceivePath(std::string_view stream, std::uint8_t cuts) {
  TFed whole;
  whole.Connection.HandleReceived(stream);
  TFed pieces;
  TArrivals arrivals(stream, cuts);
  for (std::string_view arrival; arrivals.Next(arrival);) pieces.Connection.HandleReceived(arrival);
  // Once the cut run has logged this closing, the point where it stopped depends on the cuts, so
  // the models are not compared; the size check below still runs.
  bool bounded = pieces.Trace.find("\tClosing: more than") != std::string::npos;
  if (!bounded) Require(whole.Model() == pieces.Model(), "reads cut anywhere give the same result");
  Require(whole.Connection.ReceiveBuffer.size() <= TMsnConnection::ReceiveBufferLimit,
          "the receive buffer is bounded");
}

}  // namespace fuzz
