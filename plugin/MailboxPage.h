// The small page that signs the browser in to the mailbox: it posts the account's Passport
// credentials to the address the server named.
#pragma once

#include <cstdint>
#include <string>

struct TMailboxPage {
  std::string Url;         // where the form posts to
  std::string SignInName;  // as signed in (lower case)
  std::string Path;        // the server's path part ("rru")
  std::string MSPAuth;
  std::string Credentials;
  std::int32_t Sid = 0;
  std::int32_t Kv = 0;
  std::int32_t SecondsSinceSignIn = 0;
};

// MD5 of MSPAuth, the seconds in decimal and the password: 32 lower-case hex digits.
std::string MailboxCredentials(const std::string& mspAuth, std::int32_t seconds, const std::string& password);

// Whether the form may post the credentials to url: only over TLS, to a host.
bool IsSecureFormAction(const std::string& url);

// The page's 23 lines, each ended by CR LF. Every value is escaped for its HTML attribute, so that
// what the server or the account sends can never change what the page does.
std::string BuildMailboxPage(const TMailboxPage& page);
