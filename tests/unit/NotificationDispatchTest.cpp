// The notification client's handling of what the server sends once signed in: lists, groups,
// privacy, presence, names, challenges, errors, mail and the payload framing, over loopback.
#include <gtest/gtest.h>

#include <cstring>

#include "SignedInFixture.h"
#include "config/Config.h"
#include "support/Md5.h"

namespace {

// One exchange: what the server sends, and all that the client must report and write back. An
// empty Sent means that the client must write nothing.
struct DispatchCase {
  const char* What;
  // Loads the contact list first, for lines that act on contacts or groups already known.
  bool WithList;
  std::string Input;
  std::vector<std::string> Events;
  std::string Sent;  // what the client must send in answer, exactly
};

}  // namespace

using NotificationDispatch = SignedInConnection;

// LST carries its lists as bits, 1 for FL, 2 for AL and 8 for RL, so 11 is all three. SYN gives
// the number of LST lines to come, and "synchronized" is raised after the last of them. In the
// group field "1,3,x,1,5" the x and the second 1 are dropped, and the groups grow as 1, then 1,3,
// then 1,3,5. A status event shows the old and the new state as numbers, 0 being offline: "0>2" is
// a contact that went from offline to busy.
TEST_F(NotificationDispatch, EachLineDoesWhatItSays) {
  const DispatchCase cases[] = {
      {"server error", false, "911 5\r\n", {"error 0 911"}, ""},
      {"OUT OTH alone raises nothing", false, "OUT OTH\r\n", {}, ""},
      {"LST bits 11: FL, AL, RL in that order, group on FL only", false,
       "SYN 3 9 1 0\r\nLST dan@example.com Dan%20D 11 2\r\n",
       {"add FL dan@example.com Dan D g2/1", "add AL dan@example.com Dan D g0/1",
        "add RL dan@example.com Dan D g0/1", "synchronized"},
       ""},
      {"LST bits 0 counts, a group field without a number gives 0", false,
       "SYN 3 9 2 0\r\nLST x@example.com X 0\r\nLST y@example.com Y 1 x,\r\nLST z@example.com Z 1\r\n",
       {"add FL y@example.com Y g0/1", "synchronized", "add FL z@example.com Z g0/1"}, ""},
      {"LST in several groups: as an LST of the first and an ADD of each further one", false,
       "SYN 3 9 2 0\r\nLST y@example.com Y 11 1,3,x,1,5\r\n"
       "LST z@example.com Z 1 1\r\nADD 9 FL 13 z@example.com Z 3\r\nADD 10 FL 14 z@example.com Z 5\r\n",
       {"add FL y@example.com Y g1/1", "groups y@example.com 1,3", "groups y@example.com 1,3,5",
        "add AL y@example.com Y g0/1", "add RL y@example.com Y g0/1", "add FL z@example.com Z g1/1", "synchronized",
        "groups z@example.com 1,3", "groups z@example.com 1,3,5"}, ""},
      {"SYN of no entries completes at once", false, "SYN 3 9 0 0\r\n", {"synchronized"}, ""},
      {"SYN of a version only", false, "SYN 3 12\r\n", {"synchronized"}, ""},
      {"LSG of four tokens is a group, one whose fifth is 0 is not", false,
       "LSG 1 Friends 0\r\nLSG 2 Work 0 0\r\n", {"group+ 1 Friends", "groups changed"}, ""},
      {"BLP BL moves the pseudo-member", true, "BLP 9 13 BL\r\n",
       {"add BL all_user_not_in_the_list 【その他のユーザ】 g0/1", "remove AL all_user_not_in_the_list"}, ""},
      {"BLP naming neither list is ignored", true, "BLP 9 13 XX\r\n", {}, ""},
      {"ADD notice for RL", true, "ADD 0 RL 13 eve@example.com Eve\r\n", {"add RL eve@example.com Eve g0/1"}, ""},
      {"ADD of a known FL member adds the group", true, "ADD 9 FL 13 bob@example.com Bob 2\r\n",
       {"groups bob@example.com 1,2"}, ""},
      {"REM of one group of two, then of the last", true,
       "ADD 9 FL 13 bob@example.com Bob 2\r\nREM 10 FL 14 bob@example.com 1\r\nREM 11 FL 15 bob@example.com 2\r\n",
       {"groups bob@example.com 1,2", "groups bob@example.com 2", "remove FL bob@example.com"}, ""},
      {"ADD with an unknown list code", true, "ADD 9 XL 13 eve@example.com Eve\r\n", {}, ""},
      {"REM of somebody not there", true, "REM 9 AL 13 nobody@example.com\r\n", {}, ""},
      {"ADG, REG, RMG", true, "ADG 9 13 New%20Group 5 0\r\nREG 10 14 5 Renamed 0\r\nRMG 11 15 5\r\n",
       {"group+ 5 New Group", "groups changed", "group= 5 Renamed", "group- 5", "groups changed"}, ""},
      {"REG and RMG of unknown groups", true, "REG 9 13 77 X 0\r\nRMG 10 14 77\r\n", {}, ""},
      {"NLN BSY for an offline member, new name: sign-in and REA", true,
       "NLN BSY bob@example.com Bobby\r\n", {"signin bob@example.com", "status bob@example.com 0>2"},
       "REA 5 bob@example.com Bobby\r\n"},
      {"NLN with the same name sends no REA", true, "NLN NLN bob@example.com Bob\r\n",
       {"signin bob@example.com", "status bob@example.com 0>1"}, ""},
      {"ILN: initial, no sign-in, REA only for a new name", true,
       "ILN 4 AWY bob@example.com Bob\r\nILN 4 AWY bob@example.com Robert\r\n",
       {"status bob@example.com 0>5 initial", "status bob@example.com 5>5 initial"},
       "REA 5 bob@example.com Robert\r\n"},
      {"FLN of an offline member", true, "FLN bob@example.com\r\n", {"status bob@example.com 0>0"}, ""},
      {"FLN after NLN", true, "NLN NLN bob@example.com Bob\r\nFLN bob@example.com\r\n",
       {"signin bob@example.com", "status bob@example.com 0>1", "signout bob@example.com",
        "status bob@example.com 1>0"},
       ""},
      {"NLN for a reverse-list-only contact", true, "NLN NLN carol@example.com Carol\r\n", {}, ""},
      {"CHG HDN", false, "CHG 4 HDN\r\n", {"status alice@example.com 0>8"}, ""},
      {"CHG with an unknown code reads offline", false, "CHG 4 XYZ 268435456\r\n", {"status alice@example.com 0>0"}, ""},
      {"REA of the own name, not on FL", true, "REA 5 13 alice@example.com Ally\r\n", {"name alice@example.com Ally"}, ""},
      {"REA of a contact renames every list's entry", true, "REA 5 13 bob@example.com B2\r\n",
       {"name bob@example.com B2"}, ""},
      {"XFR SB and URL answering nothing asked", false,
       "XFR 7 SB 10.0.0.1:1863 CKI 1234.5678\r\nURL 5 /cgi-bin/HoTMaiL https://login.example/md5auth.srf 2\r\n",
       {}, ""},
      {"RNG", false, "RNG 11752013 10.0.0.1:1863 CKI 849102.291 bob@example.com Bob%20B\r\n",
       {"ring 11752013 10.0.0.1:1863 849102.291 bob@example.com Bob B"}, ""},
      {"QNG with and without a number, OUT alone, unknown commands", false,
       "QNG 50\r\nQNG\r\nOUT\r\nZZZ 1 2\r\n\r\n", {}, ""},
      {"malformed lines do not stop the next one", true,
       "LST\r\nADD\r\nREM 1\r\nNLN\r\nILN 1\r\nFLN\r\nREA\r\nLSG\r\nREG 1 2 x\r\nCHG\r\nSYN\r\n911 5\r\n",
       {"group+ 0 ", "groups changed", "status alice@example.com 0>0", "synchronized", "error 0 911"}, ""},
  };
  for (const auto& c : cases) {
    // Each case gets a connection of its own, so no contacts or events carry over and request
    // numbers start again: the cases that send REA all expect the number 5.
    Start();
    if (c.WithList) LoadList();
    S->Peer.Send(c.Input);
    // Nothing waits between Send and this check, so the test relies on the client having handled
    // the input when Send returns. The whole list is compared, so an extra event fails as much as
    // a missing one.
    EXPECT_EQ(S->Recorder.Events, c.Events) << c.What;
    EXPECT_EQ(S->Peer.Received, c.Sent) << c.What;
  }
}

