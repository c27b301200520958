/*
 * Turns JSON text into a tree of Json values and looks things up in it. Json::Parse runs a
 * JsonReader whose methods share one position, pos_, and move it past what they accept. Value
 * picks the method by the first character, and Array and Object call Value again for what they
 * hold. A false from any of them ends the whole parse, and Parse then drops the half-filled tree.
 */
#include "Json.h"

#include <cstdlib>

namespace testing_server {

// Recursive descent over the text; every step answers false on malformed input.
class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : text_(text) {}

  bool Document(Json& out) {
    if (!Value(out, 0)) return false;
    Blanks();
    // Only blanks may follow the value, so "1 2" fails.
    return pos_ == text_.size();
  }

 private:
  static constexpr int kMaxDepth = 64;

  void Blanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  bool Literal(const char* word) {
    std::string w(word);
    if (text_.compare(pos_, w.size(), w) != 0) return false;
    pos_ += w.size();
    return true;
  }

  bool Value(Json& out, int depth) {
    Blanks();
    // The outermost value has depth 0, so one nested 65 levels deep is refused; this bounds the
    // recursion and with it the stack.
    if (pos_ >= text_.size() || depth > kMaxDepth) return false;
    char c = text_[pos_];
    if (c == '{') return Object(out, depth);
    if (c == '[') return Array(out, depth);
    if (c == '"') {
      out.kind_ = Json::Type::String;
      return String(out.string_);
    }
    if (Literal("null")) return true;
    if (Literal("true") || Literal("false")) {
      out.kind_ = Json::Type::Bool;
      // pos_ is already past the word, so the first character kept in c tells true from false.
      out.bool_ = c == 't';
      return true;
    }
    const char* start = text_.c_str() + pos_;
    char* end = nullptr;
    out.number_ = std::strtod(start, &end);
    if (end == start) return false;
    out.kind_ = Json::Type::Number;
    pos_ += static_cast<size_t>(end - start);
    return true;
  }

  bool Array(Json& out, int depth) {
    out.kind_ = Json::Type::Array;
    ++pos_;
    Blanks();
    if (pos_ < text_.size() && text_[pos_] == ']') return ++pos_, true;
    while (true) {
      out.items_.emplace_back();
      // "[1,]" fails here: after the comma Value meets "]", which starts no value.
      if (!Value(out.items_.back(), depth + 1)) return false;
      Blanks();
      if (pos_ >= text_.size()) return false;
      if (text_[pos_++] == ']') return true;
      if (text_[pos_ - 1] != ',') return false;
    }
  }

  bool Object(Json& out, int depth) {
    out.kind_ = Json::Type::Object;
    ++pos_;
    Blanks();
    if (pos_ < text_.size() && text_[pos_] == '}') return ++pos_, true;
    while (true) {
      Blanks();
      std::string key;
      if (pos_ >= text_.size() || text_[pos_] != '"' || !String(key)) return false;
      Blanks();
      if (pos_ >= text_.size() || text_[pos_++] != ':') return false;
      // Members are appended without looking for the key, so duplicates stay and operator[] finds
      // the first.
      out.members_.emplace_back(std::move(key), Json());
      if (!Value(out.members_.back().second, depth + 1)) return false;
      Blanks();
      if (pos_ >= text_.size()) return false;
      if (text_[pos_++] == '}') return true;
      if (text_[pos_ - 1] != ',') return false;
    }
  }

  bool Hex4(unsigned& code) {
    if (pos_ + 4 > text_.size()) return false;
    char* end = nullptr;
    std::string digits = text_.substr(pos_, 4);
    code = static_cast<unsigned>(std::strtoul(digits.c_str(), &end, 16));
    pos_ += 4;
    // end falls short of the fourth character when a later one is no hexadecimal digit, as in
    // "12g4".
    return end == digits.c_str() + 4;
  }

  static void Utf8(unsigned code, std::string& out) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // The string at pos_ (its opening quote); pos_ ends after the closing quote.
  bool String(std::string& out) {
    for (++pos_; pos_ < text_.size(); ++pos_) {
      char c = text_[pos_];
      if (c == '"') return ++pos_, true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (++pos_ >= text_.size()) return false;
      switch (text_[pos_]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          ++pos_;
          unsigned code = 0;
          if (!Hex4(code)) return false;
          if (code >= 0xDC80 && code <= 0xDCFF) {
            out += static_cast<char>(code - 0xDC00);  // a raw byte
          } else if (code >= 0xD800 && code < 0xDC00 && text_.compare(pos_, 2, "\\u") == 0) {
            unsigned low = 0;
            pos_ += 2;
            if (!Hex4(low)) return false;
            Utf8(0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00), out);
          } else {
            Utf8(code, out);
          }
          // Hex4 left pos_ after the last digit; without this step back the loop's ++pos_ would
          // skip a character.
          --pos_;
          break;
        }
        // Covers the escaped quote, backslash and slash, which stand for themselves.
        default: out += text_[pos_];
      }
    }
    return false;
  }

  const std::string& text_;
  size_t pos_ = 0;
};

std::optional<Json> Json::Parse(const std::string& text) {
  Json value;
  if (!JsonReader(text).Document(value)) return std::nullopt;
  return value;
}

const Json& Json::operator[](const std::string& key) const {
  // One shared null outlives the call, so the reference stays valid and lookups can be chained
  // through missing members.
  static const Json none;
  for (const auto& [name, value] : members_)
    if (name == key) return value;
  return none;
}

std::vector<std::string> Json::Strings() const {
  std::vector<std::string> out;
  // An item that is not a string adds "", so positions match Items().
  for (const auto& item : items_) out.push_back(item.String());
  return out;
}

}  // namespace testing_server
