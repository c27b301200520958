// A connection signed in to a scripted peer (the Passport step skipped by answering the USR TWN I
// line with the final USR OK), its events recorded. Start() begins afresh, for tables of cases.
#pragma once

#include <memory>

#include "ScriptedPeer.h"

struct TScriptedSession {
  TScriptedPeer Peer;
  TMsnConnection Connection;
  TEventRecorder Recorder{Connection};
};

class SignedInConnection : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }

  void Start() {
    S.reset();
    Settle();
    S = std::make_unique<TScriptedSession>();
    TMsnConnection& c = S->Connection;
    c.ServerHost = "127.0.0.1";
    c.ServerPort = S->Peer.Port();
    c.SignIn("alice@example.com", "secret", StatusOnline, u"");
    ASSERT_TRUE(S->Peer.WaitFor("VER 0 MSNP8 CVR0\r\n"));
    S->Peer.Send("VER 0 MSNP8 CVR0\r\n");
    ASSERT_TRUE(S->Peer.WaitFor("CVR 1 "));
    S->Peer.Send("CVR 1 1.0.0000 1.0.0000 1.0.0000 http://x http://y\r\n");
    ASSERT_TRUE(S->Peer.WaitFor("USR 2 TWN I alice@example.com\r\n"));
    S->Peer.Send("USR 3 OK alice@example.com Alice%20A 1 0\r\n");
    ASSERT_TRUE(S->Peer.WaitFor("CHG 4 NLN\r\n"));
    ASSERT_EQ(c.State, TMsnConnection::StateSignedIn);
    Forget();
  }

  // The list of a typical account: bob on FL and AL in group 1, carol on RL only.
  void LoadList() {
    S->Peer.Send("SYN 3 12 2 1\r\nGTC A\r\nBLP AL\r\nLSG 1 Friends 0\r\nLST bob@example.com Bob 3 1\r\n"
                 "LST carol@example.com Carol 8\r\n");
    Forget();
  }

  void Forget() {
    S->Peer.Received.clear();
    S->Recorder.Events.clear();
    S->Recorder.Log.clear();
  }

  std::unique_ptr<TScriptedSession> S;
};
