// <windows.h> first: the header then takes back the names that it turns into macros.
#include <windows.h>
#include <aclapi.h>

#include "platform/FileSystem.h"

#include <memory>
#include <vector>


namespace platform {
namespace {

DWORD Attributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }

// unique_ptr treats only nullptr as empty, so INVALID_HANDLE_VALUE has to be released by hand or
// it would reach CloseHandle.
struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The SID of the user this process runs as, copied out of the process token.
std::vector<BYTE> CurrentUserSid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  Handle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  // The Sid pointer leads into buffer, which dies with this function, so the bytes are copied out.
  std::vector<BYTE> copy(GetLengthSid(sid));
  CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid);
  return copy;
}

// A protected DACL with one entry: full access for the current user, nobody else.
std::vector<BYTE> OwnerOnlyAcl(const std::vector<BYTE>& sid) {
  PSID user = const_cast<BYTE*>(sid.data());
  // ACCESS_ALLOWED_ACE already contains the first DWORD of the SID, which is subtracted so that it
  // is not counted twice: a 28-byte SID gives 8 + 12 - 4 + 28 = 44 bytes.
  DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(user);
  std::vector<BYTE> acl(size);
  if (!InitializeAcl(reinterpret_cast<PACL>(acl.data()), size, ACL_REVISION) ||
      !AddAccessAllowedAce(reinterpret_cast<PACL>(acl.data()), ACL_REVISION, GENERIC_ALL, user))
    return {};
  return acl;
}

}  // namespace

bool FileExists(const std::string& path) {
  DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  DWORD attributes = Attributes(path);
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so without the first
  // test a missing path would pass for a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateDirectories(const std::string& path) {
  if (path.empty()) return false;
  if (DirectoryExists(path)) return true;
  // Starting the search at size - 2 skips a trailing separator. For C:\a\b the cut is 4 and C:\a
  // is made first; there the cut is 2, right after the colon, so the recursion stops at the drive.
  size_t cut = path.find_last_of("\\/", path.size() - 2);
  if (cut != std::string::npos && cut > 0 && path[cut - 1] != ':' &&
      !CreateDirectories(path.substr(0, cut)))
    return false;
  // Also succeeds when something else made the directory since the check above.
  return CreateDirectoryA(path.c_str(), nullptr) || DirectoryExists(path);
}

bool WritePrivateFile(const std::string& path, const std::string& content) {
  std::vector<BYTE> sid = CurrentUserSid();
  std::vector<BYTE> acl = sid.empty() ? std::vector<BYTE>() : OwnerOnlyAcl(sid);
  if (acl.empty()) return false;
  SECURITY_DESCRIPTOR descriptor;
  if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<PACL>(acl.data()), FALSE) ||
      !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return false;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  // A new file is born with the private DACL; an older one, perhaps more open, is replaced.
  DeleteFileA(path.c_str());
  // The descriptor applies only to a file being created. If the old file could not be deleted,
  // CREATE_NEW fails instead of writing under the old access rules.
  Handle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    file.release();
    return false;
  }
  size_t done = 0;
  while (done < content.size()) {
    DWORD written = 0;
    // Writes at most 1 MiB per call, so 2.5 MiB takes at least three; empty content skips the loop
    // and leaves an empty file.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 20));
    if (!WriteFile(file.get(), content.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

bool DeleteFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

std::optional<std::int64_t> ReadableFileSize(const std::string& path) {
  // Opening for reading makes the answer depend on read access, not just on the file being there.
  Handle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    file.release();
    return std::nullopt;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) return std::nullopt;
  return static_cast<std::int64_t>(size.QuadPart);
}

}  // namespace platform
