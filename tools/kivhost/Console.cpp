#include "Console.h"

#include <list>
#include <sstream>

#include "RecordDecoding.h"

namespace kivhost {

namespace {

std::vector<std::string> SplitWords(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A number (decimal or 0x hex), or nothing.
std::optional<uintptr_t> ParseNumber(const std::string& text) {
  try {
    size_t used = 0;
    unsigned long long value = std::stoull(text, &used, 0);
    if (used == text.size()) return static_cast<uintptr_t>(value);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

Console::Console(KivHost& host, std::ostream& out) : Host_(host), Out_(out) {
  Add("help", "help", [this](const Args&) {
    for (const auto& [name, command] : Commands_) Out_ << "  " << command.Usage << "\n";
  });
  Add("info", "info", [this](const Args&) { PrintInfo(); });
  Add("services", "services", [this](const Args&) { PrintServices(); });
  Add("call", "call NAME [WPARAM [LPARAM]]  (a number, or text passed as a pointer to it)",
      [this](const Args& args) { Call(args); });
  Add("props", "props", [this](const Args&) {
    for (const PropertyWrite& write : Host_.Properties().Current())
      Out_ << DescribeAddress(write.Address) << " = " << DescribeValue(write.Value) << "\n";
  });
  Add("notices", "notices", [this](const Args&) {
    size_t index = 0;
    for (const Notice& notice : Host_.Notices())
      Out_ << index++ << ": [" << notice.Kind << "] " << ToUtf8(notice.Text) << (notice.OnClick ? " (click)" : "")
           << "\n";
  });
  Add("click", "click N", [this](const Args& args) {
    std::optional<uintptr_t> index = args.size() > 1 ? ParseNumber(args[1]) : std::nullopt;
    std::optional<intptr_t> result = index ? Host_.ClickNotice(*index) : std::nullopt;
    Out_ << (result ? "clicked: " + std::to_string(*result) : std::string("no such clickable notice")) << "\n";
  });
  Add("log", "log", [this](const Args&) {
    for (const std::string& line : Host_.LogLines()) Out_ << line << "\n";
  });
  Add("run", "run MS", [this](const Args& args) {
    std::optional<uintptr_t> ms = args.size() > 1 ? ParseNumber(args[1]) : std::nullopt;
    Host_.RunFor(ms ? static_cast<int>(*ms) : 0);
  });
  Add("quit", "quit", [this](const Args&) { Quit_ = true; });
}

void Console::Add(const std::string& name, std::string usage, std::function<void(const Args&)> run) {
  Commands_[name] = Command{std::move(usage), std::move(run)};
}

bool Console::Execute(const std::string& line) {
  Args args = SplitWords(line);
  if (args.empty() || args[0][0] == '#') return !Quit_;
  auto it = Commands_.find(args[0]);
  if (it == Commands_.end()) {
    Out_ << "unknown command \"" << args[0] << "\" (try help)\n";
    return !Quit_;
  }
  it->second.Run(args);
  Out_.flush();
  return !Quit_;
}

void Console::PrintInfo() {
  std::vector<std::string> texts = Host_.PluginInfoTexts();
  for (size_t i = 0; i < texts.size(); ++i) Out_ << "info " << i << ": " << texts[i] << "\n";
}

void Console::PrintServices() {
  for (const std::string& name : Host_.PluginServices()) Out_ << "service " << name << "\n";
}

void Console::Call(const Args& args) {
  if (args.size() < 2) {
    Out_ << "usage: call NAME [WPARAM [LPARAM]]\n";
    return;
  }
  std::list<std::string> texts;  // live until the call returns
  uintptr_t params[2] = {0, 0};
  for (size_t i = 2; i < args.size() && i < 4; ++i) {
    std::optional<uintptr_t> number = ParseNumber(args[i]);
    params[i - 2] = number ? *number : reinterpret_cast<uintptr_t>(texts.emplace_back(args[i]).c_str());
  }
  intptr_t result = Host_.CallService(args[1], params[0], params[1]);
  Out_ << "result " << result << "\n";
}

}  // namespace kivhost