// An answer is taken only for a request of this connection that has had none yet; a refusal is
// an answer too, and a new connection has asked nothing.
TEST_F(NotificationDispatch, AnswersAreTakenOnceForTheRequestsOfThisConnection) {
  TMsnConnection& c = S->Connection;
  // The requests get the numbers 5, 6 and 7 in this order; the expected events and the log line
  // below depend on it.
  const std::int32_t sb = c.RequestSwitchboard(), url = c.RequestUrl("INBOX"), refused = c.RequestSwitchboard();
  // The last of the three requests is awaited, so the earlier ones have arrived too.
  ASSERT_TRUE(S->Peer.WaitFor("XFR 7 SB\r\n"));
  EXPECT_TRUE(c.AwaitsSwitchboard(sb));
  const std::string answers = "XFR " + std::to_string(sb) + " SB 10.0.0.1:1863 CKI 1.2\r\nURL " + std::to_string(url) +
                              " /p https://x.example/ 2\r\n";
  // Both answers are sent twice, and the second copies must change nothing. The error line carries
  // the number of the third request and so answers it with a refusal.
  S->Peer.Send(answers + answers + "913 " + std::to_string(refused) + "\r\n");
  // The switchboard and the URL appear once each although each answer came twice, and the refusal
  // is raised as a server error.
  EXPECT_EQ(S->Recorder.Events, (std::vector<std::string>{"switchboard 5 10.0.0.1:1863 1.2", "url /p https://x.example/",
                                                          "error 0 913"}));
  EXPECT_FALSE(c.AwaitsSwitchboard(sb));
  EXPECT_FALSE(c.AwaitsSwitchboard(refused));
  // The repeated URL answer is not dropped silently: the log names its number, 6.
  EXPECT_NE(S->Recorder.AllLog().find("\tMailbox not opened: the URL answer 6 answers no request\n"), std::string::npos);

  const std::int32_t before = c.RequestSwitchboard();
  // Makes sure that the request has gone out before the connection closes, so that it is closing,
  // and not a request never sent, that ends the waiting.
  ASSERT_TRUE(S->Peer.WaitFor("XFR 8 SB\r\n"));
  c.ClientSocket->Close();
  // Closing forgets open requests. Otherwise an answer on a later connection, where numbers start
  // again, could be taken for this one.
  EXPECT_FALSE(c.AwaitsSwitchboard(before));
}

