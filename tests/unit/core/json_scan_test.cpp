#include "core/json_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/json.hpp"
#include "support/read_file.hpp"

namespace velmora::json_scan::json_scan_test {
namespace {

namespace fs = std::filesystem;

using testing::read_file;

const fs::path kSuite = fs::path(VELMORA_TESTDATA) / "JSONTestSuite";

std::string rewritten(std::string_view text, const Setting* top = nullptr) {
  std::string out;
  write_compact(text, out, top);
  return out;
}

// The check says yes exactly where the reader does, on the whole conformance suite and on the
// bounds and corners the suite does not reach.
TEST(JsonScan, AcceptsExactlyWhatTheReaderAccepts) {
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(kSuite / "test_parsing")) {
    std::string text = read_file(entry.path());
    EXPECT_EQ(is_valid(text), json::parse(text).has_value()) << entry.path().filename();
    ++checked;
  }
  EXPECT_GT(checked, 300);

  const std::string extra[] = {
      std::string(128, '[') + std::string(128, ']'),
      std::string(129, '[') + std::string(129, ']'),
      "{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}",
      "{\"a\":" + std::string(128, '[') + std::string(128, ']') + "}",
      R"({"a":1,"a":2})", R"({"a":1,})", R"([1,])", R"("\ud83d\ude00")", R"("\ud83d")",
      R"("\ude00")", R"("\ud83dx")", "\"\xED\xA0\x80\"", "\"\xC3\"", "\"\xC3\xA9\"",
      "\"\xF4\x90\x80\x80\"", "\"a\x01\"", " 1 ", "-0", "-", "1.", "1e", "1e+5", "01", "\"\\x\"",
      "tru", "nul", "[1 2]", "{\"a\" 1}", "{1:2}", "", "  ", "{}x", "\"\\u00e9\"", "\"\\u0000\"",
  };
  for (const auto& text : extra) EXPECT_EQ(is_valid(text), json::parse(text).has_value()) << text;
}

// Walked with repeated keys refused, a document passes exactly where the reader that refuses
// them accepts it, at any depth and after escapes are decoded.
TEST(JsonScan, UniqueKeyWalkAcceptsWhatTheStrictReaderAccepts) {
  json::ParseOptions strict;
  strict.reject_duplicate_members = true;
  auto walked = [](std::string_view text) {
    Walk walk(text, true);
    return walk.value(0) && walk.at_end();
  };
  for (const auto& entry : fs::directory_iterator(kSuite / "test_parsing")) {
    std::string text = read_file(entry.path());
    EXPECT_EQ(walked(text), json::parse(text, strict).has_value()) << entry.path().filename();
  }
  const std::string cases[] = {
      R"({"a":1,"b":2})", R"({"a":1,"a":2})", R"({"a":1,"\u0061":2})", R"({"a\u0000":1,"a":2})",
      R"([{"x":{"y":[{"k":1,"k":1}]}}])", R"({"a":{"k":1},"b":{"k":1}})",
      R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9})",
      R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k0":9})",
      R"({"":1,"":2})", R"({"\/":1,"/":2})", "{\"\\u00e9\":1,\"\xC3\xA9\":2}",
      R"("a long plain string that spans several words \" and then a quote")",
      "\"eight by\\u0041\"", "\"12345678\x01\"", "\"1234567\xC3\xA9 after\"",
  };
  for (const auto& text : cases) EXPECT_EQ(walked(text), json::parse(text, strict).has_value()) << text;
}

