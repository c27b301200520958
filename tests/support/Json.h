// A small JSON reader for the control answers of the test peers. Strings keep their bytes: an
// escape \udc80 to \udcff stands for one raw byte (how the peers send bytes that are not UTF-8),
// other escapes become UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_server {

class Json {
 public:
  enum class Type { Null, Bool, Number, String, Array, Object };

  // The whole text as one value; nullopt when it is not JSON.
  static std::optional<Json> Parse(const std::string& text);

  Type Kind() const { return kind_; }
  bool IsNull() const { return kind_ == Type::Null; }
  bool Bool() const { return kind_ == Type::Bool && bool_; }
  double Number() const { return kind_ == Type::Number ? number_ : 0; }
  int64_t Integer() const { return static_cast<int64_t>(Number()); }
  // A string's bytes; "" for any other kind.
  const std::string& String() const { return string_; }
  // An array's items (empty for any other kind), and an object's members in their order.
  const std::vector<Json>& Items() const { return items_; }
  const std::vector<std::pair<std::string, Json>>& Members() const { return members_; }
  // A member of an object; a null value when there is none.
  const Json& operator[](const std::string& key) const;
  // Every item of an array read as a string.
  std::vector<std::string> Strings() const;

 private:
  friend class JsonReader;
  Type kind_ = Type::Null;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<Json> items_;
  std::vector<std::pair<std::string, Json>> members_;
};

}  // namespace testing_server