TEST_F(NotificationDispatch, ChallengeIsAnsweredWithTheTrimmedDigestInASecondWrite) {
  // The digest covers the challenge directly followed by the product key. The tab that the server
  // line below has after the challenge is left out; with it the digest would differ.
  std::string expected = MD5HexDigest("15570131571988941333" + MsnConfig.ProductKey);
  S->Peer.Send("CHL 0 15570131571988941333\t\r\n");
  // The digest goes out in a write after the QRY line, so waiting for the line alone could end too
  // early for the comparison below.
  EXPECT_TRUE(S->Peer.WaitFor(expected));
  // 32 is the length of the payload, an MD5 digest in hex digits. No line break follows it,
  // because the payload is framed by its length.
  EXPECT_EQ(S->Peer.Received, "QRY 5 " + MsnConfig.ProductId + " 32\r\n" + expected);
  // The QRY line used number 5 and the digest used none, so the counter still stands at 5.
  EXPECT_EQ(S->Connection.TrId, 5);
}

TEST_F(NotificationDispatch, OutThenCloseGivesTheReason) {
  // The reason is remembered from the OUT line and reported only once the connection closes: 0 for
  // OTH, 1 for SSD and 3 when OUT names none.
  const std::pair<const char*, int> cases[] = {{"OUT OTH\r\n", 0}, {"OUT SSD\r\n", 1}, {"OUT\r\n", 3}};
  for (const auto& [line, reason] : cases) {
    Start();
    LoadList();
    S->Peer.Send(line);
    S->Peer.Hangup();
    // The disconnection is the only event: emptying the loaded lists raises no removal or sign-out
    // for their contacts.
    EXPECT_EQ(S->Recorder.Events, std::vector<std::string>{"disconnected " + std::to_string(reason)}) << line;
    EXPECT_EQ(S->Connection.State, TMsnConnection::StateDisconnected);
    // Counts are not negative, so a sum of 0 means that each of the three is empty.
    EXPECT_EQ(S->Connection.ForwardList.Count() + S->Connection.AllowList.Count() + S->Connection.Groups.Count(), 0);
  }
}

