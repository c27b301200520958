#include "ConsoleApp.h"

#include "ConsoleText.h"
#include "MsnCodes.h"
#include "RecordDecoding.h"

namespace kivhost {

ConsoleApp::ConsoleApp(KivHost& host, std::ostream& out, std::filesystem::path iniFile)
    : Host_(host),
      Out_(out),
      Console_(host, out),
      Accounts_(host, Console_, out, std::move(iniFile)),
      Chats_(host, Console_, out, Accounts_.Book()),
      Files_(host, Console_, out, [this](const CommandLine& line, size_t index) { return Chats_.Find(line, index); }) {
  host.OnNotice = [this](const Notice& notice) { ReportNotice(notice); };
  host.OnLogLine = [this](const std::string& line) { ReportLogLine(line); };
  host.OnMessage = [this](const ReceivedMessage& message) { Chats_.ReportMessage(message); };
  host.OnMessageBox = [this](const MessageBoxCall& box) {
    Out_ << "message box " << box.Caption << ": " << box.Text << std::endl;
  };
  host.OnError = [this](const std::string& error) { Out_ << "ERROR " << error << std::endl; };
  host.OnProperty = [this](const PropertyWrite& write, const std::optional<PropertyValue>& previous) {
    Accounts_.ReportChange(write, previous);
    Chats_.ReportChange(write, previous);
    Files_.ReportChange(write, previous);
  };
  host.OnFileSaved = [this](uintptr_t fileSession, const std::filesystem::path& savedAs) {
    Files_.ReportSaved(fileSession, savedAs);
  };
}

ConsoleApp::~ConsoleApp() {
  Host_.OnNotice = nullptr;
  Host_.OnLogLine = nullptr;
  Host_.OnMessage = nullptr;
  Host_.OnMessageBox = nullptr;
  Host_.OnError = nullptr;
  Host_.OnProperty = nullptr;
  Host_.OnFileSaved = nullptr;
}

// The plug-in's own notes show whatever the log setting: they say why a sign-in failed.
void ConsoleApp::ReportLogLine(const std::string& line) {
  if (Console_.LiveLog()) Out_ << "log " << LogLineText(line) << std::endl;
  if (std::optional<std::string> note = NoteText(line)) {
    Out_ << "note: " << *note << std::endl;
    Accounts_.NoteFailure(*note);
  }
  Files_.ReportLogLine(line);
}

void ConsoleApp::ReportNotice(const Notice& notice) {
  std::string text = ToUtf8(notice.Text);
  std::optional<std::string> meaning = ExplainError(text);
  Out_ << "notice [" << notice.Kind << "] " << text << (meaning ? "  (" + *meaning + ")" : "") << std::endl;
  // Error notices (kind 1) are the other reason a sign-in ends.
  if (notice.Kind == 1) Accounts_.NoteFailure(text.substr(0, text.find_first_of("\r\n")));
}

}  // namespace kivhost
