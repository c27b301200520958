// Messages of the notification server (the profile and the mail notices) and the requests whose
// answers go to the owner: a switchboard, a URL.
#include "notification/MsnConnection.h"

#include <ctime>

#include "config/Config.h"
#include "framing/Framing.h"
#include "platform/CodePage.h"
#include "support/MsnUtils.h"
#include "support/Numbers.h"

namespace {

// Now in local time, packed as a DOS date (high 16 bits) and time (low 16 bits, two-second steps).
std::int32_t DosDateTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (std::tm* t = std::localtime(&now)) local = *t;
  // tm_year counts from 1900 and DOS years from 1980, so 104 becomes 24; tm_mon starts at 0 and
  // DOS months at 1.
  std::uint32_t date = std::uint32_t((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  // 10:30:20 gives 10 << 11 | 30 << 5 | 10, which is 21450.
  std::uint32_t time = std::uint32_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  // Shifted while unsigned, since from DOS year 64 on the top bit is set and the signed result is
  // negative.
  return static_cast<std::int32_t>(date << 16 | time);
}

}  // namespace

std::int32_t TMsnConnection::SendRequest(const std::string& line, std::int32_t id, TAwaitedIds& awaited) {
  // The id is awaited only once the line has gone out; a request that was not sent must not leave
  // an id waiting for an answer.
  if (!SendLine(line)) return 0;
  awaited.Add(id);
  return id;
}

// The id stays in AwaitedSwitchboards_, where AwaitsSwitchboard looks it up, until the answer is
// handled.
std::int32_t TMsnConnection::RequestSwitchboard() {
  std::int32_t id = NextTrId();
  return SendRequest("XFR " + std::to_string(id) + " SB\r\n", id, AwaitedSwitchboards_);
}

std::int32_t TMsnConnection::RequestUrl(const std::string& kind) {
  // Checked before NextTrId, so a refused kind uses up no id.
  if (!Sendable(kind, "URL kind")) return 0;
  std::int32_t id = NextTrId();
  return SendRequest("URL " + std::to_string(id) + " " + kind + "\r\n", id, AwaitedUrls_);
}

void TMsnConnection::HandleUrl(const TTokens& tokens) {
  // The answer opens the browser with the account's credentials: only the user's asking may.
  std::optional<std::int32_t> id = ParseInteger(TokenAt(tokens, 1));
  // Take also ends the wait, so a second answer with the same id is turned away like one never
  // asked for.
  if (!id || !AwaitedUrls_.Take(*id)) {
    Log("", "Mailbox not opened: the URL answer " + std::string(TokenAt(tokens, 1)) + " answers no request");
    return;
  }
  if (OnUrl) OnUrl(*this, std::string(TokenAt(tokens, 2)), std::string(TokenAt(tokens, 3)));
}

void TMsnConnection::HandleMessage(std::string_view item) {
  std::size_t lineEnd = item.find("\r\n");
  // The payload starts after the command line; an item without a line end has an empty payload.
  std::string_view payload = lineEnd == std::string_view::npos ? std::string_view() : item.substr(lineEnd + 2);
  TTokens tokens;
  SplitCommand(tokens, item);
  std::string sender = LocalTextOrEmpty(TokenAt(tokens, 1));
  std::u16string senderName = DecodeName(TokenAt(tokens, 2));

  std::size_t gap = payload.find("\r\n\r\n");
  // Without a blank line gap is npos, so the whole payload counts as header and the body stays
  // empty.
  std::string header(payload.substr(0, gap));
  std::string body = gap == std::string_view::npos ? std::string() : std::string(payload.substr(gap + 4));
  // Raised for each message, whatever its type, and before the profile or the counts are updated:
  // a handler still sees the old values.
  if (OnMessage) OnMessage(*this, header, sender, senderName, platform::AnsiToUtf16(body));

  // Joined with a single line break, the blank line between them is gone, so fields that stand in
  // the body are found like those of the header.
  THeaderList headers = ParseHeaders(header + "\r\n" + body);
  std::string contentType = headers.Value("Content-Type");
  // Searched as a part of the value, so parameters after the type, such as a charset, do not
  // matter.
  if (contentType.find("text/x-msmsgsprofile") != std::string::npos) ReadProfile(headers);
  else ReadMailNotice(headers, contentType);
}

void TMsnConnection::ReadProfile(const THeaderList& headers) {
  // A missing or unreadable number becomes 0.
  auto number = [&](std::string_view key) { return IntegerOr(headers.Value(key), 0); };
  TMsnPassportInfo& p = User.Profile;
  // Starts from an empty profile, so nothing of an earlier one survives.
  p = TMsnPassportInfo();
  p.LoginTime = number("LoginTime");
  // True only for exactly 1; a missing field yields no number and therefore false.
  p.EmailEnabled = ParseInteger(headers.Value("EmailEnabled")) == 1;
  p.MemberIdHigh = number("MemberIdHigh");
  p.MemberIdLow = number("MemberIdLow");
  p.lang_preference = number("lang_preference");
  p.preferredEmail = headers.Value("preferredEmail");
  p.country = headers.Value("country");
  p.PostalCode = headers.Value("PostalCode");
  p.Gender = headers.Value("Gender");
  p.Kid = number("Kid");
  p.Age = number("Age");
  p.sid = number("sid");
  p.kv = number("kv");
  p.MSPAuth = headers.Value("MSPAuth");
  p.ClientIP = headers.Value("ClientIP");
  p.ClientPort = number("ClientPort");
  p.ReceivedAt = DosDateTimeNow();
}

void TMsnConnection::ReadMailNotice(const THeaderList& headers, const std::string& contentType) {
  // A notice without these fields keeps the counts as they are. This runs before the type is
  // known, so the steps below work on the counts just read.
  InboxUnread = IntegerOr(headers.Value("Inbox-Unread"), InboxUnread);
  FoldersUnread = IntegerOr(headers.Value("Folders-Unread"), FoldersUnread);
  // The name is turned back into bytes first because the encoded-word and JIS steps work on those;
  // the result becomes UTF-16 again below.
  std::string fromName = JisToShiftJis(DecodeEncodedWords(platform::Utf16ToAnsi(DecodeName(headers.Value("From")))));
  std::u16string senderName = platform::AnsiToUtf16(TrimSpacesAndControls(fromName));
  std::string senderAddress = headers.Value("From-Addr");
  std::string source = headers.Value("Src-Folder");
  std::string destination = headers.Value("Dest-Folder");
  std::int32_t delta = IntegerOr(headers.Value("Message-Delta"), 0);

  if (contentType.find("text/x-msmsgsinitialemailnotification") != std::string::npos) {
    if (OnMailCount) OnMailCount(*this, MsnConfig.NotifyUnreadWhenSignIn);
  } else if (contentType.find("text/x-msmsgsemailnotification") != std::string::npos) {
    if (destination == "ACTIVE") {
      // Added in 64 bits and clamped, so a count already at the largest 32-bit value stays there
      // instead of overflowing.
      InboxUnread = ClampToInt32(std::int64_t(InboxUnread) + 1);
      if (OnNewMail) OnNewMail(*this, true, senderName, senderAddress);
    } else {
      FoldersUnread = ClampToInt32(std::int64_t(FoldersUnread) + 1);
      // The folder count rises either way; CountFolders decides only whether the owner is told of
      // the new mail.
      if (MsnConfig.CountFolders && OnNewMail) OnNewMail(*this, false, senderName, senderAddress);
    }
    if (OnMailCount) OnMailCount(*this, false);
  } else if (contentType.find("text/x-msmsgsactivemailnotification") != std::string::npos) {
    // A reference, so the result below is written back to whichever count the mail left.
    std::int32_t& count = source == "ACTIVE" ? InboxUnread : FoldersUnread;
    std::int64_t left = std::int64_t(count) - delta;
    // With 3 unread and a delta of 5 the difference is -2 and the count becomes 0; it never goes
    // negative.
    count = left < 0 ? 0 : ClampToInt32(left);
    if (OnMailCount) OnMailCount(*this, false);
  }
}