// A command waits in the buffer until its CR LF has come, and a payload until its full length has.
// The 10-byte MSG comes as 6 and 4 bytes: nothing is raised after the first piece, and after the
// second both the message and the FLN line behind it. NOT 18 covers the whole notice, line break
// included, so the CHG inside it is not carried out.
TEST_F(NotificationDispatch, ChunksAreCutOnlyAtCompleteItems) {
  const std::string mail =
      "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsinitialemailnotification; charset=UTF-8\r\n\r\n"
      "Inbox-Unread: 3\r\nFolders-Unread: 2\r\n\r\n";
  struct Case {
    const char* What;
    std::vector<std::string> Pieces;
    std::vector<std::size_t> EventsAfterPiece;  // events recorded after each piece
    std::vector<std::string> Events;
  } cases[] = {
      {"a whole CHG and half an ILN", {"CHG 4 BSY\r\nILN 4 NLN bob@exa", "mple.com Bob\r\n"}, {1, 2},
       {"status alice@example.com 0>2", "status bob@example.com 0>1 initial"}},
      {"a 10-byte MSG as 6 + 4, then a further line",
       {"MSG Hotmail Hotmail 10\r\nab\r\ncd", "efghFLN bob@example.com\r\n"}, {0, 2},
       {"message Hotmail [ab\r\ncdefgh] []", "status bob@example.com 0>0"}},
      {"a bare LF belongs to the last token", {"RNG 5 a:1 CKI k bob@example.com Bo\n", "\r\n"}, {0, 1},
       {"ring 5 a:1 k bob@example.com Bo\n"}},
      {"a CR at the end of one read and its LF in the next", {"FLN bob@example.com\r", "\n"}, {0, 1},
       {"status bob@example.com 0>0"}},
      {"an MSG whose length is not a number is a line, its payload lines too",
       {"MSG Hotmail Hotmail ten\r\nFLN bob@example.com\r\n"}, {2},
       {"message Hotmail [] []", "status bob@example.com 0>0"}},
      {"a NOT notice is framed by its length and skipped, CHG-looking bytes and all",
       {"NOT 18\r\n<x>CHG 4 HDN\r\n</x>FLN bob@example.com\r\n"}, {1}, {"status bob@example.com 0>0"}},
  };
  for (const auto& c : cases) {
    Start();
    LoadList();
    // The loop below uses one index for both lists, so they must be equally long.
    ASSERT_EQ(c.Pieces.size(), c.EventsAfterPiece.size());
    for (std::size_t i = 0; i < c.Pieces.size(); ++i) {
      S->Peer.Send(c.Pieces[i]);
      // Checking the number after each piece tells a command acted on too early or held back too
      // long, which the final list alone would not show.
      EXPECT_EQ(S->Recorder.Events.size(), c.EventsAfterPiece[i]) << c.What << " piece " << i;
    }
    EXPECT_EQ(S->Recorder.Events, c.Events) << c.What;
  }
}

// The MSG line, its length, the line breaks and the payload are each cut at every place, on one
// connection that stays open throughout.
TEST_F(NotificationDispatch, AnMsgSplitAnywhereGivesTheSameResult) {
  const std::string payload =
      "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsinitialemailnotification\r\n\r\nInbox-Unread: 3\r\n";
  // The QNG line behind the payload shows that the client found the payload's end: one byte too
  // many or too few would spoil it or leave something in the buffer.
  const std::string stream = "MSG Hotmail Hotmail " + std::to_string(payload.size()) + "\r\n" + payload + "QNG 50\r\n";
  std::vector<std::string> whole;
  // Starts at 1 and stops before the full size, so that neither part is empty.
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    Forget();
    // Set back to 0 so that the 3 checked below was read from this round's message and is not left
    // from the round before.
    S->Connection.InboxUnread = 0;
    S->Peer.Send(stream.substr(0, cut));
    S->Peer.Send(stream.substr(cut));
    // The first cut that raises events gives the result that the later ones must match.
    if (whole.empty()) whole = S->Recorder.Events;
    EXPECT_EQ(S->Recorder.Events, whole) << "cut at " << cut;
    EXPECT_EQ(S->Connection.InboxUnread, 3) << "cut at " << cut;
    EXPECT_TRUE(S->Connection.ReceiveBuffer.empty()) << "cut at " << cut;
  }
  // Guards against a comparison that passes because no cut raised anything: a message and a mail
  // count are expected.
  EXPECT_EQ(whole.size(), 2u);
}

