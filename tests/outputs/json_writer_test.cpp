// The JSON writer: separators, nesting, keys and null as every JSON object of the tools needs.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "outputs/json_writer.h"

namespace tarvik {
namespace {

// Each case drives a fresh writer through one call sequence and compares the whole text. This
// checks the ", " between members, the ": " after keys, and that no separator follows the last
// member.
TEST(JsonWriter, MembersAndValuesInTheirPlaces) {
  const std::string note = "a \"quoted\"\n line";
  struct Case {
    const char* name;
    std::function<void(JsonWriter&)> write;
    std::string text;
  };
  // Members inside an object take a key. In a top-level array the key is passed as {}, and only
  // the values are written.
  const Case cases[] = {
      {"empty object", [](JsonWriter& j) { j.BeginObject().EndObject(); }, "{}"},
      {"empty array member", [](JsonWriter& j) { j.BeginObject().BeginArray("a").EndArray().EndObject(); },
       "{\"a\": []}"},
      {"numbers",
       [](JsonWriter& j) { j.BeginObject().Number("n", 18446744073709551615U).SignedNumber("s", -3).EndObject(); },
       R"({"n": 18446744073709551615, "s": -3})"},
      {"strings escaped, null",
       [&note](JsonWriter& j) {
         // StringOrNull writes null for nullptr and otherwise writes the pointed-to string. Keys
         // are escaped the same way as values.
         j.BeginObject().String("k\"ey", note).StringOrNull("none", nullptr).StringOrNull("some", &note).EndObject();
       },
       R"({"k\"ey": "a \"quoted\"\n line", "none": null, "some": "a \"quoted\"\n line"})"},
      {"objects in an array, an object in an object",
       [](JsonWriter& j) {
         j.BeginObject().BeginArray("list");
         // Each object inside the array gets its own separators. After EndArray the next member
         // "after" is still preceded by a comma.
         for (std::uint64_t i = 1; i <= 3; ++i) j.BeginObject().Number("i", i).BeginObject("o").EndObject().EndObject();
         j.EndArray().Number("after", 0).EndObject();
       },
       R"({"list": [{"i": 1, "o": {}}, {"i": 2, "o": {}}, {"i": 3, "o": {}}], "after": 0})"},
      {"a top-level array of values", [](JsonWriter& j) { j.BeginArray().Number({}, 1).String({}, "x").EndArray(); },
       "[1, \"x\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new writer per case means no nesting or separator state carries over from an earlier case.
    JsonWriter json;
    c.write(json);
    EXPECT_EQ(json.text(), c.text);
  }
}

}  // namespace
}  // namespace tarvik
