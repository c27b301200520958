// The pieces of the test harness that read what the peers report: their JSON and SHA-256.
#include <gtest/gtest.h>

#include <string>

#include "Json.h"
#include "Sha256.h"

using testing_server::Json;

// SHA-256 padding takes at least 9 bytes in blocks of 64: 55 bytes just fit one block, 56 (the
// long alphabet text) spill into a second, and 64 fill a block before any padding. The last case
// has bytes above 0x7F, which a signed char would turn negative.
TEST(HarnessSha256, KnownDigestsAndPaddingBoundaries) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"\xff\x80", "85c61621ebd04403f66d96fe300cf10b3844de7358184f1276cb08790fd135f1"},
  };
  for (const auto& [bytes, digest] : cases) EXPECT_EQ(testing_server::Sha256Hex(bytes), digest) << bytes.size();

  // Fed in uneven pieces, the digest is the same.
  testing_server::Sha256 pieces;
  std::string million(1000000, 'a');
  // The piece sizes run 1, 4, 13, 40, 121, 364, 93 and so on, never above 1000, so pieces end at
  // varying places within a block. The last one is cut to what is left.
  for (size_t at = 0, step = 1; at < million.size(); at += step, step = step * 3 % 1000 + 1)
    pieces.Update(million.data() + at, std::min(step, million.size() - at));
  // Case 5 is the same million letters hashed in one go.
  EXPECT_EQ(pieces.HexDigest(), cases[5].second);
}

TEST(HarnessJson, ValuesAndTheBytesOfStrings) {
  auto value = Json::Parse(R"( {"a": [1, -2.5e1, true, false, null], "s": "x\"\\\n\u00e9\udcff\ud83d\ude00",
                               "o": {"k": "v"}, "e": [], "n": {}} )");
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["a"].Items().size(), 5u);
  EXPECT_EQ((*value)["a"].Items()[0].Integer(), 1);
  EXPECT_EQ((*value)["a"].Items()[1].Number(), -25);
  EXPECT_TRUE((*value)["a"].Items()[2].Bool());
  EXPECT_FALSE((*value)["a"].Items()[3].Bool());
  EXPECT_TRUE((*value)["a"].Items()[4].IsNull());
  // \udcff is the raw byte 0xFF; a surrogate pair becomes one four-byte UTF-8 character.
  EXPECT_EQ((*value)["s"].String(), "x\"\\\n\xc3\xa9\xff\xf0\x9f\x98\x80");
  EXPECT_EQ((*value)["o"]["k"].String(), "v");
  // Looking up a missing key gives a null value that can be indexed again, so a chain of keys
  // needs no check at each step.
  EXPECT_TRUE((*value)["missing"]["deeper"].IsNull());
  EXPECT_EQ((*value)["e"].Kind(), Json::Type::Array);
  EXPECT_EQ((*value)["n"].Kind(), Json::Type::Object);

  for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "\"open", "[1] 2", "nul", "\"\\u12\"", "{\"a\":}"})
    EXPECT_FALSE(Json::Parse(bad)) << bad;
  // The brackets match, so the text is well-formed; only its depth of 100 makes the parser refuse
  // it.
  EXPECT_FALSE(Json::Parse(std::string(100, '[') + std::string(100, ']'))) << "nesting is bounded";
}
