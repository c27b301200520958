// Records the host passes to the plug-in's services, built byte by byte from their layouts. A
// record owns the texts and records it points to, so everything stays valid while it lives.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HostTypes.h"
#include "RecordLayout.h"

namespace kivhost {

class HostRecord {
 public:
  // All zero, except a Size word, which holds the layout's size.
  explicit HostRecord(const RecordLayout& layout);

  uintptr_t Address() const { return reinterpret_cast<uintptr_t>(Storage_.data()); }
  const RecordLayout& Layout() const { return *Layout_; }
  RecordReader Reader() const { return RecordReader(Storage_.data(), *Layout_); }

  void SetWord(const char* field, uint32_t value);
  void SetPointer(const char* field, uintptr_t value);
  // Copies the text into the record and points the field at the copy.
  void SetText(const char* field, const std::string& text);
  void SetText(const char* field, const std::u16string& text);
  // Takes the record over and points the field at it; returns it for further filling.
  HostRecord& SetChild(const char* field, HostRecord child);

 private:
  const RecordLayout* Layout_;
  std::vector<uint64_t> Storage_;  // 8-byte units keep pointer fields aligned
  std::list<std::string> Texts8_;
  std::list<std::u16string> Texts16_;
  std::vector<std::unique_ptr<HostRecord>> Children_;
};

namespace records {

HostRecord Connect(const std::string& signInName, const std::string& password, uint32_t status);
HostRecord ChangeUserStatus(uint32_t status);
HostRecord ChangeUserName(const std::u16string& name);
// AddMember and RemoveMember.
HostRecord Member(uint32_t listType, const std::string& signInName);
HostRecord ChangeMemberGroup(const std::string& signInName, int32_t groupId);
HostRecord ChangeGroupName(int32_t groupId, const std::u16string& name);
// The two contact menu services; request 0 asks for the caption, 1 carries the entry out.
HostRecord Menu(uint32_t request, const std::string& signInName);
// The caption the plug-in put into a menu record; nothing if it filled in none.
std::optional<std::u16string> MenuCaption(const HostRecord& menu, std::vector<std::string>& errors);
HostRecord SessionOpen(const std::string& signInName);
HostRecord Message(const std::u16string& text, const FontRecord& font);
HostRecord FileOpen(const std::string& fileName, const std::string& folder);

}  // namespace records
}  // namespace kivhost
