// The Passport 1.4 "TWN" login: ask the nexus where the login server is, send it the account's
// credentials with the server's challenge, follow its redirects and read the ticket, all from
// the response header blocks alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The messenger web site named in the Authorization header.
inline constexpr std::string_view MessengerSiteHost = "messenger.msn.com";
// Login answers that redirect once more than this are a failure.
inline constexpr int MaxLoginRedirects = 5;

// "Authorization: Passport1.4 OrgVerb=GET,OrgURL=http%3A%2F%2F<site>,sign-in=<name with its first
// @ as %40>,pwd=<password>,<challenge>". "" when any part holds a CR, LF or other control byte,
// which would end the header early.
std::string PassportAuthorization(std::string_view signInName, std::string_view password,
                                  std::string_view challenge, std::string_view siteHost = MessengerSiteHost);

// The login URL that a nexus header block announces after "DALogin=", with "https://" put in
// front unless it names its scheme already; "" when there is none.
std::string LoginUrlFromNexus(std::string_view headers);

enum class TLoginStep { Redirect, Success, Failure };

struct TLoginAnswer {
  TLoginStep Step = TLoginStep::Failure;
  std::string Text;  // the URL to ask next, the ticket, or the failure text
};

// What a login answer's header block says: a "Location:" redirect, a ticket after
// "da-status=success" ("from-PP='<ticket>'"), or a failure whose text follows "cbtxt=" (the
// whole block when there is none, or when a success lacks its ticket).
TLoginAnswer ReadLoginAnswer(std::string_view headers);

// The header block with its cookies and any ticket hidden, for the log.
std::string MaskPassportHeaders(std::string_view headers);

struct TPassportResult {
  bool Success = false;
  std::string Text;  // the ticket, or the failure text
};

// The whole exchange over HTTPS. loginUrl is the caller's memory of the login server: looked up
// at the nexus (host or host:port) while it is empty and kept afterwards. A request that fails on
// the way has as failure text one line: "Passport nexus request failed: " (or "login"), the URL
// without user name, password, query or fragment, ": " and the system's error. Each request
// gives up as HttpsGetHeaders does after timeoutMs.
TPassportResult RunPassportExchange(std::string& loginUrl, std::string_view nexusHost,
                                    std::string_view signInName, std::string_view password,
                                    std::string_view challenge, std::int32_t timeoutMs);
