/*
 * Checks the sign-in helpers in two ways: building, reading and masking headers is tested on
 * strings alone, while RunPassportExchange is run against loopback ports that refuse or stay
 * silent. The exchange asks the nexus for a login URL when it is given none, and otherwise goes
 * straight to the login server. Both steps report a failure as text naming the step, the URL and
 * the system's error.
 */
#include "notification/PassportLogin.h"

#include <gtest/gtest.h>

#include "LoopbackPeer.h"

TEST(PassportLogin, AuthorizationHeaderIsBuiltExactly) {
  const char* prefix = "Authorization: Passport1.4 OrgVerb=GET,OrgURL=http%3A%2F%2Fmessenger%2Emsn%2Ecom,sign-in=";
  struct Case {
    const char* Name;
    const char* Password;
    std::string Expected;
  } cases[] = {
      {"a@b.example", "secret", std::string(prefix) + "a%40b.example,pwd=secret,lc=1033,id=507"},
      {"a@b@c.example", "p,w%41d", std::string(prefix) + "a%40b@c.example,pwd=p,w%41d,lc=1033,id=507"},
      {"a\r\nX-Injected: 1", "pw", ""},
      {"a@b.example", "pw\nX: 1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PassportAuthorization(c.Name, c.Password, "lc=1033,id=507"), c.Expected) << c.Name;
  EXPECT_EQ(PassportAuthorization("a@b", "pw", "lc=1\n"), "");
}

TEST(PassportLogin, NexusAnswerNamesTheLoginServer) {
  const std::pair<std::string, std::string> cases[] = {
      {"HTTP/1.1 200 OK\r\nPassportURLs: DARealm=Passport.Net,DALogin=login.example/login2.srf,DAReg=x\r\n\r\n",
       "https://login.example/login2.srf"},
      {"HTTP/1.1 200 OK\r\nPassporturls: DALogin=https://login.example:4443/login2.srf,X=1\r\n\r\n",
       "https://login.example:4443/login2.srf"},
      {"HTTP/1.1 200 OK\r\nPassportURLs: DARealm=x,DALogin=login.example/l\r\nOther: a,b\r\n\r\n",
       "https://login.example/l"},
      {"HTTP/1.1 200 OK\r\nPassportURLs: DARealm=x\r\n\r\n", ""},
      {"", ""},
  };
  for (const auto& [headers, url] : cases) EXPECT_EQ(LoginUrlFromNexus(headers), url) << headers;
}

// Text depends on Step: the Location value without its outer spaces, the ticket between the
// quotes, or a failure text. An unclosed quote counts as failure. The failure text is what follows
// "cbtxt=" up to the end of the block, or the whole block when there is no cbtxt.
TEST(PassportLogin, LoginAnswerIsRedirectTicketOrFailure) {
  struct Case {
    std::string Headers;
    TLoginStep Step;
    std::string Text;
  } cases[] = {
      {"HTTP/1.1 302 Found\r\nLocation:  https://l.example/login2.srf?x=1 \r\n\r\n", TLoginStep::Redirect,
       "https://l.example/login2.srf?x=1"},
      {"HTTP/1.1 200 OK\r\nAuthentication-Info: Passport1.4 da-status=success,from-PP='t=T1&p=P1',ru=x\r\n\r\n",
       TLoginStep::Success, "t=T1&p=P1"},
      {"HTTP/1.1 200 OK\r\nAuthentication-Info: Passport1.4 da-status=success,from-PP='BARE',ru=x\r\n\r\n",
       TLoginStep::Success, "BARE"},
      {"HTTP/1.1 200 OK\r\nAuthentication-Info: Passport1.4 da-status=success,from-PP='open\r\n\r\n",
       TLoginStep::Failure, "HTTP/1.1 200 OK\r\nAuthentication-Info: Passport1.4 da-status=success,from-PP='open\r\n\r\n"},
      {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Passport1.4 da-status=failed,cbtxt=Wrong%20password\r\n\r\n",
       TLoginStep::Failure, "Wrong%20password\r\n\r\n"},
      {"", TLoginStep::Failure, ""},
  };
  for (const auto& c : cases) {
    TLoginAnswer answer = ReadLoginAnswer(c.Headers);
    EXPECT_EQ(answer.Step, c.Step) << c.Headers;
    EXPECT_EQ(answer.Text, c.Text) << c.Headers;
  }
  // A header block far beyond 4096 bytes is read whole.
  std::string big = "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(10000, 'x') +
                    "\r\nAuthentication-Info: da-status=success,from-PP='t=LATE'\r\n\r\n";
  // The ticket lies behind 10000 bytes of padding, so a reader with a fixed buffer would miss it.
  EXPECT_EQ(ReadLoginAnswer(big).Text, "t=LATE");
}

// Both spellings of Set-Cookie are covered, and the ticket sits in an unrelated header to show
// that from-PP is masked wherever it appears.
TEST(PassportLogin, FailureTextsAreLoggedWithoutCookiesOrTickets) {
  std::string masked = MaskPassportHeaders(
      "HTTP/1.1 200 OK\r\nSet-Cookie: MSPAuth=SECRET1; path=/\r\nset-cookie: MSPProf=SECRET2\r\n"
      "X-Info: from-PP='SECRET3',ru=x\r\n\r\n");
  for (const char* secret : {"SECRET1", "SECRET2", "SECRET3"}) EXPECT_EQ(masked.find(secret), std::string::npos) << masked;
  EXPECT_NE(masked.find("Set-Cookie: (hidden)\r\n"), std::string::npos) << masked;
}

TEST(PassportLogin, ARequestFailingOnTheWayNamesItsStepItsUrlAndTheSystemsError) {
  // Nothing listens on this port, so the connection is refused before any Passport header can be
  // exchanged.
  const std::string at = "localhost:" + std::to_string(testing_support::UnusedPort());
#ifdef _WIN32
  const std::string systemError = "WinInet error 12029";  // ERROR_INTERNET_CANNOT_CONNECT
#else
  const std::string systemError = "libcurl error 7: ";    // CURLE_COULDNT_CONNECT
#endif
  // The second URL carries user, password, query and fragment; the expected text keeps just
  // scheme, host, port and path.
  struct Case {
    std::string LoginUrl;  // "": asked at the nexus first
    std::string Expected;
  } cases[] = {
      {"", "Passport nexus request failed: https://" + at + "/rdr/pprdr.asp: " + systemError},
      {"https://user:pw@" + at + "/login2.srf?ticket=t1#f", "Passport login request failed: https://" + at + "/login2.srf: " + systemError},
  };
  for (const auto& c : cases) {
    std::string loginUrl = c.LoginUrl;
    TPassportResult result = RunPassportExchange(loginUrl, at, "a@b.example", "s3cret", "lc=1033,id=507", 30000);
    EXPECT_FALSE(result.Success);
    // Compared as a prefix, since libcurl's code is followed by wording that the test does not
    // fix.
    EXPECT_EQ(result.Text.substr(0, c.Expected.size()), c.Expected);
    for (const char* hidden : {"\n", "s3cret", "user", "pw@", "ticket", "Authorization", "Passport1.4"})
      EXPECT_EQ(result.Text.find(hidden), std::string::npos) << hidden << " in " << result.Text;
    // The URL is passed as a variable the exchange could change; after a failure it must hold what
    // the caller put in.
    EXPECT_EQ(loginUrl, c.LoginUrl);
  }
}

TEST(PassportLogin, AServerThatNeverAnswersIsGivenUpAtTheTimeOut) {
  if (testing_support::RunningUnderWine()) GTEST_SKIP() << "Wine's WinInet does not bound the TLS handshake in time";
  testing_support::ScriptedPeer silent;
  // The peer takes the connection and reads but writes nothing, so the TLS handshake gets no
  // answer and the time limit has to end it.
  silent.Run([](testing_support::PeerStream& stream) { stream.ReadToEnd(10000); });
  const std::string at = "localhost:" + std::to_string(silent.Port());
#ifdef _WIN32
  const std::string systemError = "WinInet error 12002";  // ERROR_INTERNET_TIMEOUT
#else
  const std::string systemError = "libcurl error 28: ";   // CURLE_OPERATION_TIMEDOUT
#endif
  const std::string expected = "Passport nexus request failed: https://" + at + "/rdr/pprdr.asp: " + systemError;
  std::string loginUrl;
  auto started = std::chrono::steady_clock::now();
  TPassportResult result = RunPassportExchange(loginUrl, at, "a@b.example", "s3cret", "lc=1033,id=507", 300);
  // The limit passed above is 300 ms; five seconds leaves room for a slow machine and still
  // catches a wait that ignores it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.Text.substr(0, expected.size()), expected) << result.Text;
}