const std::string kRewriteCases[] = {
      R"({"b":1,"a":2})",
      R"({ "a" : [ 1 , 2.50 , -0 , 1e+5 , true , false , null ] , "c" : { } , "b" : [ ] })",
      R"({"z":{"y":{"x":1,"w":2},"v":[{"u":1,"t":2}]},"a":0})",
      R"({"a":1,"a":2,"b":3,"a":4})",
      R"({"k":"tab\there","q":"say \"hi\"","s":"a\/b","u":"\u00e9\u0001\ud83d\ude00"})",
      R"({"\u0062":1,"a":2,"b\u0000":3})",
      R"(["\b\f\n\r\t\\\"", "\u0008\u000C\u001f\u0022\u005C\u007f\u002F", "x\uD834\uDD1Ey", "\\u0041"])",
      "{\"\xC3\xA9\":1,\"e\":2,\"\x7F\":3}",
      R"([{"b":1,"a":2},"x",[{"d":1,"c":2}]])",
      R"("just \u0041 string")",
      "\n\t 42 \r\n",
      R"({"big":123456789012345678901234567890,"n":1.0})",
      // More members than a small object's sort takes, repeated keys among them.
      R"({"t":1,"s":2,"r":3,"q":4,"p":5,"o":6,"n":7,"m":8,"l":9,"k":10,"j":11,"i":12,"h":13,)"
      R"("g":14,"f":15,"e":16,"d":17,"c":18,"b":19,"a":20,"k":21,"a":22,"t":23})",
};

// The rewrite prints what the reader and the compact writer print, byte for byte.
TEST(JsonScan, RewritePrintsWhatTheTreePrints) {
  for (const auto& text : kRewriteCases) {
    auto tree = json::parse(text);
    ASSERT_TRUE(tree) << text;
    EXPECT_EQ(rewritten(text), json::write_compact(*tree)) << text;
  }
  for (const auto& entry : fs::directory_iterator(kSuite / "test_parsing")) {
    std::string text = read_file(entry.path());
    auto tree = json::parse(text);
    if (tree) { EXPECT_EQ(rewritten(text), json::write_compact(*tree)) << entry.path().filename(); }
  }
}

const Setting kInner{"s", "9"};
const Setting kTop{"m", R"({"s":9})", &kInner};
const Setting kFlat{"b", "true"};
struct SettingCase {
  std::string text;
  const Setting* setting;
  std::string printed;
};
const SettingCase kSettingCases[] = {
      {R"({})", &kTop, R"({"m":{"s":9}})"},
      {R"({"z":1})", &kTop, R"({"m":{"s":9},"z":1})"},
      {R"({"a":1})", &kTop, R"({"a":1,"m":{"s":9}})"},
      {R"({"m":{"t":1,"a":2}})", &kTop, R"({"m":{"a":2,"s":9,"t":1}})"},
      {R"({"m":{"s":1}})", &kTop, R"({"m":{"s":9}})"},
      {R"({"m":[1],"a":0})", &kTop, R"({"a":0,"m":{"s":9}})"},
      {R"({"m":{"x":1},"m":"y"})", &kTop, R"({"m":{"s":9}})"},
      {R"({"m":"y","m":{"x":1}})", &kTop, R"({"m":{"s":9,"x":1}})"},
      {R"({"a":{"m":1}})", &kTop, R"({"a":{"m":1},"m":{"s":9}})"},
      {R"({"c":1,"b":{"x":1}})", &kFlat, R"({"b":true,"c":1})"},
      {R"([{"m":1}])", &kTop, R"([{"m":1}])"},
};

TEST(JsonScan, SettingsReplaceAddOrDescend) {
  for (const auto& c : kSettingCases) EXPECT_EQ(rewritten(c.text, c.setting), c.printed) << c.text;
}

class Collected : public BlockSink {
 public:
  bool take(std::string_view block) override {
    text.append(block);
    largest = std::max(largest, block.size());
    ++blocks;
    return blocks < stop_after;
  }
  std::string text;
  std::size_t largest = 0;
  std::size_t blocks = 0;
  std::size_t stop_after = SIZE_MAX;
};

// The rewrite in blocks, the blocks and the rest left in the buffer put together.
std::string streamed(std::string_view text, const Setting* top, std::size_t large_from,
                     std::size_t block, Collected* sink = nullptr) {
  Collected own;
  if (!sink) sink = &own;
  auto layout = check(text, 128, large_from);
  EXPECT_TRUE(layout) << text;
  if (!layout) return {};
  std::string buffer;
  EXPECT_TRUE(write_compact(text, *layout, top, buffer, *sink, block)) << text;
  return sink->text + buffer;
}

