// The plug-in in the test host under faults: what the host was told, what the plug-in sent, and,
// when the test ends, the plug-in unloaded with nothing of its own left behind.
#pragma once

#include "AccountFixture.h"

namespace kivhost {

class FaultFixture : public AccountFixture {
 protected:
  // The module's own count reports blocks never freed in a message box at unload (the Windows
  // build; LeakSanitizer watches the Linux one).
  void TearDown() override {
    Host.Unload();
    for (const MessageBoxCall& box : Host.MessageBoxes()) ADD_FAILURE() << box.Caption << "\t" << box.Text;
  }

  // Every value written to one integer key of a connection, in order.
  std::vector<int32_t> ConnectionInts(uintptr_t handle, uint32_t key) const {
    std::vector<int32_t> values;
    for (const PropertyWrite& write : Host.Properties().History())
      if (write.Address.Target == PropertyTarget::Connection && write.Address.Object == handle &&
          write.Address.Key == key)
        values.push_back(write.Value.Integer);
    return values;
  }

  std::vector<std::u16string> NoticeTexts() const {
    std::vector<std::u16string> texts;
    for (const Notice& notice : Host.Notices()) texts.push_back(notice.Text);
    return texts;
  }

  // The last line the plug-in sent to a server, without its mark; "" when it sent none.
  std::string LastSent() const {
    std::string last;
    for (const std::string& line : Host.LogLines())
      if (line.rfind("C\t", 0) == 0) last = line.substr(2);
    return last;
  }

  std::string AllLog() const {
    std::string all;
    for (const std::string& line : Host.LogLines()) all += line + "\n";
    return all;
  }

  bool Logged(const std::string& start) const {
    for (const std::string& line : Host.LogLines())
      if (line.rfind(start, 0) == 0) return true;
    return false;
  }

  // Waits until the host shows the account ended (state 0).
  bool WaitEnded(uintptr_t handle) {
    return Host.RunUntil([&] { return Int(handle, 2002) == 0; }, 15000);
  }

  // The user signs the account out in the host and in again; the new handle once it is signed in,
  // else 0.
  uintptr_t SignInAgain(uintptr_t handle, const std::string& name, const std::string& password) {
    if (Host.CallService("Protocol/MSNP8/Connection/Disconnect", handle) == 0) return 0;
    uintptr_t again = Connect(name, password);
    return again != 0 && WaitSignedIn(again) ? again : 0;
  }
};

}  // namespace kivhost
