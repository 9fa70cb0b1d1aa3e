// JSON text written member by member: the one writer of every JSON object the tools print (the
// summary of tarvik-decode with its violations, the adds and passes of tarvik-archive), so that
// quoting, separators and nesting are done in one place. The text is on one line, with ", "
// between members and ": " after each key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

/// A JSON string literal, quotes included, of any bytes: every valid UTF-8 sequence passes
/// unchanged, and every byte that is not part of one (a stray continuation byte, an overlong
/// form, a surrogate, a code point above U+10FFFF, a cut-off sequence, 0xF5 to 0xFF) is written
/// as \u00XX of its value, as are the control characters without a short escape. The result is
/// valid UTF-8 whatever the input.
std::string JsonString(std::string_view bytes);

/// Builds one JSON value. Members are named by `key` inside an object; inside an array (or at
/// the top) the key is left out.
class JsonWriter {
 public:
  JsonWriter& BeginObject(std::string_view key = {});
  JsonWriter& EndObject();
  JsonWriter& BeginArray(std::string_view key = {});
  JsonWriter& EndArray();
  JsonWriter& Number(std::string_view key, std::uint64_t value);
  JsonWriter& SignedNumber(std::string_view key, std::int64_t value);
  JsonWriter& String(std::string_view key, std::string_view value);
  /// The string, or null when `value` is nothing.
  JsonWriter& StringOrNull(std::string_view key, const std::string* value);

  /// The text written so far.
  const std::string& text() const { return out_; }

 private:
  /// The separator and the key of the next value.
  void Next(std::string_view key);
  JsonWriter& Open(std::string_view key, char bracket);
  JsonWriter& Close(char bracket);
  /// A value already in JSON form.
  JsonWriter& Value(std::string_view key, std::string_view text);

  std::string out_;
  std::vector<bool> first_{true};  // per open object or array: whether no value is in it yet
};

}  // namespace tarvik
