// The held text of a long document, written straight into large blocks: marks on either side
// of where one block ends and the next begins, rewinds back over one or more blocks, repeats
// kept where a block ends, values larger than a block, and writes that fail part of the way.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "support/failing_writer.h"
#include "support/memory_room.h"
#include "support/trick.h"
#include "vyr/base/io.h"
#include "vyr/output/held_list.h"
#include "vyr/output/json.h"

namespace vyr::output {
namespace {

// The size of the first block: the held text goes on into a second one about there.
constexpr std::size_t kFirstBlockBytes = 1024 * 1024;

// A record seen once is longer, so that a block's end falls in one now and then.
std::string recordName(int r) {
  return "record " + std::to_string(r) + std::string(r < 5 ? 70 : 200, 'r');
}
std::string recordSource(int r) { return "record-" + std::to_string(r) + std::string(80, '.'); }
// The record of item i (every third item is one): one of five that repeat, or, every third
// record, one seen once.
int recordOf(int i) { return i / 3 % 3 == 2 ? 5 + i : i / 3 % 5; }
void appendRecordText(std::string& s, int r) {
  s += "{\"name\":\"";
  s += "record ";
  s += std::to_string(r);
  s.append(r < 5 ? 70 : 200, 'r');
  s += "\",\"n\":";
  s += std::to_string(r);
  s += '}';
}

// The texts of the items, made once: a case writes some ten thousand items.
constexpr int kMostItems = 1 << 17;
const std::vector<std::string>& itemTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t(kMostItems);
    for (int i = 0; i < kMostItems; ++i) {
      t[static_cast<std::size_t>(i)] = std::string(60 + i % 31, static_cast<char>('a' + i % 26));
    }
    return t;
  }();
  return texts;
}
const std::string& textOf(int i) { return itemTexts().at(static_cast<std::size_t>(i)); }

// Item i of a list: every third one a record (see recordOf; one that repeats is held once when
// the encoder keeps repeats), the others texts of 60 to 90 bytes.
class HeldItems {
 public:
  explicit HeldItems(bool repeats) : repeats_(repeats) {
    for (int r = 0; r < 5; ++r) {
      sources_.push_back(recordSource(r));
      names_.push_back(recordName(r));
    }
  }

  void Item(JsonEncoder& e, int i) const {
    if (i % 3 != 0) return e.String(textOf(i));
    int r = recordOf(i);
    auto at = static_cast<std::size_t>(r);
    const std::string source = r < 5 ? sources_[at] : recordSource(r);
    if (repeats_ && e.Held()->RepeatOf(&kRecord, source) != 0) return;
    JsonEncoder::Mark mark = e.Held() != nullptr ? e.Held()->Here() : e.Here();
    e.BeginObject();
    e.PlainKey("name");
    e.PlainString(r < 5 ? names_[at] : recordName(r));
    e.PlainKey("n");
    e.Int(r);
    e.EndObject();
    if (repeats_) e.Held()->KeepRepeat(&kRecord, source, mark);
  }

  // Its compact text, as written by hand.
  static std::string Text(int i) {
    if (i % 3 != 0) return "\"" + textOf(i) + "\"";
    std::string s;
    appendRecordText(s, recordOf(i));
    return s;
  }

 private:
  static constexpr char kRecord = 0;
  bool repeats_;
  std::vector<std::string> sources_;  // the texts the records are read from
  std::vector<std::string> names_;
};

// The items an encoder was given, in order, and what the held encoder must come out as: the
// compact text by hand, the indented one as an encoder writing to a sink (which holds nothing)
// writes it.
struct WrittenItems {
  std::vector<int> items;

  std::string Compact(std::string_view suffix = {}) const {
    std::string s = "[";
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (k > 0) s += ',';
      int i = items[k];
      if (i % 3 == 0) {
        appendRecordText(s, recordOf(i));
      } else {
        s += '"';
        s += textOf(i);
        s += '"';
      }
    }
    s += ']';
    s += suffix;
    return s;
  }
  std::string Indented() const {
    base::StringWriter w;
    JsonEncoder e(JsonOptions::Indented(), &w);
    HeldItems plain(false);
    e.BeginArray();
    for (int i : items) plain.Item(e, i);
    e.EndArray();
    EXPECT_FALSE(e.Finish("\n"));
    return w.str();
  }
};

// The held text is the text of the items written: as it is held, and with every form of
// it when all is set.
void expectHolds(HeldList& e, const WrittenItems& want, bool all) {
  std::string compact = want.Compact("\n");
  base::StringWriter w;
  ASSERT_FALSE(e.WriteTo(w, "\n"));
  EXPECT_TRUE(w.str() == compact);
  if (!all) return;
  base::StringWriter indented;
  ASSERT_FALSE(e.WriteIndentedTo(indented, "\n"));
  EXPECT_TRUE(indented.str() == want.Indented());
  compact.pop_back();
  EXPECT_TRUE(e.str() == compact);
}

