// The plug-in's handlers of server data, with the test host attached in the same process: an
// account signed in through the host's Connect service meets the notification stream of the
// input. Connection events, errors, mail notices (each clicked, which asks for the mailbox) and
// the mailbox pages built from the URL answers reach the host as they do in the product.
// Input: a byte that cuts the stream into arrivals; an option byte (bit 0: CountFolders, bit 1:
// NotifyUnreadWhenSignIn, bit 2: a Browser is set, bit 3: the notices are clicked, bit 4: the
// server hangs up at the end, bit 5: the contact menu opens the profile of every contact the
// lists hold, bit 6: the host asks for the mailbox); the stream's first part as a block (16-bit
// length, then bytes), which follows a sign-in that the target plays itself; then the host's
// clicks and requests; the rest of the stream, in which "$U" stands for the id of the last URL
// request of the client (the mailbox opens only for an answer to the user's own request).
// Properties: the host finds nothing wrong with any call or record of the plug-in; the client
// writes nothing but whole command lines of its own; every mailbox page keeps the form of its
// template whatever the server sent, no value leaving its attribute; every profile address is the
// profile page's with the contact's name escaped, nothing in it to end the address or add to it;
// every socket is closed once the account is gone.
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "HostRecords.h"
#include "config/Config.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/support/FuzzInput.h"
#include "tests/fuzz/support/FuzzPlatform.h"
#include "tests/fuzz/support/SignedInPlugin.h"

namespace {

constexpr char kBrowser[] = "fuzz-browser";

bool HoldsNoMarkup(std::string_view value) { return value.find_first_of("\"<>") == std::string_view::npos; }

// "prefix VALUE suffix" with a VALUE that cannot close its attribute or open a tag.
bool IsFilled(std::string_view line, std::string_view prefix, std::string_view suffix) {
  return line.size() >= prefix.size() + suffix.size() && line.substr(0, prefix.size()) == prefix &&
         line.substr(line.size() - suffix.size()) == suffix &&
         HoldsNoMarkup(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
}

void RequirePageForm(std::string_view page) {
  static constexpr std::array<std::string_view, 12> kFields = {"mode", "login", "username", "sid", "kv",  "id",
                                                               "sl",   "rru",   "auth",     "creds", "svc", "js"};
  std::vector<std::string_view> lines;
  for (std::size_t end; (end = page.find("\r\n")) != std::string_view::npos; page.remove_prefix(end + 2))
    lines.push_back(page.substr(0, end));
  Require(page.empty() && lines.size() == 23, "the page is 23 lines, each ended by CR LF");
  Require(lines[0] == "<html>" && lines[1] == "<head>" && lines[2] == "<noscript>" && lines[4] == "</noscript>" &&
              lines[5] == "</head>" && lines[6].empty() &&
              lines[7] == "<body onload=\"document.pform.submit(); \">" && lines[21] == "</form></body>" &&
              lines[22] == "</html>",
          "the page's fixed lines stand as they are");
  Require(IsFilled(lines[3], "<meta http-equiv=Refresh content=\"0; url=", "\">"),
          "the refresh line keeps its form");
  Require(IsFilled(lines[8], "<form name=\"pform\" action=\"", "\" method=\"POST\">"), "the form line keeps its form");
  for (std::size_t field = 0; field < kFields.size(); ++field) {
    std::string prefix = "<input type=\"hidden\" name=\"" + std::string(kFields[field]) + "\" value=\"";
    Require(IsFilled(lines[9 + field], prefix, "\">"), "every value stays inside its attribute");
  }
}

// text with "$U" replaced by the id of the last "URL id kind" line in written.
std::string WithUrlRequest(std::string_view text, const std::string& written) {
  std::string result(text);
  std::size_t request = written.rfind("\r\nURL ");
  std::string id = request == std::string::npos ? "" : written.substr(request + 6, written.find(' ', request + 6) - request - 6);
  for (std::size_t at = 0; (at = result.find("$U", at)) != std::string::npos; at += id.size()) result.replace(at, 2, id);
  return result;
}

constexpr std::string_view kProfilePage = "http://members.msn.com/";

bool IsProfileAddress(std::string_view address) {
  if (!address.starts_with(kProfilePage)) return false;
  std::string_view path = address.substr(kProfilePage.size());
  for (std::size_t at = 0; at < path.size(); ++at) {
    if (std::isalnum(static_cast<unsigned char>(path[at])) || std::string_view("-._~@").find(path[at]) != std::string_view::npos)
      continue;
    if (path[at] != '%' || at + 2 >= path.size() || !std::isxdigit(static_cast<unsigned char>(path[at + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(path[at + 2])))
      return false;
    at += 2;
  }
  return true;
}

// The contact menu's "open the profile" for every contact of every list.
void OpenProfiles(fuzz::TSignedInPlugin& plugin) {
  for (int i = 0; i < plugin.Plugin().Connections.Count(); ++i) {
    TMsnConnection& connection = plugin.Plugin().Connections.Items(i);
    for (TMsnMemberList* list : {&connection.ForwardList, &connection.ReverseList, &connection.AllowList, &connection.BlockList})
      for (int m = 0; m < list->Count(); ++m) {
        kivhost::HostRecord menu = kivhost::records::Menu(1, list->Items(m).SignInName());
        plugin.Host().CallService("Protocol/MSNP8/Connection/UIService/Member/1_OpenUserProfile", 0, menu.Address());
      }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::TFuzzInput input(data, size);
  std::uint8_t cuts = input.Byte();
  std::uint8_t options = input.Byte();
  std::string_view first = input.Block();
  std::string_view rest = input.Rest();

  fuzz::TPlatformRun run;
  TMsnConfig settings;
  settings.CountFolders = options & 1;
  settings.NotifyUnreadWhenSignIn = options & 2;
  if (options & 4) settings.Browser = kBrowser;
  {
    fuzz::TSignedInPlugin plugin(cuts, settings);
    plugin.Server().Send(first, cuts);
    kivhost::KivHost& host = plugin.Host();
    if (options & 8)
      for (std::size_t notice = 0; notice < host.Notices().size(); ++notice) host.ClickNotice(notice);
    if (options & 64) host.CallService("Protocol/MSNP8/Connection/OpenMail", host.Connections().front());
    if (options & 32) OpenProfiles(plugin);
    std::vector<std::string> written = plugin.Server().Written();
    plugin.Server().Send(WithUrlRequest(rest, written.empty() ? std::string() : written.back()), cuts);
    if (options & 16) plugin.Server().Hangup();
    plugin.Server().Written();
  }
  for (const fuzz::TOpened& opened : fuzz::Opened()) {
    if (opened.Program.empty() && opened.Target.starts_with("http")) {
      Require(IsProfileAddress(opened.Target), "a profile address holds the name escaped");
      continue;
    }
    Require(opened.Target == fuzz::TSignedInPlugin::DataFolder() + "temp.html" &&
                opened.Program == settings.Browser,
            "the mailbox page is opened from the data folder");
    RequirePageForm(opened.Contents);
  }
  return 0;
}
