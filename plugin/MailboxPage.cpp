#include "plugin/MailboxPage.h"

#include "support/Md5.h"
#include "support/MsnUtils.h"

namespace {

// Shown by browsers that run no scripts.
constexpr const char* WebmailHome = "http://www.hotmail.com";

// Safe inside a double-quoted attribute. The escaped bytes never occur inside a double-byte
// character of the system code page, so byte by byte is right.
std::string Attribute(const std::string& value) {
  // One pass over the input, so the ampersands of the replacements are not escaped again: a&"b
  // becomes a&amp;&quot;b.
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Only the value is escaped; the name is inserted as it is and has to be a plain literal.
std::string Hidden(const char* name, const std::string& value) {
  return std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"" + Attribute(value) + "\">";
}

}  // namespace

bool IsSecureFormAction(const std::string& url) {
  constexpr std::string_view scheme = "https://";
  return url.size() > scheme.size() && SameTextIgnoringCase(std::string_view(url).substr(0, scheme.size()), scheme) &&
         url[scheme.size()] != '/';
}

// The three parts are joined without separators, and their order is part of the result: 120
// seconds go in as the characters 120 between the other two.
std::string MailboxCredentials(const std::string& mspAuth, std::int32_t seconds, const std::string& password) {
  return MD5HexDigest(mspAuth + std::to_string(seconds) + password);
}

std::string BuildMailboxPage(const TMailboxPage& page) {
  // The form must stay named pform, since the onload script submits it by that name. The sign-in
  // name is sent twice, as login and as username.
  const std::string lines[] = {
      "<html>",
      "<head>",
      "<noscript>",
      std::string("<meta http-equiv=Refresh content=\"0; url=") + WebmailHome + "\">",
      "</noscript>",
      "</head>",
      "",
      "<body onload=\"document.pform.submit(); \">",
      "<form name=\"pform\" action=\"" + Attribute(page.Url) + "\" method=\"POST\">",
      Hidden("mode", "ttl"),
      Hidden("login", page.SignInName),
      Hidden("username", page.SignInName),
      Hidden("sid", std::to_string(page.Sid)),
      Hidden("kv", std::to_string(page.Kv)),
      Hidden("id", "2"),
      Hidden("sl", std::to_string(page.SecondsSinceSignIn)),
      Hidden("rru", page.Path),
      Hidden("auth", page.MSPAuth),
      Hidden("creds", page.Credentials),
      Hidden("svc", "mail"),
      Hidden("js", "yes"),
      "</form></body>",
      "</html>",
  };
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}