// Written in blocks, with any share of the objects written straight in key order rather than
// put in order once written, the rewrite prints the same bytes.
TEST(JsonScan, StreamingPrintsTheSameBytes) {
  const std::size_t large_from[] = {0, 12, kLargeObject};
  const std::size_t blocks[] = {1, 7, kBlock};
  for (std::size_t large : large_from) {
    for (std::size_t block : blocks) {
      for (const auto& text : kRewriteCases)
        EXPECT_EQ(streamed(text, nullptr, large, block), rewritten(text)) << text << " " << large;
      for (const auto& c : kSettingCases)
        EXPECT_EQ(streamed(c.text, c.setting, large, block), c.printed) << c.text << " " << large;
    }
  }
  for (const auto& entry : fs::directory_iterator(kSuite / "test_parsing")) {
    std::string text = read_file(entry.path());
    if (json::parse(text)) {
      EXPECT_EQ(streamed(text, nullptr, 0, 1), rewritten(text)) << entry.path().filename();
    }
  }
}

// A document whose top object is large goes out in blocks no larger than a block and one of
// its small objects, with objects in and out of order, and the sink can stop it.
TEST(JsonScan, StreamingHoldsNoMoreThanABlock) {
  std::string text = R"({"z":{"late":true,"early":[)";
  std::string expected = R"({"m":{"s":9},"z":{"early":[)";
  for (int i = 0; i < 2000; ++i) {
    if (i > 0) {
      text += ", ";
      expected += ',';
    }
    const std::string n = std::to_string(i);
    text += i % 2 ? R"({"b":)" + n + R"(,"a":")" + n + R"("})" : R"({"a":")" + n + R"(","b":)" + n + "}";
    expected += R"({"a":")" + n + R"(","b":)" + n + "}";
  }
  text += R"(]},"m":{"s":1},"a\u0000":{"y":1,"x":2}})";
  expected += R"(],"late":true}})";
  expected = R"({"a\u0000":{"x":2,"y":1},)" + expected.substr(1);
  ASSERT_TRUE(is_valid(text));
  ASSERT_EQ(rewritten(text, &kTop), expected);

  Collected sink;
  EXPECT_EQ(streamed(text, &kTop, 1024, 256, &sink), expected);
  EXPECT_GT(sink.blocks, 100u);
  EXPECT_LT(sink.largest, 256u + 1024u);

  Collected stopping;
  stopping.stop_after = 3;
  auto layout = check(text, 128, 1024);
  ASSERT_TRUE(layout);
  std::string buffer;
  EXPECT_FALSE(write_compact(text, *layout, &kTop, buffer, stopping, 256));
  EXPECT_EQ(stopping.blocks, 3u);
}

// The text rewritten in its own buffer, or nothing when it is refused; `spare` bytes of
// capacity past it at most (none: any room a setting needs is made by growing the buffer).
std::optional<std::string> in_place(std::string_view text, const Setting* top = nullptr,
                                    json::ParseError* fault = nullptr, bool spare = true) {
  std::string buffer(text);
  if (!spare) buffer.shrink_to_fit();
  if (!compact_in_place(buffer, top, fault)) return std::nullopt;
  return buffer;
}