TEST_F(NotificationDispatch, SecretsNeverReachTheLogEvenSplitAcrossReads) {
  const std::string profile =
      "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsprofile; charset=UTF-8\r\nLoginTime: 1040000000\r\n"
      "EmailEnabled: 1\r\nMSPAuth: 7Fsecretauth$$\r\nsid: 507\r\nkv: 2\r\nClientIP: 192.0.2.7\r\n\r\n";
  // The XFR answers no request of this connection, yet its key must be hidden in the log just the
  // same.
  const std::string stream = "XFR 9 SB 10.0.0.1:1863 CKI 17262740.1050826919.32308\r\n"
                             "RNG 1175 10.0.0.1:1863 CKI 849102.291 bob@example.com Bob\r\n"
                             "MSG Hotmail Hotmail " + std::to_string(profile.size()) + "\r\n" + profile;
  for (const char* secret : {"17262740.1050826919.32308", "849102.291", "7Fsecretauth$$"}) {
    std::size_t at = stream.find(secret);
    // Cuts after the first byte, after the fifth and before the last one, so each secret comes in
    // two reads, neither of which holds all of it.
    for (std::size_t cut : {at + 1, at + 5, at + std::strlen(secret) - 1}) {
      Start();
      S->Peer.Send(stream.substr(0, cut));
      S->Peer.Send(stream.substr(cut));
      std::string log = S->Recorder.AllLog();
      // Looks for parts of the secrets, since a log written read by read could show one half
      // without the whole ever appearing.
      for (const char* part : {"17262740", "1050826919", "849102", "7Fsecret", "auth$$"})
        EXPECT_EQ(log.find(part), std::string::npos) << part << " in\n" << log;
      // The line must be in the log with its other fields readable, so hiding the key by not
      // logging the line at all would fail.
      EXPECT_NE(log.find("S\tXFR 9 SB 10.0.0.1:1863 CKI (hidden)\r\n"), std::string::npos) << log;
      EXPECT_NE(log.find("MSPAuth: (hidden)\r\n"), std::string::npos) << log;
    }
  }
  // Hiding concerns the log alone: the profile keeps the real value for later use.
  EXPECT_EQ(S->Connection.User.Profile.MSPAuth, "7Fsecretauth$$");
  EXPECT_TRUE(S->Connection.User.Profile.EmailEnabled);
  EXPECT_EQ(S->Connection.User.Profile.sid, 507);
  EXPECT_EQ(S->Connection.User.Profile.ClientIP, "192.0.2.7");
  EXPECT_NE(S->Connection.User.Profile.ReceivedAt, 0);
}

TEST_F(NotificationDispatch, ProfileFieldsReadLeniently) {
  // Only the value 1 switches the field on; a missing line or a 2 leaves it off.
  const std::pair<const char*, bool> cases[] = {{"", false}, {"EmailEnabled: 1\r\n", true},
                                                {"EmailEnabled: 2\r\n", false}};
  for (const auto& [line, enabled] : cases) {
    Start();
    std::string profile = std::string("Content-Type: text/x-msmsgsprofile\r\nkv: x\r\n") + line + "\r\n";
    S->Peer.Send("MSG Hotmail Hotmail " + std::to_string(profile.size()) + "\r\n" + profile);
    EXPECT_EQ(S->Connection.User.Profile.EmailEnabled, enabled) << line;
    // A value that is not a number reads as 0 and does not stop the fields after it.
    EXPECT_EQ(S->Connection.User.Profile.kv, 0);
    EXPECT_EQ(S->Recorder.Events.size(), 1u);  // OnMessage only
  }
}

