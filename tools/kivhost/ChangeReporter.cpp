#include "ChangeReporter.h"

#include <algorithm>
#include <cctype>

#include "MsnCodes.h"
#include "RecordDecoding.h"

namespace kivhost {

namespace {

constexpr uint32_t SignInNameKey = 1000, NameKey = 1001, StatusKey = 1002, StateKey = 2002;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

std::optional<PropertyValue> ConnectionValue(const PropertyStore& properties, uintptr_t connection, uint32_t key) {
  PropertyAddress address;
  address.Object = connection;
  address.Key = key;
  return properties.Get(address);
}

std::string AccountSignInName(const PropertyStore& properties, uintptr_t connection) {
  auto name = ConnectionValue(properties, connection, SignInNameKey);
  return name ? ToUtf8(name->Text) : std::string();
}

std::string Prefix(const HandleBook& book, uintptr_t connection) {
  std::optional<int> number = book.Number(connection);
  return "[" + (number ? std::to_string(*number) : "?") + "] ";
}

// A property without a previous value counts as changed. Only Integer and Text are compared, so a
// write that differs in Boolean alone gives no line.
bool Changed(const PropertyValue& now, const std::optional<PropertyValue>& previous) {
  return !previous || previous->Integer != now.Integer || previous->Text != now.Text;
}

}  // namespace

std::optional<std::string> DescribeChange(const PropertyWrite& write, const std::optional<PropertyValue>& previous,
                                          const PropertyStore& properties, const HandleBook& book,
                                          const std::string& failure) {
  const PropertyAddress& at = write.Address;
  const PropertyValue& now = write.Value;
  if (!Changed(now, previous)) return std::nullopt;
  std::string prefix = Prefix(book, at.Object);

  if (at.Target == PropertyTarget::Connection) {
    std::string account = AccountSignInName(properties, at.Object);
    // "Signing in" is what the signin command itself answers.
    if (at.Key == StateKey && now.Integer == 0 && previous && previous->Integer == 2)
      return prefix + account + ": sign-in failed" + (failure.empty() ? "" : ": " + failure);
    if (at.Key == StateKey && now.Integer != 2)
      return prefix + account + ": " + (now.Integer == 1 ? "signed in" : "signed out");
    if (at.Key == StatusKey && previous) return prefix + account + ": own status " + StatusCode(now.Integer);
    return std::nullopt;
  }

  // Contacts: presence and names are reported on the forward list. The account's own entry
  // (its CHG answer) is shown through the connection's status instead.
  if (at.Target != PropertyTarget::Member || at.ListType != 0) return std::nullopt;
  if (at.SignInName == Lower(AccountSignInName(properties, at.Object))) return std::nullopt;
  if (at.Key == StatusKey && (previous || now.Integer != 0)) {
    PropertyAddress nameAt = at;
    nameAt.Key = NameKey;
    auto name = properties.Get(nameAt);
    return prefix + at.SignInName + " is now " + StatusCode(now.Integer) + " (" + (name ? ToUtf8(name->Text) : "") +
           ")";
  }
  if (at.Key == NameKey && previous) return prefix + at.SignInName + " is now called \"" + ToUtf8(now.Text) + "\"";
  return std::nullopt;
}

}  // namespace kivhost