// The check and the rewrite in one walk, in the text's own buffer: it says yes exactly where
// the reader does, with or without a member set on the way, and then leaves what the separate
// rewrite writes (which is what the tree prints), for documents laid out compactly, in order,
// over lines or not at all, with room past them or none.
TEST(JsonScan, RewriteInPlaceAcceptsWhatTheReaderAcceptsAndWritesTheSameBytes) {
  auto agrees = [](std::string_view text, const Setting* top, const std::string& label) {
    for (bool spare : {true, false}) {
      auto done = in_place(text, top, nullptr, spare);
      EXPECT_EQ(done.has_value(), json::parse(text).has_value()) << label;
      if (done) { EXPECT_EQ(*done, rewritten(text, top)) << label; }
    }
  };
  for (const auto& entry : fs::directory_iterator(kSuite / "test_parsing")) {
    const std::string text = read_file(entry.path());
    agrees(text, nullptr, entry.path().filename().string());
    agrees(text, &kTop, entry.path().filename().string());
  }
  for (const auto& text : kRewriteCases) {
    agrees(text, nullptr, text);
    agrees(text, &kTop, text);
    // Already compact and in order: left as it stands.
    agrees(rewritten(text), nullptr, text);
    agrees(rewritten(text), &kTop, text);
    agrees(json::write_pretty(*json::parse(text)), &kTop, text);
  }
  for (const auto& c : kSettingCases) {
    for (bool spare : {true, false}) {
      auto done = in_place(c.text, c.setting, nullptr, spare);
      ASSERT_TRUE(done) << c.text;
      EXPECT_EQ(*done, c.printed) << c.text;
    }
  }
  const std::string refused[] = {
      R"({"b":1,"a":2,})", R"({"b":1,"a":2} x)", R"({"m":{"s":1,}})", R"({"m":[1,]})",
      R"({"a":"\x"})", "{\"a\":\"\xC3\"}", R"({"a":01})", R"({"a" 1})", R"({"a":1 "b":2})",
      "{\"a\":" + std::string(128, '[') + std::string(128, ']') + "}", R"({"z":1,"a":tru})",
      R"({"b":{"d":1,"c":2},"a":[1 2]})", "", " ", "{", R"({"a":1)",
  };
  for (const auto& text : refused) {
    EXPECT_FALSE(in_place(text, &kTop)) << text;
    EXPECT_FALSE(json::parse(text).has_value()) << text;
  }
}