TEST_F(NotificationDispatch, MailNoticesKeepTheCounts) {
  // Builds a complete MSG command. The length is taken from the finished payload, so that several
  // can be joined into one input and still be told apart.
  auto msg = [](const std::string& type, const std::string& fields) {
    std::string payload = "MIME-Version: 1.0\r\nContent-Type: " + type + "; charset=UTF-8\r\n\r\n" + fields;
    return "MSG Hotmail Hotmail " + std::to_string(payload.size()) + "\r\n" + payload;
  };
  // Most cases begin with this message, which sets 3 unread in the inbox and 2 in other folders,
  // so a later "count 4/2" means one more in the inbox.
  const std::string initial = msg("text/x-msmsgsinitialemailnotification", "Inbox-Unread: 3\r\nFolders-Unread: 2\r\n");
  // "=?ISO-2022-JP?B?...?=" of the JIS bytes for 山田 (ESC $ B 3B33 4544 ESC ( B).
  const std::string fromJis = " =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= ";
  // CountFolders decides whether mail outside the inbox raises a "mail folder" event; the folder
  // count rises from 2 to 3 either way. Counts stay between 0 and 2147483647: 5 mails read out of
  // 3 leave 0, and one more at the top changes nothing. A count that is missing or not a number
  // keeps its former value.
  struct Case {
    const char* What;
    bool CountFolders;
    std::string Input;
    std::vector<std::string> Events;
  } cases[] = {
      {"initial counts", false, initial, {"count 3/2 notify"}},
      {"new mail into the inbox", false,
       initial + msg("text/x-msmsgsemailnotification",
                     "From: " + fromJis + "\r\nFrom-Addr: y@example.jp\r\nDest-Folder: ACTIVE\r\n"),
       {"count 3/2 notify", "mail inbox 山田 y@example.jp", "count 4/2"}},
      {"new mail elsewhere, folders not counted", false,
       initial + msg("text/x-msmsgsemailnotification", "From: Bob\r\nFrom-Addr: b@x\r\nDest-Folder: junk\r\n"),
       {"count 3/2 notify", "count 3/3"}},
      {"new mail elsewhere, folders counted", true,
       initial + msg("text/x-msmsgsemailnotification", "From: Bob\r\nFrom-Addr: b@x\r\nDest-Folder: junk\r\n"),
       {"count 3/2 notify", "mail folder Bob b@x", "count 3/3"}},
      {"mail read from the inbox never goes below 0", false,
       initial + msg("text/x-msmsgsactivemailnotification", "Src-Folder: ACTIVE\r\nDest-Folder: trAsH\r\nMessage-Delta: 5\r\n"),
       {"count 3/2 notify", "count 0/2"}},
      {"mail moved from another folder", false,
       initial + msg("text/x-msmsgsactivemailnotification", "Src-Folder: junk\r\nMessage-Delta: 1\r\n"),
       {"count 3/2 notify", "count 3/1"}},
      {"counts at the top of 32 bits stay there", true,
       msg("text/x-msmsgsinitialemailnotification", "Inbox-Unread: 2147483647\r\nFolders-Unread: 2147483647\r\n") +
           msg("text/x-msmsgsemailnotification", "From: Bob\r\nFrom-Addr: b@x\r\nDest-Folder: ACTIVE\r\n") +
           msg("text/x-msmsgsemailnotification", "From: Bob\r\nFrom-Addr: b@x\r\nDest-Folder: junk\r\n"),
       {"count 2147483647/2147483647 notify", "mail inbox Bob b@x", "count 2147483647/2147483647",
        "mail folder Bob b@x", "count 2147483647/2147483647"}},
      {"a bad count leaves the count", false,
       initial + msg("text/x-msmsgsinitialemailnotification", "Inbox-Unread: many\r\n"),
       {"count 3/2 notify", "count 3/2 notify"}},
  };
  for (const auto& c : cases) {
    Start();
    // The initial counts carry "notify" in the expected events because of this setting; later
    // changes to the counts do not.
    MsnConfig.NotifyUnreadWhenSignIn = true;
    MsnConfig.CountFolders = c.CountFolders;
    S->Peer.Send(c.Input);
    // Each MSG also raises a general "message" event. Those are left out, so that the table lists
    // just what the mail handling adds.
    std::vector<std::string> events;
    for (const auto& e : S->Recorder.Events)
      if (e.rfind("message ", 0) != 0) events.push_back(e);
    EXPECT_EQ(events, c.Events) << c.What;
  }
  // The configuration is global, so the defaults are put back for tests that run later in this
  // process. The checks above are EXPECTs, which don't leave the test, so a failed case still gets
  // here.
  MsnConfig = TMsnConfig();
}
