// The values the host keeps about what the plug-in told it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kivhost {

enum class ValueKind : uint32_t { Text = 1, Integer = 2, Boolean = 3 };

// One property value as the plug-in wrote it, with the Flags word of member records (0 elsewhere).
struct PropertyValue {
  ValueKind Kind = ValueKind::Integer;
  std::u16string Text;
  int32_t Integer = 0;
  bool Boolean = false;
  uint32_t Flags = 0;
};

struct FontRecord {
  std::optional<std::u16string> FontName;  // none for a null pointer
  int32_t Charset = -1;
  int32_t FontSize = -1;
  int32_t Color = -1;
  int32_t BackColor = -1;
  uint32_t Style = 0;
};

struct ReceivedMessage {
  uintptr_t Session = 0;
  std::string Sender;
  std::u16string Text;
  std::optional<FontRecord> Font;  // none for a null pointer
};

struct Notice {
  std::u16string Text;
  int32_t Kind = 0;
  uintptr_t OnClick = 0;
  uintptr_t ClickData = 0;
};

enum class ObjectKind { Connection, Session, FileSession };

// Where the host's thread went into the plug-in from: the loop handing it a socket notification,
// a timer or work it posted (on Windows a window message other than a timer), or the host calling
// one of its services or exports.
enum class EntryKind { Socket, Timer, Posted, Message, Service, Export };

}  // namespace kivhost