// A member set where nothing was dropped before it, so that its text is longer than the room
// behind it: the text not yet read moves up, in a buffer with room past the text or none.
TEST(JsonScan, RewriteInPlaceMakesRoomForWhatASettingAdds) {
  const Setting status{"http_status", "65535"};
  const Setting meta{"meta", R"({"http_status":65535})", &status};
  const SettingCase cases[] = {
      {R"({})", &meta, R"({"meta":{"http_status":65535}})"},
      {R"({"meta":0,"z":[1,2,3]})", &meta, R"({"meta":{"http_status":65535},"z":[1,2,3]})"},
      {R"({"meta":{"http_status":0},"a":"\u00e9"})", &meta,
       "{\"a\":\"\xC3\xA9\",\"meta\":{\"http_status\":65535}}"},
      {R"({"meta":{"a":1},"data":{"y":[1],"x":{}}})", &meta,
       R"({"data":{"x":{},"y":[1]},"meta":{"a":1,"http_status":65535}})"},
      {R"({"meta":{"z":1},"data":"x"})", &meta, R"({"data":"x","meta":{"http_status":65535,"z":1}})"},
      {R"({"z":{"b":1,"a":2}})", &meta, R"({"meta":{"http_status":65535},"z":{"a":2,"b":1}})"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(rewritten(c.text, c.setting), c.printed) << c.text;
    for (bool spare : {true, false}) {
      auto done = in_place(c.text, c.setting, nullptr, spare);
      ASSERT_TRUE(done) << c.text;
      EXPECT_EQ(*done, c.printed) << c.text;
    }
  }
}

// A refused text gets the reader's own account of the fault, message, line and column, from
// the rewrite in place (which has written over the text before it by then) and from the check
// alone: every fault the reader tells, at the start, the middle and the end of a line, after
// white space that was dropped and after escapes made shorter.
TEST(JsonScan, FaultIsTheReadersOwn) {
  const std::string texts[] = {
      "", "  \n ", "x", "{", "[", "{\"a\"", "{\"a\":", "{\"a\":1", "{\"a\":1,", "[1,", "[1", "\"abc",
      "{\"b\": 1,\n \"a\": [1,, 2]}", "{\"z\": {\"y\": 1,\n\n   \"x\": \"\\q\"}}", "{\"a\":1} {",
      "[1,\n 2", "{\"meta\": {\"a\": tru}}", "{\"a\":\"\xC3(\"}", "{\"a\":\"x\xC3\"}", "{\"a\":\"\xF0\x9F\x98\"",
      "{\"a\":\"\xED\xA0\x80\"}", "{\"a\":\"\x01\"}", "{\"a\":\"line\nfeed\"}", "{1:2}", "{\"a\" 1}",
      "{\"a\":1 \"b\":2}", "[1 2]", "[1,]", "{\"a\":1,}", "01", "-", "-x", "1.", "1.x", "1e", "1e+",
      "1ex", "-01", "nul", "nulx", "tru\n", "fals", "\"\\u12", "\"\\u12\n", "\"\\u12g4\"",
      "\"\\ud800\"", "\"\\ud800\\u0041\"", "\"\\udc00\"", "\"\\ud800\\", "\"\\ud800\\u12",
      "\"\\", "\"\\x\"", "{\"\\u00e9 \\/ \\t\":\n  [\"\\u00e9\\/\",\n  ]}",
      "{\n  \"b\" : 1 ,\n  \"a\" : 2\n}\n\n  x",
      "{\"m\":{\"x\":1},\n\"z\":[1,\n2,]}", "{\"m\":1}\n}", "[\"a\"]]", "\xEF\xBB\xBF{}",
      std::string(129, '[') + std::string(129, ']'),
      "{\"a\":" + std::string(128, '[') + std::string(128, ']') + "}",
      "{\"a\":\n" + std::string(127, '[') + "1" + std::string(126, ']') + "}",
  };
  for (const auto& text : texts) {
    auto reader = json::parse(text);
    ASSERT_FALSE(reader) << text;
    const std::string expected = reader.error().to_string();
    auto alone = fault_of(text);
    ASSERT_TRUE(alone) << text;
    EXPECT_EQ(alone->to_string(), expected) << text;
    for (const Setting* top : {static_cast<const Setting*>(nullptr), &kTop}) {
      json::ParseError fault;
      ASSERT_FALSE(in_place(text, top, &fault)) << text;
      EXPECT_EQ(fault.to_string(), expected) << text;
    }
  }
  EXPECT_FALSE(fault_of(R"( {"a": [1, "\u00e9"]} )"));
}

// A large object of few members out of order (a whole answer whose "meta" comes first) is put
// in order where it lies; repeated keys and a member set on the way come out as the tree has them.
TEST(JsonScan, LargeObjectOutOfOrderComesOutAsTheTreePrintsIt) {
  std::string big = "[";
  for (int i = 0; i < 20000; ++i) big += std::string(i ? ", " : "") + R"({"y":1,"x":")" + std::to_string(i) + "\"}";
  big += "]";
  ASSERT_GT(big.size(), kLargeObject);
  const std::string texts[] = {
      R"({"meta": {"b": 1, "a": 2}, "data": )" + big + "}",
      R"({"z": )" + big + R"(, "m": 1, "data": )" + big + R"(, "a": [], "z": 3, "c": {"q": )" + big + "}}",
      R"({"z": 1, "y": )" + big + R"(, "x": 2, "y": 0})",
      // Compact: nothing is dropped, so the members move where they lie.
      R"({"z":1,"y":)" + rewritten(big) + R"(,"x":2,"y":0,"m":{"b":1,"a":2}})",
  };
  for (const auto& text : texts) {
    auto tree = json::parse(text);
    ASSERT_TRUE(tree);
    auto out = in_place(text);
    ASSERT_TRUE(out);
    EXPECT_TRUE(*out == json::write_compact(*tree));
    EXPECT_TRUE(rewritten(text) == json::write_compact(*tree));
    out = in_place(text, &kTop);
    ASSERT_TRUE(out);
    EXPECT_TRUE(*out == rewritten(text, &kTop));
    json::Value set = *tree;
    json::Value* m = set.find("m");
    if (m && m->is_object())
      m->set("s", 9);
    else
      set.set("m", json::Value::object()), set.find("m")->set("s", 9);
    EXPECT_TRUE(*out == json::write_compact(set));
  }
}

}  // namespace
}  // namespace velmora::json_scan::json_scan_test
