// The console's own logic: the contact view built from what the plug-in told the host, the account
// commands turned into service calls with their records, the live change lines, and the text as it
// reaches the terminal.
#include <gtest/gtest.h>

#include <sstream>
#include <variant>

#include "AccountRequests.h"
#include "ChangeReporter.h"
#include "ChatText.h"
#include "ConsoleText.h"
#include "ContactView.h"
#include "IniSettings.h"
#include "MsnCodes.h"
#include "RecordDecoding.h"
#include "RecordLayouts.h"

namespace kivhost {
namespace {

// Both helpers fill PropertyValue by position (kind, text, integer, boolean and a last number), so
// reordering its members would change what they build. The members that the kind does not use stay
// empty or zero.
PropertyValue Text(const std::u16string& text) { return {ValueKind::Text, text, 0, false, 0}; }
PropertyValue Int(int32_t value) { return {ValueKind::Integer, {}, value, false, 0}; }

// Target keeps its default, which the cases below rely on to mean the connection itself. Addresses
// of groups, sessions and session members have to set it.
PropertyAddress ConnectionAt(uintptr_t connection, uint32_t key) {
  PropertyAddress address;
  address.Object = connection;
  address.Key = key;
  return address;
}

// Fills the two stores by hand, with no plug-in running, and compares the whole formatted view, so
// a change in order, indentation or an extra line fails the test.
TEST(ContactViewTest, GroupsMembersListsAndPrivacyFromTheHostsStore) {
  HostObjects objects;
  PropertyStore properties;
  uintptr_t c = objects.Create(ObjectKind::Connection, 0, "MSNP8");
  // Membership and properties live in separate stores, and the address includes the list. A
  // contact on three lists therefore has three independent copies of name, status and group, and
  // the view has to choose between them.
  auto member = [&](uint32_t list, const std::string& name, const std::u16string& display, int32_t status,
                    int32_t group) {
    objects.AddMember(c, {list, name});
    properties.Set(MemberAddress(c, list, name, 1001), Text(display));
    properties.Set(MemberAddress(c, list, name, 1002), Int(status));
    properties.Set(MemberAddress(c, list, name, 1005), Int(group));
  };
  // The ids are deliberately out of order: the view must keep 0, 3, 1 as added and not sort them.
  // Only the first element spells out std::pair; it deduces a pointer for the name, which lets
  // names of other lengths convert to the same type.
  for (auto [id, name] : {std::pair{0, u"Other Contacts"}, {3, u"Work"}, {1, u"Friends"}}) {
    objects.AddGroup(c, id);
    PropertyAddress at;
    at.Target = PropertyTarget::Group;
    at.Object = c;
    at.GroupId = id;
    at.Key = 1001;
    properties.Set(at, Text(name));
  }
  // Bob is put on list 2 before list 1, yet his tags must read FL RL AL. His group is 1 on list 0
  // and 0 on the others, so being shown under Friends proves that the group is taken from the
  // forward list.
  member(0, "bob@example.com", u"Bob", 0, 1);
  member(2, "bob@example.com", u"Bob", 0, 0);
  member(1, "bob@example.com", u"Bob", 0, 0);
  // Presence arrives on the forward list only.
  properties.Set(MemberAddress(c, 0, "bob@example.com", 1002), Int(2));
  // Group 7 has no entry in the store, and the contact must still be shown, under a heading made
  // up for it, instead of vanishing from the view.
  member(0, "dave@example.com", u"Dave \u65e5\u672c", 1, 7);  // a group the plug-in never announced
  // She is on list 3 alone, so she belongs in the closing section for contacts outside the forward
  // list. The percent sign must come through unchanged.
  member(3, "carol@example.com", u"Carol 100%", 0, 0);
  // This entry must turn into the privacy line at the top and must not be listed as a contact.
  // Being on list 3, it gives BL.
  member(3, PrivacyPseudoMember, u"\u3010\u305d\u306e\u4ed6\u306e\u30e6\u30fc\u30b6\u3011", 0, 0);
  // Another connection's members stay out of the view.
  uintptr_t other = objects.Create(ObjectKind::Connection, 0, "MSNP8");
  objects.AddMember(other, {0, "zed@example.com"});

  // Groups without members, here 0 and 3, keep their headings. Bob shows BSY because only his copy
  // on list 0 was set to 2; the copies on lists 1 and 2 still hold 0.
  EXPECT_EQ(FormatContactView(BuildContactView(objects, properties, c)),
            "  privacy: BL (only the allow list may see you)\n"
            "  Other Contacts (group 0)\n"
            "  Work (group 3)\n"
            "  Friends (group 1)\n"
            "    bob@example.com BSY \"Bob\" [FL RL AL]\n"
            "  (unknown group) (group 7)\n"
            "    dave@example.com NLN \"Dave 日本\" [FL]\n"
            "  not in the forward list\n"
            "    carol@example.com FLN \"Carol 100%\" [BL]\n");
}

// What a request carries, read back from its record as the plug-in would read it.
std::string Describe(const AccountRequest& request) {
  // The output follows the order of the steps here, not the order of the fields in the record:
  // numbers first, then the 8-bit strings, then Name. The expected strings in the command test
  // depend on that order.
  std::string text = request.Service + " w=" + std::to_string(request.WParam());
  DecodeErrors errors;
  // A request takes one of three shapes: a record with named fields, a UTF-16 text that lParam
  // points to, or a plain number in lParam. For instance, "group remove 2 3" ends as "l=3", while
  // "group add" ends as "l->" and the name.
  if (request.Record) {
    const RecordLayout& layout = request.Record->Layout();
    RecordReader reader = request.Record->Reader();
    // Has is asked before each read because records differ by service; a field that the layout
    // lacks leaves no trace in the text.
    for (const char* field : {"ListType", "GroupId", "Status"})
      if (layout.Has(field)) text += std::string(" ") + field + "=" + std::to_string(reader.Int(field));
    for (const char* field : {"SignInName", "Password"})
      if (layout.Has(field)) text += std::string(" ") + field + "=" + ReadText8(reader.Pointer(field), field, errors);
    if (layout.Has("Name")) text += " Name=" + ToUtf8(ReadText16(reader.Pointer("Name"), "Name", errors));
  } else if (request.Text) {
    text += " l->" + ToUtf8(ReadText16(request.LParam(), "text", errors));
  } else {
    text += " l=" + std::to_string(request.LParam());
  }
  return text;
}

TEST(AccountCommandTest, CommandsBecomeServiceCallsWithTheirRecords) {
  // Handles get numbers from 1 in the order they are added, so 0x1005 becomes account 2 and
  // appears as w=4101, its decimal value. Account 1 is removed so that "status 1 NLN" can check
  // that a freed number is refused.
  HandleBook book;
  book.Add(0x1001);
  book.Add(0x1005);
  book.Remove(1);  // numbers are not reused: account 2 stays 2
  struct Case {
    const char* Line;
    std::string Expected;  // the call, or the error shown
  };
  // Status and list words are accepted in either case, as "hdn" and "bl" show, and addresses keep
  // the case typed. A name is the rest of the line: its outer spaces go and the double space
  // inside stays. The privacy command becomes an AddMember of the pseudo-member on list 3 for BL
  // or 2 for AL.
  const Case cases[] = {
      {"signin Alice@Example.com secret", "Connect w=? Status=1 SignInName=Alice@Example.com Password=secret"},
      {"signin bob@example.com hunter2 hdn", "Connect w=? Status=8 SignInName=bob@example.com Password=hunter2"},
      {"signout 2", "Disconnect w=4101 l=0"},
      {"status 2 BSY", "ChangeUserStatus w=4101 Status=2"},
      {"name 2   Bobby  B 日本  ", "ChangeUserName w=4101 Name=Bobby  B 日本"},
      {"add 2 FL erin@example.com", "AddMember w=4101 ListType=0 SignInName=erin@example.com"},
      {"remove 2 bl carol@example.com", "RemoveMember w=4101 ListType=3 SignInName=carol@example.com"},
      {"move 2 bob@example.com 5", "ChangeMemberGroup w=4101 GroupId=5 SignInName=bob@example.com"},
      {"group add 2 New  Group", "AddGroup w=4101 l->New  Group"},
      {"group remove 2 3", "RemoveGroup w=4101 l=3"},
      {"group rename 2 3 Old Friends", "ChangeGroupName w=4101 GroupId=3 Name=Old Friends"},
      {"privacy 2 BL", "AddMember w=4101 ListType=3 SignInName=all_user_not_in_the_list"},
      {"privacy 2 al", "AddMember w=4101 ListType=2 SignInName=all_user_not_in_the_list"},
      {"inbox 2", "OpenMail w=4101 l=0"},
      // Errors.
      {"status 1 NLN", "no account \"1\" (see accounts)"},
      {"status x NLN", "no account \"x\" (see accounts)"},
      {"status 2 ONLINE", "unknown status \"ONLINE\" (FLN NLN BSY IDL BRB AWY PHN LUN HDN)"},
      {"signin bob@example.com hunter2 XX", "unknown status \"XX\" (FLN NLN BSY IDL BRB AWY PHN LUN HDN)"},
      {"add 2 XL bob@example.com", "unknown list \"XL\" (FL RL AL BL)"},
      {"move 2 bob@example.com five", "not a group id: \"five\""},
      {"privacy 2 FL", "privacy is AL or BL"},
      {"group rename 2 3", "usage: group add N NAME | group remove N ID | group rename N ID NAME"},
      {"group drop 2 3", "usage: group add N NAME | group remove N ID | group rename N ID NAME"},
      {"add 2 FL", "usage: add N FL|RL|AL|BL NAME"},
  };
  for (const Case& c : cases) {
    ParsedRequest parsed = ParseAccountRequest(CommandLine(c.Line), book);
    // The error stands unless there is a request, whose description then replaces it. One string
    // can thus be compared for both outcomes.
    std::string got = parsed.Error;
    if (parsed.Request) {
      got = Describe(*parsed.Request);
      // Connect takes its record in wParam.
      if (parsed.Request->Service == "Connect") {
        // The address differs from run to run, so it is checked here against the record itself and
        // then replaced by "?" to match the table. The search finds the right "w=" because
        // Describe writes it straight after the service name.
        EXPECT_EQ(parsed.Request->WParam(), parsed.Request->Record->Address());
        got.replace(got.find("w=") + 2, std::to_string(parsed.Request->WParam()).size(), "?");
      }
    }
    EXPECT_EQ(got, c.Expected) << c.Line;
  }
}

// Checks which property changes produce a line. Most of the rules turn on the previous value, so
// each case gives the old and the new one.
TEST(ChangeReporterTest, LinesOnlyForVisibleChanges) {
  HandleBook book;
  const uintptr_t c = 0x1001;
  book.Add(c);
  PropertyStore properties;
  properties.Set(ConnectionAt(c, 1000), Text(u"Alice@Example.com"));
  // The "(Bob 日)" in the status lines is looked up here. The new values of the cases are not
  // stored, so the line for a rename has to take "Bobby" from the change.
  properties.Set(MemberAddress(c, 0, "bob@example.com", 1001), Text(u"Bob \u65e5"));
  // No Previous means that the property had not been set before, and no Expected means that
  // nothing may be printed.
  struct Case {
    PropertyAddress At;
    PropertyValue Now;
    std::optional<PropertyValue> Previous;
    std::optional<std::string> Expected;
  };
  // Key 2002 falling to 0 reads differently by where it came from: from 1 it is a sign-out, from 2
  // a failed sign-in, the only line that uses the reason passed in. A first status of 0 is silent
  // but a first status of 3 is reported. A handle missing from the book still gets a line, with
  // "?" for its number and an empty name.
  const Case cases[] = {
      {MemberAddress(c, 0, "bob@example.com", 1002), Int(1), Int(0), "[1] bob@example.com is now NLN (Bob 日)"},
      {MemberAddress(c, 0, "bob@example.com", 1002), Int(3), std::nullopt, "[1] bob@example.com is now IDL (Bob 日)"},
      {MemberAddress(c, 0, "bob@example.com", 1002), Int(0), std::nullopt, std::nullopt},  // added while offline
      {MemberAddress(c, 0, "bob@example.com", 1002), Int(1), Int(1), std::nullopt},        // repeated
      {MemberAddress(c, 2, "bob@example.com", 1002), Int(1), Int(0), std::nullopt},        // not the forward list
      {MemberAddress(c, 0, "alice@example.com", 1002), Int(2), Int(1), std::nullopt},      // the account itself
      {MemberAddress(c, 0, "bob@example.com", 1001), Text(u"Bobby"), Text(u"Bob"), "[1] bob@example.com is now called \"Bobby\""},
      {MemberAddress(c, 0, "bob@example.com", 1001), Text(u"Bob"), std::nullopt, std::nullopt},
      {ConnectionAt(c, 2002), Int(1), Int(2), "[1] Alice@Example.com: signed in"},
      {ConnectionAt(c, 2002), Int(0), Int(1), "[1] Alice@Example.com: signed out"},
      {ConnectionAt(c, 2002), Int(0), Int(2), "[1] Alice@Example.com: sign-in failed: the reason"},
      {ConnectionAt(c, 2002), Int(2), std::nullopt, std::nullopt},
      {ConnectionAt(c, 1002), Int(2), Int(1), "[1] Alice@Example.com: own status BSY"},
      {ConnectionAt(0x2002, 1002), Int(1), Int(0), "[?] : own status NLN"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(DescribeChange({k.At, k.Now}, k.Previous, properties, book, "the reason"), k.Expected)
        << DescribeAddress(k.At);
}

TEST(ChatTextTest, LiveLinesOfAChatAndItsMessages) {
  // One address for each kind of change in a chat. State and caption belong to the session and
  // differ only by key, while typing belongs to a member and so also needs the sign-in name that
  // its line begins with.
  PropertyAddress state, caption, typing;
  state.Target = caption.Target = PropertyTarget::Session;
  state.Key = 1001;
  caption.Key = 1000;
  typing.Target = PropertyTarget::SessionMember;
  typing.SignInName = "bob@example.com";
  typing.Key = 1008;
  PropertyValue yes{ValueKind::Boolean, {}, 0, true, 0}, no{ValueKind::Boolean, {}, 0, false, 0};
  struct Case {
    PropertyAddress At;
    PropertyValue Now;
    std::optional<PropertyValue> Previous;
    std::optional<std::string> Expected;
  };
  const Case cases[] = {
      {state, Int(2), std::nullopt, "setting up"},
      {state, Int(1), Int(2), "open"},
      {state, Int(1), Int(1), std::nullopt},
      {state, Int(0), Int(1), "ended"},
      {caption, Text(u"Bob, Dave \u65e5"), Text(u"Bob"), "caption \"Bob, Dave 日\""},
      {typing, yes, std::nullopt, "bob@example.com is typing"},
      {typing, no, yes, "bob@example.com stopped typing"},
      {typing, no, std::nullopt, std::nullopt},  // a message from someone who was not typing
  };
  for (const Case& k : cases) EXPECT_EQ(DescribeChatChange({k.At, k.Now}, k.Previous), k.Expected) << DescribeAddress(k.At);

  // Colours are stored with red in the lowest byte, so 0x0000FF prints as #FF0000. Style 2 + 8
  // gives the letters BU, and a background of -1 is left out. The line break in the text becomes a
  // newline and four spaces, which keeps the second line visibly part of the same message.
  ReceivedMessage message{0x3003, "bob@example.com", u"two\r\nlines", FontRecord{u"Arial", 0, 12, 0x0000FF, -1, 2 + 8}};
  EXPECT_EQ(DescribeMessage(message), "bob@example.com: two\n    lines  [\"Arial\" 12pt #FF0000 BU charset 0]");
  // The opposite case: without a name it says "no face", and a size of -1 and a style of 0 print
  // nothing. The background 0xFF8000 has blue FF, green 80 and red 00, hence #0080FF.
  message.Font = FontRecord{std::nullopt, 1, -1, 0, 0xFF8000, 0};
  EXPECT_EQ(DescribeMessage(message), "bob@example.com: two\n    lines  [no face #000000 on #0080FF charset 1]");
}

TEST(ChatTextTest, TheFontCommandsWords) {
  struct Case {
    std::string Line;
    std::optional<std::string> Font;  // as described; nothing: refused
  };
  // The words are size, colour, style letters and then the face, which may contain spaces. A "-"
  // leaves its value unset, which for the colour is not the same as black, since no #000000 is
  // printed. Size 0, a colour that is not hexadecimal and an unknown style letter are refused.
  const Case cases[] = {
      {"font 10 FF0000 bu MS Gothic", "\"MS Gothic\" 10pt #FF0000 BU charset 128"},
      {"font - - - ", "no face charset 128"},
      {"font 9 00ff80 S", "no face 9pt #00FF80 S charset 128"},
      {"font 0 FF0000 B x", std::nullopt},
      {"font 10 red B x", std::nullopt},
      {"font 10 FF0000 BX x", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<FontRecord> font = ParseFont(CommandLine(c.Line), 1, error);
    EXPECT_EQ(font ? std::optional<std::string>(DescribeFont(*font)) : std::nullopt, c.Font) << c.Line;
    // An error text must be there exactly when no font is returned, so a caller may test either.
    EXPECT_EQ(error.empty(), font.has_value()) << c.Line;
  }
  EXPECT_EQ(DescribeFont(DefaultChatFont()), "\"ＭＳ Ｐゴシック\" 9pt #000000 charset 128");
}

TEST(IniSettingsTest, CommandLineSettingsAndTheirFile) {
  // Only the first equals sign separates key from value, so the value may contain more of them, as
  // well as colons.
  auto setting = ParseIniSetting("Connection.NexusHost=localhost:443=x");
  ASSERT_TRUE(setting);
  EXPECT_EQ(setting->Section, "Connection");
  EXPECT_EQ(setting->Key, "NexusHost");
  EXPECT_EQ(setting->Value, "localhost:443=x");
  // An empty value is accepted, unlike an empty section or key, which the list below refuses along
  // with a missing dot or equals sign.
  EXPECT_TRUE(ParseIniSetting("Connection.ClientId=")->Value.empty());
  for (const char* bad : {"MsnHost=1", ".MsnHost=1", "Connection.=1", "Connection.MsnHost"})
    EXPECT_FALSE(ParseIniSetting(bad)) << bad;
  // The settings sit in a folder beside the library, and both folder and file take the library's
  // name without its extension.
  EXPECT_EQ(PluginIniFile("/opt/host/libmsnp8.so"), std::filesystem::path("/opt/host/libmsnp8/libmsnp8.ini"));
}

TEST(ConsoleTextTest, LogLinesWithoutTheirLineEndAndInUtf8) {
  // Only the line end that closes the entry is dropped, and an entry without one passes unchanged.
  const std::pair<std::string, std::string> cases[] = {
      // A display name comes in the system code page (CP932).
      {"S\tREA 7 bob@example.com \x93\xfa\x96\x7b\r\n", "S\tREA 7 bob@example.com 日本"},
      {"C\tPNG\r\n", "C\tPNG"},
      {"-\tConnecting => 127.0.0.1:1863", "-\tConnecting => 127.0.0.1:1863"},
      // A MSG item keeps the breaks of its payload, as LF.
      {"S\tMSG bob@example.com Bob 26\r\nMIME-Version: 1.0\r\n\r\nhi\r\n", "S\tMSG bob@example.com Bob 26\nMIME-Version: 1.0\n\nhi"},
  };
  for (const auto& [line, text] : cases) EXPECT_EQ(LogLineText(line), text) << line;
}

TEST(ConsoleTextTest, NotesAndErrorCodesInWords) {
  // A note is a line that starts with the tab, and only its first line counts. Escapes that are
  // not two hexadecimal digits, such as %2x and a cut-off %4, stay as written. A bare tab is an
  // empty note, whereas a line with a mark before the tab is no note at all.
  const std::pair<std::string, std::optional<std::string>> notes[] = {
      {"\tType%20your%20e-mail%20address%20and%20password%20correctly.\r\nContent-Length: 0\r\n\r\n",
       "Type your e-mail address and password correctly."},
      {"\t100%25 %2x %4", "100% %2x %4"},
      {"\t%93%fa%96%7b", "日本"},  // decoded bytes in the system code page
      {"\t", ""},
      {"-\tDisconnect", std::nullopt},
      {"S\tUSR 2 OK", std::nullopt},
  };
  for (const auto& [line, text] : notes) EXPECT_EQ(NoteText(line), text) << line;

  // The meaning is found by the number after "#". A code not known, no digits, or twenty digits,
  // too many for a 64-bit integer, must all give nothing rather than fail.
  const std::pair<std::string, std::optional<std::string>> notices[] = {
      {"Protocol Error #217\r\n不明なエラーが発生しました。", "217: the contact is offline or unknown"},
      {"Socket Error #10061", "10061: the connection was refused: is the server running, is the port right?"},
      {"Protocol Error #999\r\n不明なエラーが発生しました。", std::nullopt},
      {"Protocol Error #", std::nullopt},
      {"Protocol Error #99999999999999999999", std::nullopt},
      {"ほかの場所でサインインしたため、サーバから切断されました。", std::nullopt},
  };
  for (const auto& [text, meaning] : notices) EXPECT_EQ(ExplainError(text), meaning) << text;
}

TEST(ConsoleTextTest, OutputGoesOutInTheTerminalsEncoding) {
  // CP932 has no é, so a question mark takes its place and the rest of the text survives.
  EXPECT_EQ(Utf8ToEncoding("日本 caf\u00e9", "CP932"), "\x93\xfa\x96\x7b caf?");
  EXPECT_EQ(Utf8ToEncoding("日本 caf\u00e9", "UTF-8"), "日本 caf\u00e9");

  std::ostringstream terminal;
  // The buffer converts on its way into terminal's own buffer, so the string read back holds
  // exactly the bytes that a terminal would get.
  EncodingBuffer buffer(terminal.rdbuf(), "CP932");
  std::ostream out(&buffer);
  out << "log S\tREA 日";
  EXPECT_EQ(terminal.str(), "");  // nothing before the line ends or a flush
  // The flush may send 日, which is complete, but has to hold back the two bytes of the unfinished
  // character: converted alone they would come out wrong.
  out.write("\xe6\x9c", 2).flush();  // the first two bytes of 本 (E6 9C AC)
  EXPECT_EQ(terminal.str(), "log S\tREA \x93\xfa");
  // The last byte joins the two held back and completes 本. The newline then sends everything up to
  // and including itself, while "next" waits for the flush below.
  out << "\xac\nnext";
  EXPECT_EQ(terminal.str(), "log S\tREA \x93\xfa\x96\x7b\n");
  out.flush();
  EXPECT_EQ(terminal.str(), "log S\tREA \x93\xfa\x96\x7b\nnext");
}

}  // namespace
}  // namespace kivhost
