/*
 * Writes JSON text into one string. JsonString quotes any bytes. JsonWriter keeps, for each open
 * object or array, whether a separator is due, so Begin and End calls must pair and nest. Every
 * value passes through Next, which writes the ", " and the key.
 */
#include "outputs/json_writer.h"

#include "decode/byte_text.h"

namespace tarvik {
namespace {

void AppendUnicodeEscape(std::string& out, std::uint8_t byte) {
  constexpr char kHex[] = "0123456789abcdef";
  out.append("\\u00");
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

// The escapes of JSON's own for a character, or nothing.
std::string_view ShortEscape(std::uint8_t c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return {};
  }
}

}  // namespace

std::string JsonString(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<std::uint8_t>(bytes[i]);
    if (c >= 0x80) {
      // A whole valid UTF-8 sequence is copied as is. Otherwise only this byte is escaped and the
      // next byte is tried afresh, so a cut-off sequence is escaped byte by byte.
      if (const std::size_t n = Utf8SequenceLength(bytes.substr(i))) {
        out.append(bytes.substr(i, n));
        i += n;
      } else {
        AppendUnicodeEscape(out, c);
        ++i;
      }
      continue;
    }
    if (const std::string_view escape = ShortEscape(c); !escape.empty()) {
      out.append(escape);
    } else if (c < 0x20) {
      AppendUnicodeEscape(out, c);
    } else {
      out.push_back(static_cast<char>(c));
    }
    ++i;
  }
  out.push_back('"');
  return out;
}

void JsonWriter::Next(std::string_view key) {
  // The innermost container's flag decides the separator; an empty key, as in arrays or at the
  // top, writes no key.
  if (!first_.back()) out_.append(", ");
  first_.back() = false;
  if (!key.empty()) out_.append(JsonString(key)).append(": ");
}

JsonWriter& JsonWriter::Open(std::string_view key, char bracket) {
  Next(key);
  out_.push_back(bracket);
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::Close(char bracket) {
  // Must match an earlier Open: it drops that container's flag, so the next value sees its
  // parent's state again.
  first_.pop_back();
  out_.push_back(bracket);
  return *this;
}

JsonWriter& JsonWriter::Value(std::string_view key, std::string_view text) {
  Next(key);
  out_.append(text);
  return *this;
}

JsonWriter& JsonWriter::BeginObject(std::string_view key) { return Open(key, '{'); }
JsonWriter& JsonWriter::EndObject() { return Close('}'); }
JsonWriter& JsonWriter::BeginArray(std::string_view key) { return Open(key, '['); }
JsonWriter& JsonWriter::EndArray() { return Close(']'); }
JsonWriter& JsonWriter::Number(std::string_view key, std::uint64_t value) { return Value(key, std::to_string(value)); }
JsonWriter& JsonWriter::SignedNumber(std::string_view key, std::int64_t value) {
  return Value(key, std::to_string(value));
}
JsonWriter& JsonWriter::String(std::string_view key, std::string_view value) { return Value(key, JsonString(value)); }
JsonWriter& JsonWriter::StringOrNull(std::string_view key, const std::string* value) {
  return Value(key, value ? JsonString(*value) : "null");
}

}  // namespace tarvik
