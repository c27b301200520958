/*
 * Parses a command line by looking up its first word in a table whose entries hold the usage text,
 * the least number of words and a function that fills in the request. Those functions use Parser's
 * helpers, which convert one word each and leave an error text when it doesn't fit. The finished
 * request names a service and holds the data for it; WParam and LParam then turn that data into
 * the two call arguments. The help list is taken from the same table, so both know the same
 * commands.
 */
#include "AccountRequests.h"

#include <functional>

#include "ContactView.h"
#include "MsnCodes.h"
#include "RecordDecoding.h"

namespace kivhost {

// Connect has no connection yet, so its record travels in wParam; the other services get the
// connection there.
uintptr_t AccountRequest::WParam() const {
  if (Service == "Connect") return Record ? Record->Address() : 0;
  return Connection;
}

// The first of record, text and number that is set wins, so a request should fill in just one. The
// address is taken when asked for, not stored, because moving the request can move a short
// string's characters. It holds only while the request lives and is unchanged.
uintptr_t AccountRequest::LParam() const {
  if (Service == "Connect") return 0;
  if (Record) return Record->Address();
  if (Text) return reinterpret_cast<uintptr_t>(Text->c_str());
  return Number;
}

namespace {

// State for parsing one line. It keeps references to the line and the book, so it must not outlive
// them.
struct Parser {
  const CommandLine& Line;
  const HandleBook& Book;
  ParsedRequest Result;

