// Presence of the account and its contacts, display names, the challenge and the keep-alive.
#include "notification/MsnConnection.h"

#include "config/Config.h"
#include "support/Md5.h"
#include "support/MsnUtils.h"

// Sends the account's status, name and keep-alive commands and applies the server's presence, name
// and challenge lines to User and the member lists. HandlePresence sorts a line by its command and
// passes online contacts to HandleContactPresence, which may send a ChangeName of its own. State
// changes before the event handlers run, so a handler sees the new status and gets the old one as
// an argument. ChangeStatus and ChangeName check their text before taking a transaction id, so a
// refused send returns 0 and uses none up.
std::int32_t TMsnConnection::ChangeStatus(TMsnStatus status) {
  const std::string& clientId = MsnConfig.ClientId;
  if (!clientId.empty() && !Sendable(clientId, "client id")) return 0;
  std::int32_t id = NextTrId();
  std::string line = "CHG " + std::to_string(id) + " " + std::string(StatusCode(status));
  if (!clientId.empty()) line += " " + clientId;
  SendLine(line + "\r\n");
  return id;
}

std::int32_t TMsnConnection::ChangeName(const std::string& signInName, const std::u16string& name) {
  if (!Sendable(signInName, "sign-in name")) return 0;
  std::int32_t id = NextTrId();
  SendLine("REA " + std::to_string(id) + " " + signInName + " " + EncodeName(name) + "\r\n");
  return id;
}

void TMsnConnection::Ping() { SendLine("PNG\r\n"); }

void TMsnConnection::HandlePresence(const TTokens& tokens) {
  std::string_view command = tokens[0];
  if (command == "CHG") {
    TMsnStatus old = User.Status;
    User.Status = StatusFromCode(TokenAt(tokens, 2));
    if (OnMemberStatusChange) OnMemberStatusChange(*this, User, old, false);
    return;
  }
  if (command == "NLN") {
    // A sign-in name missing from the forward list is ignored without an event. ILN has one more
    // token before the status, so its positions are one higher.
    if (TMsnMember* member = ForwardList.Find(TokenAt(tokens, 2)))
      HandleContactPresence(*member, StatusFromCode(TokenAt(tokens, 1)), TokenAt(tokens, 3), false);
    return;
  }
  if (command == "ILN") {
    if (TMsnMember* member = ForwardList.Find(TokenAt(tokens, 3)))
      HandleContactPresence(*member, StatusFromCode(TokenAt(tokens, 2)), TokenAt(tokens, 4), true);
    return;
  }
  TMsnMember* member = ForwardList.Find(TokenAt(tokens, 1));  // FLN
  if (member == nullptr) return;
  TMsnStatus old = member->Status;
  member->Status = StatusOffline;
  // Sign-out needs a real change to offline, while the status event below follows even a repeated
  // FLN.
  if (old != StatusOffline && OnMemberSignOut) OnMemberSignOut(*this, *member);
  if (OnMemberStatusChange) OnMemberStatusChange(*this, *member, old, false);
}

void TMsnConnection::ForeseePresence(const TTokens& tokens) {
  if (ForwardList.Count() == 0) return;
  // Where each presence line of a contact has the sign-in name.
  const std::string_view command = TokenAt(tokens, 0);
  // These positions must match the ones HandlePresence reads; 0 is free to mean "no name" because
  // token 0 is the command itself.
  const int nameIndex = command == "ILN" ? 3 : command == "NLN" ? 2 : command == "FLN" ? 1 : 0;
  if (nameIndex != 0) ForwardList.Prefetch(TokenAt(tokens, nameIndex));
}

// NLN (initial false) and ILN (initial true): the contact's status and current display name, which
// the server is asked to store when it changed.
void TMsnConnection::HandleContactPresence(TMsnMember& member, TMsnStatus status, std::string_view wireName,
                                           bool initial) {
  DecodeNameInto(DecodedName_, wireName);
  const bool renamed = DecodedName_ != member.Name;
  if (renamed) member.Name = DecodedName_;
  TMsnStatus old = member.Status;
  member.Status = status;
  // A contact first reported as offline gets the new name in memory only; any other renamed
  // contact also causes a REA.
  if (renamed && (!initial || status != StatusOffline)) ChangeName(member.SignInName(), member.Name);
  if (!initial && old == StatusOffline && OnMemberSignIn) OnMemberSignIn(*this, member);
  if (OnMemberStatusChange) OnMemberStatusChange(*this, member, old, initial);
}

void TMsnConnection::HandleNameAnswer(const TTokens& tokens) {
  std::string_view signInName = TokenAt(tokens, 3);
  std::u16string name = DecodeName(TokenAt(tokens, 4));
  bool own = signInName == User.SignInName();
  if (own) User.Name = name;
  for (TMsnMemberList* list : {&ForwardList, &ReverseList, &BlockList, &AllowList})
    if (TMsnMember* member = list->Find(signInName)) member->Name = name;
  TMsnMemberBase* announced = ForwardList.Find(signInName);
  // The forward list entry wins, so an account that lists itself raises one event, not two.
  if (announced == nullptr && own) announced = &User;
  if (announced != nullptr && OnMemberNameChange) OnMemberNameChange(*this, *announced);
}

void TMsnConnection::HandleChallenge(const TTokens& tokens) {
  const std::string& productId = MsnConfig.ProductId;
  if (!Sendable(productId, "product id")) return;
  std::int32_t id = NextTrId();
  std::string digest = MD5HexDigest(std::string(TrimSpacesAndControls(TokenAt(tokens, 2))) + MsnConfig.ProductKey);
  // 32 is the length of the hex digest, which follows as the payload without a line end, so
  // nothing may be sent between these two calls.
  SendLine("QRY " + std::to_string(id) + " " + productId + " 32\r\n");
  SendLine(digest);
}
