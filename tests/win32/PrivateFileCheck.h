// Whether a file is open to the user this process runs as and nobody else. Wine keeps file
// security as Unix mode bits and reads the system account back in as well; what matters either
// way is that no other account gets in.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

inline ::testing::AssertionResult OpenToItsUserAlone(const std::string& path) {
  DWORD size = 0;
  GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, buffer.data(), size, &size))
    return ::testing::AssertionFailure() << "no security descriptor for " << path;
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  if (!GetSecurityDescriptorDacl(buffer.data(), &present, &acl, &defaulted) || !present || !acl)
    return ::testing::AssertionFailure() << "no DACL (open to everyone): " << path;

  HANDLE token = nullptr;
  BYTE user[256];
  DWORD userSize = sizeof user;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return ::testing::AssertionFailure() << "no token";
  bool haveUser = GetTokenInformation(token, TokenUser, user, userSize, &userSize);
  CloseHandle(token);
  if (!haveUser) return ::testing::AssertionFailure() << "no user SID";
  PSID self = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
  BYTE system[SECURITY_MAX_SID_SIZE];
  DWORD systemSize = sizeof system;
  if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize))
    return ::testing::AssertionFailure() << "no system SID";

  bool userAllowed = false;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace)) return ::testing::AssertionFailure() << "unreadable ACE " << i;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
      return ::testing::AssertionFailure() << "ACE " << i << " of type " << int(allowed->Header.AceType);
    PSID sid = &allowed->SidStart;
    if (EqualSid(sid, self))
      userAllowed = true;
    else if (!EqualSid(sid, system))
      return ::testing::AssertionFailure() << "access for another account, ACE " << i;
  }
  if (!userAllowed) return ::testing::AssertionFailure() << "the user has no access to " << path;
  return ::testing::AssertionSuccess();
}
