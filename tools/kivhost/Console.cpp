#include "Console.h"

#include <list>

#include "ConsoleText.h"
#include "RecordDecoding.h"

namespace kivhost {

// The handlers stored here keep a pointer to this console, so it must not be copied or moved while
// they are in use.
Console::Console(KivHost& host, std::ostream& out) : Host_(host), Out_(out) {
  Add("help", "help", [this](const CommandLine&) {
    for (const auto& [name, command] : Commands_) Out_ << "  " << command.Usage << "\n";
  });
  Add("info", "info", [this](const CommandLine&) { PrintInfo(); });
  Add("services", "services", [this](const CommandLine&) { PrintServices(); });
  Add("call", "call NAME [WPARAM [LPARAM]]  (a number, or text passed as a pointer to it)",
      [this](const CommandLine& args) { Call(args); });
  Add("props", "props", [this](const CommandLine&) {
    for (const PropertyWrite& write : Host_.Properties().Current())
      Out_ << DescribeAddress(write.Address) << " = " << DescribeValue(write.Value) << "\n";
  });
  Add("notices", "notices", [this](const CommandLine&) {
    size_t index = 0;
    for (const Notice& notice : Host_.Notices())
      Out_ << index++ << ": [" << notice.Kind << "] " << ToUtf8(notice.Text) << (notice.OnClick ? " (click)" : "")
           << "\n";
  });
  Add("click", "click N  (a notice's number, see notices)", [this](const CommandLine& args) {
    std::optional<uintptr_t> index = args.Number(1);
    // A word that is no number and a notice that cannot be clicked end in the same answer.
    std::optional<intptr_t> result = index ? Host_.ClickNotice(*index) : std::nullopt;
    Out_ << (result ? "clicked: " + std::to_string(*result) : std::string("no such clickable notice")) << "\n";
  });
  Add("log", "log [on|off]  (the communication log so far; on/off: print its lines as they come)",
      [this](const CommandLine& args) {
        if (args.Word(1) == "on" || args.Word(1) == "off") {
          LiveLog_ = args.Word(1) == "on";
          return;
        }
        for (const std::string& line : Host_.LogLines()) Out_ << LogLineText(line) << "\n";
      });
  Add("run", "run MS  (lets the message loop run)", [this](const CommandLine& args) {
    std::optional<uintptr_t> ms = args.Number(1);
    // Without a number the time is 0.
    Host_.RunFor(ms ? static_cast<int>(*ms) : 0);
  });
  Add("quit", "quit", [this](const CommandLine&) { Quit_ = true; });
}

// A name that already exists is replaced, usage and action together.
void Console::Add(const std::string& name, std::string usage, Run run) {
  Commands_[name] = Command{std::move(usage), std::move(run)};
}

bool Console::Execute(const std::string& line) {
  CommandLine args(line);
  // Blank lines and lines starting with "#" do nothing, which lets scripts hold comments. A word
  // is never empty, so its first character exists.
  if (args.empty() || args[0][0] == '#') return !Quit_;
  auto it = Commands_.find(args[0]);
  if (it == Commands_.end()) {
    Out_ << "unknown command \"" << args[0] << "\" (try help)\n";
    return !Quit_;
  }
  it->second.Action(args);
  // Commands end their lines with "\n", which need not flush, so the output is pushed out here
  // after each one.
  Out_.flush();
  return !Quit_;
}

void Console::PrintInfo() {
  // What each of GetPluginInfo's seven indexes holds.
  static const char* const labels[] = {"host interface version", "name in the host's services", "protocol",
                                       "description", "author", "copyright", "plug-in version"};
  std::vector<std::string> texts = Host_.PluginInfoTexts();
  for (size_t i = 0; i < texts.size(); ++i)
    Out_ << "info " << i << " (" << labels[i] << "): " << texts[i] << "\n";
}

void Console::PrintServices() {
  std::vector<std::string> names = Host_.PluginServices();
  Out_ << "the plug-in's services (" << names.size() << "):\n";
  for (const std::string& name : names) Out_ << "service " << name << "\n";
}

void Console::Call(const CommandLine& args) {
  if (args.size() < 2) {
    Out_ << "usage: call NAME [WPARAM [LPARAM]]\n";
    return;
  }
  // A list keeps its strings in place when another is added. In a vector the second text could
  // move the first and leave its pointer dangling.
  std::list<std::string> texts;  // live until the call returns
  uintptr_t params[2] = {0, 0};
  for (size_t i = 2; i < args.size() && i < 4; ++i) {
    std::optional<uintptr_t> number = args.Number(i);
    // A word that parses as a number is passed as its value, other words as a pointer: "call NAME
    // 5 hello" passes 5 and the address of "hello". Parameters not given stay 0.
    params[i - 2] = number ? *number : reinterpret_cast<uintptr_t>(texts.emplace_back(args[i]).c_str());
  }
  intptr_t result = Host_.CallService(args[1], params[0], params[1]);
  Out_ << "result " << result << "\n";
}

}  // namespace kivhost
