/*
 * Plays the server's side of a connection inside the test's own event loop, without a thread. The
 * listener's callback accepts a client and registers it, and the client's callback gathers what it
 * sends in Received. Send and Hangup act on that client and then run the loop, so that a test can
 * check the effects straight afterwards. The recorder turns each callback of a connection into a
 * line of text, which lets a test compare a whole sequence of events at once.
 */
#include "ScriptedPeer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/CodePage.h"

namespace {

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }
std::string ListName(TMsnListType type) { return std::string(ListTypeName(type)); }

}  // namespace

TScriptedPeer::TScriptedPeer() {
  Listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in address is 0, so bind picks a free one and getsockname writes it back for Port_.
  if (::bind(Listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(Listener_, 4) != 0 ||
      ::getsockname(Listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    ADD_FAILURE() << "cannot listen on loopback";
  Port_ = ntohs(address.sin_port);
  // The loop keeps this pointer as the callback's context, so the peer must stay at one address
  // until it is unwatched.
  kivsys_watch_fd(Listener_, KIVSYS_READ, &ListenReady, this);
}

TScriptedPeer::~TScriptedPeer() {
  // Each descriptor is unwatched before it is closed. Otherwise the loop would hold a number that
  // the system may give to another socket. A value of -1 marks one that Hangup or ClientReady has
  // already closed.
  for (int* fd : {&Client_, &Listener_}) {
    if (*fd < 0) continue;
    kivsys_unwatch_fd(*fd);
    ::close(*fd);
    *fd = -1;
  }
}

void TScriptedPeer::ListenReady(void* context, int fd, int) {
  auto& peer = *static_cast<TScriptedPeer*>(context);
  int client = ::accept(fd, nullptr, nullptr);
  if (client < 0) return;
  // The extra connection is accepted and closed so that its client sees an end. Left in the
  // backlog it would look connected and wait for an answer.
  if (peer.Client_ >= 0) {  // one client at a time
    ::close(client);
    return;
  }
  int on = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  peer.Client_ = client;
  kivsys_watch_fd(client, KIVSYS_READ, &ClientReady, &peer);
}

void TScriptedPeer::ClientReady(void* context, int fd, int) {
  auto& peer = *static_cast<TScriptedPeer*>(context);
  char buffer[65536];
  // MSG_DONTWAIT keeps the loop from hanging here if there is nothing to read after all.
  ssize_t count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (count > 0) {
    peer.Received.append(buffer, static_cast<std::size_t>(count));
    return;
  }
  // The listener stays open, so another client can connect later. Received and ClientGone are not
  // reset for it: its bytes are appended to those of the client before.
  kivsys_unwatch_fd(fd);
  ::close(fd);
  peer.Client_ = -1;
  peer.ClientGone = true;
}

void TScriptedPeer::Send(std::string_view bytes) {
  // A test may send before the loop has accepted the client. If none arrives in time, Client_ is
  // still negative and nothing is sent.
  RunLoopUntil([&] { return Client_ >= 0; });
  std::size_t sent = 0;
  while (Client_ >= 0 && sent < bytes.size()) {
    // One call may take only part of the bytes, so sent moves the start forward. MSG_NOSIGNAL
    // turns a write to a closed connection into an error result, where SIGPIPE would end the test
    // program.
    ssize_t count = ::send(Client_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) break;
    sent += static_cast<std::size_t>(count);
  }
  Settle();
}

void TScriptedPeer::Hangup() {
  // The listener goes as well, so an attempt to reconnect to this port finds nobody. What the
  // client had sent stays in Received.
  for (int* fd : {&Client_, &Listener_}) {
    if (*fd < 0) continue;
    kivsys_unwatch_fd(*fd);
    ::close(*fd);
    *fd = -1;
  }
  Settle();
}

// Each callback holds a copy of add, and with it this pointer, so the recorder must not move and
// must outlive the connection's last event.
TEventRecorder::TEventRecorder(TMsnConnection& c) {
  auto add = [this](std::string text) { Events.push_back(std::move(text)); };
  c.OnMemberAdd = [add](TMsnConnection&, TMsnListType t, TMsnMember& m) {
    // The tail gives the last group id and the number of groups: "g3/2" is a member of two groups,
    // the last of them 3.
    add("add " + ListName(t) + " " + m.SignInName() + " " + Utf8(m.Name) + " g" + std::to_string(m.GroupIds.Last()) +
        "/" + std::to_string(m.GroupIds.Count()));
  };
  c.OnMemberRemove = [add](TMsnConnection&, TMsnListType t, TMsnMember& m) {
    add("remove " + ListName(t) + " " + m.SignInName());
  };
  c.OnMemberStatusChange = [add](TMsnConnection&, TMsnMemberBase& m, TMsnStatus old, bool initial) {
    add("status " + m.SignInName() + " " + std::to_string(old) + ">" + std::to_string(m.Status) +
        (initial ? " initial" : ""));
  };
  c.OnMemberNameChange = [add](TMsnConnection&, TMsnMemberBase& m) { add("name " + m.SignInName() + " " + Utf8(m.Name)); };
  c.OnMemberGroupChange = [add](TMsnConnection&, TMsnMember& m) {
    std::string groups;
    // Ids are joined in their stored order, so 0 and 3 give "0,3", and a member without groups
    // leaves the text after the name empty.
    for (int i = 0; i < m.GroupIds.Count(); ++i) groups += (i ? "," : "") + std::to_string(m.GroupIds.Items(i));
    add("groups " + m.SignInName() + " " + groups);
  };
  c.OnMemberSignIn = [add](TMsnConnection&, TMsnMember& m) { add("signin " + m.SignInName()); };
  c.OnMemberSignOut = [add](TMsnConnection&, TMsnMember& m) { add("signout " + m.SignInName()); };
  c.OnGroupAdd = [add](TMsnConnection&, TMsnGroup& g) { add("group+ " + std::to_string(g.Id) + " " + Utf8(g.Name)); };
  c.OnGroupRemove = [add](TMsnConnection&, TMsnGroup& g) { add("group- " + std::to_string(g.Id)); };
  c.OnGroupsChange = [add](TMsnConnection&) { add("groups changed"); };
  c.OnGroupRename = [add](TMsnConnection&, TMsnGroup& g) { add("group= " + std::to_string(g.Id) + " " + Utf8(g.Name)); };
  c.OnSignedIn = [add](TMsnConnection&) { add("signed in"); };
  c.OnDisconnected = [add](TMsnConnection&, std::uint8_t reason) { add("disconnected " + std::to_string(reason)); };
  c.OnListSynchronized = [add](TMsnConnection&, std::int32_t) { add("synchronized"); };
  // Kept apart so that log lines do not disturb a comparison of Events.
  c.OnLog = [this](TMsnConnection&, const std::string& line) { Log.push_back(line); };
  c.OnConnectionError = [add](TMsnConnection&, std::uint8_t kind, std::int32_t code) {
    add("error " + std::to_string(kind) + " " + std::to_string(code));
  };
  c.OnSwitchboard = [add](TMsnConnection&, std::int32_t id, const std::string& address, const std::string& cookie) {
    add("switchboard " + std::to_string(id) + " " + address + " " + cookie);
  };
  c.OnRing = [add](TMsnConnection&, const std::string& sid, const std::string& address, const std::string& cookie,
                   const std::string& who, const std::u16string& name) {
    add("ring " + sid + " " + address + " " + cookie + " " + who + " " + Utf8(name));
  };
  c.OnMessage = [add](TMsnConnection&, const std::string& header, const std::string& who, const std::u16string&,
                      const std::u16string& body) {
    add("message " + who + " [" + header + "] [" + Utf8(body) + "]");
  };
  c.OnUrl = [add](TMsnConnection&, const std::string& path, const std::string& url) { add("url " + path + " " + url); };
  c.OnNewMail = [add](TMsnConnection&, bool inbox, const std::u16string& name, const std::string& address) {
    add(std::string("mail ") + (inbox ? "inbox " : "folder ") + Utf8(name) + " " + address);
  };
  // The event itself carries no numbers, so they are read from the connection, which is held by
  // reference and must already have its new counts when it calls.
  c.OnMailCount = [add, &c](TMsnConnection&, bool notify) {
    add("count " + std::to_string(c.InboxUnread) + "/" + std::to_string(c.FoldersUnread) + (notify ? " notify" : ""));
  };
}

std::string TEventRecorder::AllLog() const {
  std::string all;
  for (const auto& line : Log) all += line + "\n";
  return all;
}