  // Returns false so that a helper can store the message and give up in one statement.
  bool Fail(std::string error) {
    Result.Error = std::move(error);
    return false;
  }
  // The account whose number is word `index`; fills in the request's connection.
  bool Account(size_t index, AccountRequest& request) {
    // A word that isn't a number and a number not in the book give the same message. The request
    // is changed only after both checks pass.
    std::optional<uintptr_t> number = Line.Number(index);
    std::optional<uintptr_t> handle = number ? Book.Handle(static_cast<int>(*number)) : std::nullopt;
    if (!handle) return Fail("no account \"" + Line.Word(index) + "\" (see accounts)");
    request.Account = static_cast<int>(*number);
    request.Connection = *handle;
    return true;
  }
  bool Status(size_t index, uint32_t& status) {
    std::optional<uint32_t> parsed = ParseStatus(Line.Word(index));
    if (!parsed) return Fail("unknown status \"" + Line.Word(index) + "\" (FLN NLN BSY IDL BRB AWY PHN LUN HDN)");
    status = *parsed;
    return true;
  }
  bool List(size_t index, uint32_t& list) {
    std::optional<uint32_t> parsed = ParseList(Line.Word(index));
    if (!parsed) return Fail("unknown list \"" + Line.Word(index) + "\" (FL RL AL BL)");
    list = *parsed;
    return true;
  }
  bool GroupId(size_t index, int32_t& id) {
    std::optional<int32_t> parsed = Line.Integer(index);
    if (!parsed) return Fail("not a group id: \"" + Line.Word(index) + "\"");
    id = *parsed;
    return true;
  }
};

using Build = std::function<bool(Parser&, AccountRequest&)>;

struct Entry {
  AccountCommandSpec Spec;
  // Checked before Make runs, so Make may index the line up to Words - 1 without a check of its
  // own; words beyond that need one.
  size_t Words;  // at least this many, the command's own words included
  Build Make;
};

// Built on the first call and kept for the program's life. The order of the entries is also the
// order of the help list.
const std::vector<Entry>& Table() {
  static const std::vector<Entry> table = {
      {{"signin", "signin NAME PASSWORD [STATUS]  (STATUS: NLN by default)"}, 3,
       [](Parser& p, AccountRequest& r) {
         uint32_t status = 1;
         // The status is optional: with three words it stays 1, while a fourth word that isn't a
         // status fails the command.
         if (p.Line.size() > 3 && !p.Status(3, status)) return false;
         r.Service = "Connect";
         r.Record = records::Connect(p.Line[1], p.Line[2], status);
         return true;
       }},
      {{"signout", "signout N"}, 2,
       [](Parser& p, AccountRequest& r) {
         r.Service = "Disconnect";
         return p.Account(1, r);
       }},
      {{"status", "status N CODE  (FLN NLN BSY IDL BRB AWY PHN LUN HDN)"}, 3,
       [](Parser& p, AccountRequest& r) {
         uint32_t status = 0;
         // The checks run from left to right and stop at the first failure, so the message names
         // the first wrong word.
         if (!p.Account(1, r) || !p.Status(2, status)) return false;
         r.Service = "ChangeUserStatus";
         r.Record = records::ChangeUserStatus(status);
         return true;
       }},
      {{"name", "name N TEXT"}, 3,
       [](Parser& p, AccountRequest& r) {
         if (!p.Account(1, r)) return false;
         r.Service = "ChangeUserName";
         // Takes the rest of the line from word 2 on, so a display name may contain spaces.
         r.Record = records::ChangeUserName(FromUtf8(p.Line.Rest(2)));
         return true;
       }},
      {{"add", "add N FL|RL|AL|BL NAME"}, 4,
       [](Parser& p, AccountRequest& r) {
         uint32_t list = 0;
         if (!p.Account(1, r) || !p.List(2, list)) return false;
         r.Service = "AddMember";
         r.Record = records::Member(list, p.Line[3]);
         return true;
       }},
      {{"remove", "remove N FL|RL|AL|BL NAME"}, 4,
       [](Parser& p, AccountRequest& r) {
         uint32_t list = 0;
         if (!p.Account(1, r) || !p.List(2, list)) return false;
         r.Service = "RemoveMember";
         r.Record = records::Member(list, p.Line[3]);
         return true;
       }},
      {{"move", "move N NAME GROUPID"}, 4,
       [](Parser& p, AccountRequest& r) {
         int32_t id = 0;
         if (!p.Account(1, r) || !p.GroupId(3, id)) return false;
         r.Service = "ChangeMemberGroup";
         r.Record = records::ChangeMemberGroup(p.Line[2], id);
         return true;
       }},
      {{"group", "group add N NAME | group remove N ID | group rename N ID NAME"}, 4,
       [](Parser& p, AccountRequest& r) {
         std::string what = p.Line[1];
         // The table entry guarantees four words, enough for add and remove.
         int32_t id = 0;
         if (what == "add") {
           if (!p.Account(2, r)) return false;
           r.Service = "AddGroup";
           r.Text = FromUtf8(p.Line.Rest(3));
         } else if (what == "remove") {
           if (!p.Account(2, r) || !p.GroupId(3, id)) return false;
           r.Service = "RemoveGroup";
           // Going through uint32_t keeps a negative id to 32 bits: -1 becomes 0xFFFFFFFF and is
           // not sign-extended where uintptr_t is 64 bits wide.
           r.Number = static_cast<uintptr_t>(static_cast<uint32_t>(id));
         } else if (what == "rename" && p.Line.size() > 4) {
           if (!p.Account(2, r) || !p.GroupId(3, id)) return false;
           r.Service = "ChangeGroupName";
           r.Record = records::ChangeGroupName(id, FromUtf8(p.Line.Rest(4)));
         } else {
           return p.Fail("usage: group add N NAME | group remove N ID | group rename N ID NAME");
         }
         return true;
       }},
      // The plug-in shows the privacy setting as a pseudo-member of AL or BL; adding it to a list
      // switches the setting to that list.
      {{"privacy", "privacy N AL|BL  (who may see you: AL everybody not blocked, BL only the allow list)"}, 3,
       [](Parser& p, AccountRequest& r) {
         uint32_t list = 0;
         if (!p.Account(1, r) || !p.List(2, list)) return false;
         // List accepts FL and RL too, so they are ruled out here.
         if (list != 2 && list != 3) return p.Fail("privacy is AL or BL");
         r.Service = "AddMember";
         r.Record = records::Member(list, PrivacyPseudoMember);
         return true;
       }},
      {{"inbox", "inbox N  (opens the mailbox in the browser)"}, 2,
       [](Parser& p, AccountRequest& r) {
         r.Service = "OpenMail";
         return p.Account(1, r);
       }},
  };
  return table;
}

}  // namespace

const std::vector<AccountCommandSpec>& AccountCommands() {
  static const std::vector<AccountCommandSpec> specs = [] {
    std::vector<AccountCommandSpec> all;
    for (const Entry& entry : Table()) all.push_back(entry.Spec);
    return all;
  }();
  return specs;
}

ParsedRequest ParseAccountRequest(const CommandLine& line, const HandleBook& book) {
  for (const Entry& entry : Table()) {
    if (line.empty() || line[0] != entry.Spec.Name) continue;
    if (line.size() < entry.Words) return {std::nullopt, std::string("usage: ") + entry.Spec.Usage};
    // The empty braces start with no request and no error. If Make fails, this result is returned
    // with the message a helper left in it, and the half-filled request is dropped.
    Parser parser{line, book, {}};
    AccountRequest request;
    if (!entry.Make(parser, request)) return std::move(parser.Result);
    return {std::move(request), {}};
  }
  // Also reached for an empty line, which matches no entry.
  return {std::nullopt, "not an account command: \"" + line.Word(0) + "\""};
}

}  // namespace kivhost