TEST(JsonBlocksTest, RewindsOnEitherSideOfABlocksEnd) {
  // Each case takes a mark before the first item at which the held text is markAt bytes long,
  // writes on to past bytes, takes back to the mark and writes other items to tailTo bytes.
  // The blocks hold 1, 2 and then 4 MB.
  struct Case {
    const char* what;
    std::size_t markAt;
    std::size_t past;
    std::size_t tailTo;
    bool all;       // every form of the held text checked
    int first = 0;  // the first item's number
  };
  std::vector<Case> cases = {
      {"from the third block back into the text before the first", 1000, 3200 << 10, 1100 << 10,
       true},
      {"from the third block back to the start", 0, 3200 << 10, 100 << 10, true},
      {"from the third block back into the second", 1500 << 10, 3200 << 10, 3100 << 10, true},
      {"within the block being written", 1500 << 10, (1500 << 10) + 5000, 1600 << 10, false},
  };
  // Marks a few items on either side of the end of the first block, each taken back from
  // the second block: the text after it goes on into the second block again.
  // The items start at another number each time, so that the end falls at another place of
  // the items, now and then in a record seen once.
  for (std::size_t at = kFirstBlockBytes - 1200; at < kFirstBlockBytes + 300; at += 250) {
    cases.push_back({"near the end of the first block", at, kFirstBlockBytes + 1000,
                     kFirstBlockBytes + 1000, false, static_cast<int>(at % 100)});
  }
  for (bool repeats : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << c.what << ", mark at " << c.markAt << (repeats ? ", repeats kept" : ""));
      const HeldItems list(repeats);
      HeldList e;
      WrittenItems want;
      int i = c.first;
      JsonEncoder::Mark mark = e.Here();
      bool marked = c.markAt == 0;
      e.BeginArray();
      for (; !marked || e.Here().size < c.past; ++i) {
        if (!marked && e.Here().size >= c.markAt) {
          mark = e.Here();
          marked = true;
        }
        if (!marked) want.items.push_back(i);
        list.Item(e, i);
      }
      e.Rewind(mark);
      if (c.markAt == 0) e.BeginArray();
      for (i += 7; e.Here().size < c.tailTo; ++i) {
        want.items.push_back(i);
        list.Item(e, i);
      }
      e.EndArray();
      ASSERT_FALSE(e.Err());
      expectHolds(e, want, c.all);
    }
  }
}

TEST(JsonBlocksTest, ValuesLargerThanABlock) {
  // A text larger than the largest block, as the first value (held before there are blocks)
  // and after the list has filled the first block.
  struct Case {
    const char* what;
    int before;  // the items before the large text
    std::size_t size;
  };
  const Case cases[] = {
      {"the first value", 0, (4 << 20) + 1000},
      {"after the first block", 8000, (4 << 20) + 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HeldItems list(true);
    HeldList e;
    WrittenItems head;
    e.BeginArray();
    for (int i = 0; i < c.before; ++i) {
      head.items.push_back(i);
      list.Item(e, i);
    }
    std::string large(c.size, 'L');
    e.String(large);
    e.Raw("[7]");
    for (int i = 0; i < 100; ++i) list.Item(e, i);
    e.EndArray();
    ASSERT_FALSE(e.Err());
    std::string want = head.Compact();
    want.pop_back();
    want += std::string(c.before > 0 ? "," : "") + "\"" + large + "\",[7]";
    for (int i = 0; i < 100; ++i) want += "," + HeldItems::Text(i);
    want += "]";
    base::StringWriter w;
    ASSERT_FALSE(e.WriteTo(w));
    EXPECT_TRUE(w.str() == want);
    EXPECT_TRUE(e.str() == want);
  }
}

TEST(JsonBlocksTest, ABlockThatCannotBeHadFailsAsAnAllocationDoes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves the address space";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer reserves the address space";
#endif
#endif
  // In a child whose address space ends 64 MiB past what it has: the held text grows in
  // blocks until one cannot be mapped, which must throw as a failed allocation does (the run
  // then ends with its error line), never end the process.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = testing::MappedBytes() + (std::size_t{64} << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    try {
      HeldList e;
      const std::string piece(64 << 10, 'p');
      e.BeginArray();
      for (int i = 0; i < 16 * 1024; ++i) e.String(piece);  // 1 GiB
      _exit(3);
    } catch (const std::bad_alloc&) {
      _exit(0);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(JsonBlocksTest, AFailedWriteOfTheHeldTextEndsIt) {
  VYR_CHECKS_A_TRICK();
  // Some 3.1 MB held in three blocks, written out compact (a write per block, or per piece
  // with repeats) and indented, failing at every write in turn: the failure comes back, nothing is
  // written after it, and what was written is the text up to there.
  for (bool repeats : {false, true}) {
    const HeldItems list(repeats);
    HeldList e;
    WrittenItems want;
    e.BeginArray();
    for (int i = 0; e.Here().size < (3200 << 10); ++i) {
      want.items.push_back(i);
      list.Item(e, i);
    }
    e.EndArray();
    const std::string compact = want.Compact("\n");
    const std::string indented = want.Indented();
    for (bool indent : {false, true}) {
      const std::string& text = indent ? indented : compact;
      base::StringWriter whole;
      ASSERT_FALSE(indent ? e.WriteIndentedTo(whole, "\n") : e.WriteTo(whole, "\n"));
      ASSERT_TRUE(whole.str() == text);
      // Past the blocks' writes (the text in pieces of 64 KB, with repeats or indented) the
      // writes are alike.
      for (int failAt = 1; failAt <= 5; ++failAt) {
        SCOPED_TRACE(::testing::Message()
                     << (repeats ? "repeats kept, " : "") << (indent ? "indented" : "compact")
                     << ", write " << failAt << " fails");
        testing::FailingAtWrite w(failAt);
        base::Error err = indent ? e.WriteIndentedTo(w, "\n") : e.WriteTo(w, "\n");
        if (!err) {
          // Only the held blocks as they are, and the suffix, take so few writes.
          EXPECT_TRUE(!repeats && !indent);
          EXPECT_TRUE(w.text == text);
          break;
        }
        EXPECT_EQ(err.Message(), "write: broken pipe");
        EXPECT_EQ(w.writes, failAt);
        EXPECT_TRUE(text.compare(0, w.text.size(), w.text) == 0);
      }
    }
  }
}

}  // namespace
}  // namespace vyr::output
