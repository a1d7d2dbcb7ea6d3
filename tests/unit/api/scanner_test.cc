// The scanner's own reading steps on the edges of their quick paths: keys and strings whose
// closing quote or first special byte falls on each side of a sixteen-byte test, members at
// the very end of the text, and integers at the edges of 64 bits. Each text sits in a buffer of
// exactly its size, so that a read past its end shows in the sanitizer build.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "support/trick.h"
#include "vyr/api/scan.h"
#include "vyr/base/word.h"

namespace vyr::api {
namespace {

// A copy of text in memory that ends where it ends.
std::vector<char> exact(std::string_view text) {
  return std::vector<char>(text.begin(), text.end());
}

std::string_view view(const std::vector<char>& b) { return std::string_view(b.data(), b.size()); }

// check(whole, buf) for text followed by each ending, each in a buffer of exactly its size, so
// that a read past its end shows in the sanitizer build.
template <class F>
void withEachEnding(std::string_view text, std::initializer_list<std::string_view> endings,
                    const F& check) {
  for (std::string_view after : endings) {
    const std::string whole = std::string(text) + std::string(after);
    SCOPED_TRACE(whole);
    const std::vector<char> buf = exact(whole);
    check(std::string_view(whole), buf);
  }
}

struct keyPart {
  const char* name;
  std::string raw;      // as written inside the key's quotes
  std::string decoded;  // as read; empty with ok false when the key is refused
  bool ok;
  bool plain;
};

// Calls each(part, len, at, raw, decoded) for every text of length 0 to 40 with at most one
// special part at each place in it: as written inside its quotes and as read.
template <class Each>
void eachTextWithAPart(Each&& each) {
  const std::vector<keyPart> parts = {
      {"none", "", "", true, true},
      {"escaped quote", R"(\")", "\"", true, false},
      {"escaped backslash", R"(\\)", "\\", true, false},
      {"unicode escape", R"(\u00e9)", "\xC3\xA9", true, false},
      {"two-byte UTF-8", "\xC3\xA9", "\xC3\xA9", true, false},
      {"four-byte UTF-8", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true, false},
      {"control byte", "\x01", "", false, false},
      {"tab", "\t", "", false, false},
  };
  for (const keyPart& part : parts) {
    for (std::size_t len = 0; len <= 40; ++len) {
      for (std::size_t at = 0; at <= len; ++at) {
        if (part.raw.empty() && at > 0) break;
        std::string raw(len, 'k');
        std::string want = raw;
        raw.insert(at, part.raw);
        want.insert(at, part.decoded);
        each(part, len, at, raw, want);
      }
    }
  }
}

// Every member key of length 0 to 40 with at most one special part at each place in it, read
// first and after a comma, with a value after it or at the very end of the text.
TEST(ScannerTest, MemberKeysAroundTheSixteenByteTest) {
  eachTextWithAPart([](const keyPart& part, std::size_t len, std::size_t at, const std::string& raw,
                       const std::string& want) {
    for (bool first : {true, false}) {
      for (std::string_view after : {"", "1}", " 1}", "1,\"padding padding padding\":2}"}) {
        std::string text = std::string(first ? "" : ",") + "\"" + raw + "\":" + std::string(after);
        SCOPED_TRACE(::testing::Message() << part.name << " len " << len << " at " << at
                                          << " first " << first << " text " << text);
        std::vector<char> buf = exact(text);
        JsonScanner s(view(buf));
        std::string_view key;
        bool firstFlag = first;
        bool read = s.NextMember(key, firstFlag);
        ASSERT_EQ(read, part.ok);
        EXPECT_EQ(s.Failed(), !part.ok);
        if (!part.ok) continue;
        EXPECT_EQ(key, want);
        EXPECT_EQ(s.LastTextPlain(), part.plain);
        EXPECT_FALSE(firstFlag);
        EXPECT_EQ(s.Rest(), after);
      }
    }
  });
}

// Texts where a member is not where a compact reply has it: each goes the long way and reads
// the same as it would there, or fails.
TEST(ScannerTest, MembersOffTheQuickPath) {
  struct memberCase {
    std::string text;
    bool first;
    bool read;  // a member was read (else the object ended or the scanner failed)
    bool failed;
    std::string key;
    std::string rest;
  };
  const std::string pad(20, 'p');
  const std::vector<memberCase> cases = {
      {"\"" + pad + "\":1", true, true, false, pad, "1"},
      {", \"key\" : 1", false, true, false, "key", " 1"},
      {"\n\"key\":1", true, true, false, "key", "1"},
      {"\"key\"\t:1", true, true, false, "key", "1"},
      {"}" + pad, true, false, false, "", pad},
      {"}" + pad, false, false, false, "", pad},
      {"\"key\":1" + pad, false, false, true, "", ""},   // no comma between members
      {",\"key\":1" + pad, true, false, true, "", ""},   // a comma before the first
      {",\"key\",1" + pad, false, false, true, "", ""},  // no colon after the key
      {",\"key\"" + pad, false, false, true, "", ""},
      {",key\":1" + pad, false, false, true, "", ""},  // no opening quote
      {",\"key", false, false, true, "", ""},          // the text ends in the key
      {",\"key\"", false, false, true, "", ""},        // the text ends before the colon
      {",\"" + pad, false, false, true, "", ""},
  };
  for (const memberCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<char> buf = exact(c.text);
    JsonScanner s(view(buf));
    std::string_view key;
    bool first = c.first;
    EXPECT_EQ(s.NextMember(key, first), c.read);
    EXPECT_EQ(s.Failed(), c.failed);
    if (c.read) {
      EXPECT_EQ(key, c.key);
    }
    if (!c.failed) {
      EXPECT_EQ(s.Rest(), c.rest);
    }
  }
}

// The member a record expects next, tested by its key's bytes (NextMemberIs): for every key of
// length 0 to 40 with at most one special part, read first and after a comma, against keys
// that are it, one byte shorter or longer, or another in its last byte, it reads a member only
// where NextMember reads that very key as plain, and then to the same place; else it reads
// nothing and the scanner has not failed.
TEST(ScannerTest, ExpectedMemberReadsWhatNextMemberReads) {
  VYR_CHECKS_A_TRICK();
  eachTextWithAPart([](const keyPart& part, std::size_t len, std::size_t at, const std::string& raw,
                       const std::string& decoded) {
    std::vector<std::string> wants = {raw, raw + "k", "k" + raw, decoded};
    if (!raw.empty()) {
      wants.push_back(raw.substr(1));
      wants.push_back(raw.substr(0, raw.size() - 1));
      wants.push_back(raw.substr(0, raw.size() - 1) + "x");
    }
    for (bool first : {true, false}) {
      for (std::string_view after : {"", "1}", " 1}", "1,\"k\":2}"}) {
        const std::string text =
            std::string(first ? "" : ",") + "\"" + raw + "\":" + std::string(after);
        const std::vector<char> buf = exact(text);
        JsonScanner plain(view(buf));
        std::string_view plainKey;
        bool plainFirst = first;
        const bool read = plain.NextMember(plainKey, plainFirst);
        for (const std::string& want : wants) {
          bool wantPlain = true;
          for (char c : want) {
            auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') wantPlain = false;
          }
          if (!wantPlain) continue;  // NextMemberIs takes only plain keys
          SCOPED_TRACE(::testing::Message()
                       << part.name << " len " << len << " at " << at << " first " << first
                       << " text " << text << " want " << want);
          JsonScanner s(view(buf));
          std::string_view key;
          bool firstFlag = first;
          const bool same = read && plain.LastTextPlain() && plainKey == want;
          ASSERT_EQ(s.NextMemberIs(want, key, firstFlag), same);
          EXPECT_FALSE(s.Failed());
          if (same) {
            EXPECT_EQ(key, want);
            EXPECT_EQ(key.data(), plainKey.data());
            EXPECT_TRUE(s.LastTextPlain());
            EXPECT_FALSE(firstFlag);
            EXPECT_EQ(s.Rest(), plain.Rest());
          } else {
            EXPECT_EQ(firstFlag, first);
            EXPECT_EQ(s.Rest(), text);
          }
        }
      }
    }
  });
}

// The expected member where a compact reply does not have it, or not wholly: nothing is read,
// and NextMember then reads the text (or fails) as it would have.
TEST(ScannerTest, ExpectedMemberOffItsPlace) {
  VYR_CHECKS_A_TRICK();
  struct expectCase {
    std::string text;
    bool first;
    bool read;
  };
  const std::vector<expectCase> cases = {
      {",\"id\":1", false, true},
      {"\"id\":1", true, true},
      {",\"id\":", false, true},  // the text ends right after the colon
      {",\"id\"", false, false},  // and before it
      {",\"id", false, false},
      {",\"i", false, false},
      {",", false, false},
      {"", true, false},
      {"\"id\":1", false, false},         // no comma between members
      {",\"id\":1", true, false},         // a comma before the first
      {", \"id\":1", false, false},       // white space before the key
      {",\"id\" :1", false, false},       // and after it
      {",\"id\",1", false, false},        // no colon
      {",\"idx\":1", false, false},       // a longer key
      {",\"i\":1", false, false},         // a shorter one
      {",\"Id\":1", false, false},        // in another letter case
      {",\"\\u0069d\":1", false, false},  // the key escaped: plain it is not
      {"}", true, false},
      {"},\"id\":1", false, false},
  };
  for (const expectCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<char> buf = exact(c.text);
    JsonScanner s(view(buf));
    std::string_view key;
    bool first = c.first;
    ASSERT_EQ(s.NextMemberIs("id", key, first), c.read);
    EXPECT_FALSE(s.Failed());
    EXPECT_EQ(first, c.first && !c.read);
    if (c.read) {
      EXPECT_EQ(key, "id");
      EXPECT_EQ(s.Rest(), c.text.substr(c.text.find(':') + 1));
    } else {
      EXPECT_EQ(s.Rest(), c.text);
    }
  }
}

// The end of an object tested where a compact reply has it: only a closing brace right at the
// scanner's place is read, and never by a failed scanner.
TEST(ScannerTest, ObjectEndsOnlyAtItsBrace) {
  VYR_CHECKS_A_TRICK();
  struct endCase {
    std::string text;
    bool ends;
    std::string rest;
  };
  const std::vector<endCase> cases = {
      {"}", true, ""}, {"},1", true, ",1"}, {" }", false, " }"},           {",}", false, ",}"},
      {"", false, ""}, {"]", false, "]"},   {"\"}\":1", false, "\"}\":1"},
  };
  for (const endCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<char> buf = exact(c.text);
    JsonScanner s(view(buf));
    EXPECT_EQ(s.EndsObject(), c.ends);
    EXPECT_FALSE(s.Failed());
    EXPECT_EQ(s.Rest(), c.rest);
  }
  const std::vector<char> buf = exact("}");
  JsonScanner failed(view(buf));
  failed.Fail();
  EXPECT_FALSE(failed.EndsObject());
  EXPECT_EQ(failed.Rest(), "}");
}

struct intCase {
  std::string text;
  bool ok;
  int64_t value;
  std::size_t length;  // of the integer, when ok
};

// Integers at the edges of 64 bits and texts that only start like one.
const std::vector<intCase>& integerCases() {
  static const std::vector<intCase> cases = {
      {"0", true, 0, 1},
      {"-0", true, 0, 2},
      {"7", true, 7, 1},
      {"-7", true, -7, 2},
      {"  42", true, 42, 4},
      {"1234567890123456789", true, 1234567890123456789, 19},
      {"9223372036854775807", true, INT64_MAX, 19},
      {"-9223372036854775808", true, INT64_MIN, 20},
      {"9223372036854775808", false, 0, 0},
      {"-9223372036854775809", false, 0, 0},
      {"9999999999999999999", false, 0, 0},
      {"18446744073709551615", false, 0, 0},
      {"18446744073709551616", false, 0, 0},
      {"10000000000000000000", false, 0, 0},
      {"-10000000000000000000", false, 0, 0},
      {"123456789012345678901234567890", false, 0, 0},
      {"00", true, 0, 1},  // the second zero is the next thing read, and fails there
      {"01", true, 0, 1},
      {"1.5", false, 0, 0},
      {"1.", false, 0, 0},
      {"1e5", false, 0, 0},
      {"1E5", false, 0, 0},
      {"1e", false, 0, 0},
      {"0.0", false, 0, 0},
      {"-", false, 0, 0},
      {"-a", false, 0, 0},
      {"+1", false, 0, 0},
      {"", false, 0, 0},
      {" ", false, 0, 0},
      {"null", false, 0, 0},
      {"\"1\"", false, 0, 0},
  };
  return cases;
}

// Integers as the tree reads them into a 64-bit member: a fraction, an exponent or a value
// beyond 64 bits fails the scanner (the tree path then gives the error), and reading stops
// right after the integer's last digit.
TEST(ScannerTest, IntegersAtTheEdges) {
  const std::vector<intCase>& cases = integerCases();
  for (const intCase& c : cases) {
    withEachEnding(c.text, {"", ",", "]"},
                   [&](std::string_view text, const std::vector<char>& buf) {
                     JsonScanner s(view(buf));
                     int64_t v = -1;
                     ASSERT_EQ(s.Int(v), c.ok);
                     EXPECT_EQ(s.Failed(), !c.ok);
                     if (!c.ok) return;
                     EXPECT_EQ(v, c.value);
                     EXPECT_EQ(s.Rest(), text.substr(c.length));
                   });
  }
}

// Strings of length 0 to 40 with at most one special part at each place, as TextView reads
// them and as the quick test of a plain string takes them: it takes exactly the plain ones
// shorter than 32 bytes with sixteen bytes readable after the opening quote, and ends them
// where TextView does.
TEST(ScannerTest, StringsAroundTheSixteenByteTests) {
  eachTextWithAPart([](const keyPart& part, std::size_t len, std::size_t at, const std::string& raw,
                       const std::string& want) {
    for (std::string_view after : {"", ",", "}", ",\"padding padding\":1}"}) {
      std::string text = "\"" + raw + "\"" + std::string(after);
      SCOPED_TRACE(::testing::Message()
                   << part.name << " len " << len << " at " << at << " text " << text);
      std::vector<char> buf = exact(text);
      JsonScanner quick(view(buf));
      const char* end = quick.PlainTextEnd();
      // A string of sixteen bytes or more is tested in two loads of sixteen.
      const bool taken = part.plain && (raw.size() < 16 ? text.size() >= 17
                                                        : raw.size() < 32 && text.size() >= 33);
      EXPECT_EQ(end != nullptr, taken);
      JsonScanner s(view(buf));
      std::string_view got;
      ASSERT_EQ(s.TextView(got), part.ok);
      if (!part.ok) continue;
      EXPECT_EQ(got, want);
      EXPECT_EQ(s.LastTextPlain(), part.plain);
      EXPECT_EQ(s.Rest(), after);
      if (end != nullptr) {
        EXPECT_EQ(end, s.Position());
      }
    }
  });
}

// The quick tests of an integer and of a boolean against Int and Bool: each takes only what
// those read, ends it where they do, and takes the usual forms whenever sixteen bytes (for an
// integer) are readable.
TEST(ScannerTest, QuickIntegersAndBooleansEndWhereTheLongWayDoes) {
  struct quickCase {
    std::string text;
    bool taken;  // by the quick test, with enough bytes after it
  };
  const std::vector<quickCase> ints = {
      {"0", true},
      {"7", true},
      {"42", true},
      {"123456789012345", true},
      {"1234567890123456", false},  // sixteen digits: the long way
      {"9223372036854775807", false},
      {"99999999999999999999", false},
      {"-7", false},
      {"-0", false},
      {"00", false},
      {"01", false},
      {"1.5", false},
      {"1e5", false},
      {"1E5", false},
      {" 1", false},
      {"+1", false},
      {"\"1\"", false},
      {"null", false},
      {"", false},
  };
  for (const quickCase& c : ints) {
    withEachEnding(c.text, {"", ",", "]", ",2,3,4,5,6,7,8,9,10]", "\x80\x80"},
                   [&](std::string_view text, const std::vector<char>& buf) {
                     JsonScanner quick(view(buf));
                     const char* end = quick.ShortIntEnd();
                     EXPECT_EQ(end != nullptr, c.taken && text.size() >= 16);
                     EXPECT_FALSE(quick.Failed());
                     EXPECT_EQ(quick.Position(), buf.data());
                     if (end == nullptr) return;
                     JsonScanner s(view(buf));
                     int64_t v = -1;
                     ASSERT_TRUE(s.Int(v));
                     EXPECT_EQ(end, s.Position());
                     EXPECT_EQ(end - buf.data(), static_cast<std::ptrdiff_t>(c.text.size()));
                   });
  }
  const std::vector<quickCase> bools = {
      {"true", true},  {"false", true},  {"tru", false},  {"fals", false},
      {"True", false}, {" true", false}, {"null", false}, {"", false},
  };
  for (const quickCase& c : bools) {
    withEachEnding(c.text, {"", ",", "}"}, [&](std::string_view, const std::vector<char>& buf) {
      JsonScanner quick(view(buf));
      const char* end = quick.BoolEnd();
      EXPECT_EQ(end != nullptr, c.taken);
      EXPECT_EQ(quick.Position(), buf.data());
      if (end == nullptr) return;
      JsonScanner s(view(buf));
      bool v = false;
      ASSERT_TRUE(s.Bool(v));
      EXPECT_EQ(end, s.Position());
    });
  }
}

TEST(ScannerTest, NullOnlyAsTheWholeWord) {
  struct nullCase {
    std::string text;
    bool null;
    std::string rest;
  };
  const std::vector<nullCase> cases = {
      {"null", true, ""},    {" null,", true, ","}, {"nul", false, "nul"}, {"n", false, "n"},
      {"nil", false, "nil"}, {"0", false, "0"},     {"", false, ""},       {"Null", false, "Null"},
  };
  for (const nullCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<char> buf = exact(c.text);
    JsonScanner s(view(buf));
    EXPECT_EQ(s.Null(), c.null);
    EXPECT_FALSE(s.Failed());
    if (c.null) {
      EXPECT_EQ(s.Rest(), c.rest);
    }
  }
}

// The scanner's sixteen-byte tests in their portable form against their SSE2 form, from every
// place of the texts of the tables above: the keys and strings with a special part anywhere
// and the integers, with what may follow them.
TEST(ScannerTest, PortableTestsFindWhatTheSimdOnesFind) {
#if defined(__SSE2__)
  std::vector<std::string> texts;
  eachTextWithAPart(
      [&](const keyPart&, std::size_t, std::size_t, const std::string& raw, const std::string&) {
        for (std::string_view after : {"", "\x80\x80", ",\"padding padding\":1}"}) {
          texts.push_back("\"" + raw + "\"" + std::string(after));
        }
      });
  for (const intCase& c : integerCases()) {
    for (std::string_view after : {"", ",", "]", "\x80", "9\"", ",2,3,4,5,6,7,8,9,10]"}) {
      texts.push_back(c.text + std::string(after));
    }
  }
  for (const std::string& text : texts) {
    // Sixteen readable bytes from every place: the text, then each of a few fillers.
    for (char filler : {'5', '"'}) {
      const std::string buf = text + std::string(16, filler);
      for (std::size_t at = 0; at <= text.size(); ++at) {
        const char* p = buf.data() + at;
        ASSERT_EQ(base::portable::FirstSpecialOrHigh16(p), base::sse2::FirstSpecialOrHigh16(p))
            << text << " at " << at << " filler " << int(filler);
        ASSERT_EQ(base::portable::LeadingDigits16(p), base::sse2::LeadingDigits16(p))
            << text << " at " << at << " filler " << int(filler);
      }
    }
  }
#else
  GTEST_SKIP() << "no SSE2 on this target";
#endif
}

}  // namespace
}  // namespace vyr::api
