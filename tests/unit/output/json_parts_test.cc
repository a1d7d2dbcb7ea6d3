// A long list held page by page and indented or written as YAML in parts on two threads at
// once: the same text as writing it whole, and a failed write ends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/result.h"
#include "support/trick.h"
#include "vyr/base/io.h"
#include "vyr/output/held_list.h"
#include "vyr/output/json.h"
#include "vyr/output/yaml.h"

namespace vyr::output {
namespace {

using ImageFields = std::map<std::string, std::string>;

// Records the writes and the threads of the process at each; fails the one numbered failAt
// (from 1) and every one after it. Room is the text's size where it is known: megabytes taken
// by growing a string a write at a time are copied over and over, and under the address
// sanitizer each larger string is fresh memory, faulted in page by page.
class Recorder : public base::Writer {
 public:
  explicit Recorder(int failAt = 0, std::size_t room = 0) : failAt_(failAt) { text.reserve(room); }
  base::Error Write(std::string_view data) override {
    ++writes;
    if (failAt_ > 0 && writes >= failAt_) return base::NewError("write: broken pipe");
    text.append(data);
    sizes.push_back(data.size());
    std::size_t now = 0;
    for ([[maybe_unused]] const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
      ++now;
    }
    threads = std::max(threads, now);
    return {};
  }
  int writes = 0;
  std::vector<std::size_t> sizes;
  std::size_t threads = 0;  // the most the process had at a write
  std::string text;

 private:
  int failAt_;
};

// Enough items to be indented in parts (from 8 MB held), and enough to be written as YAML in
// parts (from 2 MB held): about 10 MB and 3 MB.
constexpr int kItems = 50000;
constexpr int kYamlItems = 15000;
constexpr int kPerPage = 50;

// A list of items items in pages of kPerPage, about 200 bytes an item as held. With codes, the
// items' keys are held as codes, some records once for all their copies (one of them an item at the
// end of every tenth page, so that a held copy comes right where a page ends), and the pages are
// settled as a list settles them; without, it is all held as text, unsettled. With garbage,
// pages 3 to 22 are first written as other, longer text and settled, then taken back to where
// page 3 began and written again: the points settled meanwhile are not where pages end now.
// The item tooLarge (when one of them) holds a number past a double's range as its ID.
void WriteList(HeldList& e, bool coded, bool garbage, int tooLarge = -1, int items = kItems) {
  const std::vector<std::string> keys = {"id", "name", "image", "filler", "nested"};
  const std::vector<ImageFields> images = {{{"name", "ubuntu"}, {"text", std::string(70, 'u')}},
                                           {{"name", "debian"}, {"text", std::string(70, 'd')}}};
  const char kImage = 0;
  const char kWhole = 0;
  const char kKeys = 0;
  uint16_t* codes = coded ? e.KeyCodes(&kKeys, keys.size()) : nullptr;
  auto key = [&](std::size_t k) {
    if (codes == nullptr) return e.PlainKey(keys[k]);
    if (codes[k] == HeldList::kNoCode) codes[k] = e.KeyCode(keys[k]);
    e.CodedKey(codes[k]);
  };
  auto repeated = [&](const void* kind, const std::string& source, auto write) {
    if (coded && e.RepeatOf(kind, source) != 0) return;
    HeldList::Mark mark = e.Here();
    write();
    if (coded) e.KeepRepeat(kind, source, mark);
  };
  auto item = [&](int i, bool longer) {
    if (i % (10 * kPerPage) == kPerPage - 1) {
      repeated(&kWhole, "whole" + std::string(80, '.'), [&] {
        e.BeginObject();
        key(1);
        e.String(std::string(90, 'w'));
        e.EndObject();
      });
      return;
    }
    e.BeginObject();
    key(0);
    if (i == tooLarge) {
      e.Raw("1e999");
    } else {
      e.Int(i);
    }
    key(1);
    e.String(i % 7 == 0 ? "a \"quoted\" [name] {" + std::to_string(i) + "}\\"
                        : "web-" + std::to_string(i));
    key(2);
    const ImageFields& image = images[static_cast<std::size_t>(i) % images.size()];
    repeated(&kImage, image.at("name") + std::string(70, '.'), [&] { EncodeValue(e, image); });
    key(3);
    e.String(std::string(longer ? 300 : 150, static_cast<char>('a' + i % 26)));
    key(4);
    e.BeginArray();
    e.BeginObject();
    e.EndObject();
    e.BeginArray();
    e.EndArray();
    e.EndArray();
    e.EndObject();
  };
  e.BeginArray();
  HeldList::Mark third;
  for (int i = 0; i < items; ++i) {
    if (coded && i > 0 && i % kPerPage == 0) e.Settle();
    if (garbage && i == 3 * kPerPage) {
      third = e.Here();
      for (int g = i; g < i + 20 * kPerPage; ++g) {
        if (g > i && g % kPerPage == 0) e.Settle();
        item(g, true);
      }
      e.Rewind(third);
    }
    item(i, false);
  }
  e.EndArray();
}

TEST(JsonPartsTest, ASettledLongListComesOutAsIndentedWhole) {
  VYR_CHECKS_A_TRICK();
  HeldList plain;
  WriteList(plain, false, false);
  Recorder want;
  ASSERT_FALSE(plain.WriteIndentedTo(want, "\n"));
  for (bool garbage : {false, true}) {
    SCOPED_TRACE(garbage);
    HeldList e;
    WriteList(e, true, garbage);
    Recorder got(0, want.text.size());
    ASSERT_FALSE(e.WriteIndentedTo(got, "\n"));
    EXPECT_TRUE(got.text == want.text);
    // A second thread was at work while the text went out.
    EXPECT_EQ(got.threads, want.threads + 1);
    // Once more, the same.
    Recorder again(0, want.text.size());
    ASSERT_FALSE(e.WriteIndentedTo(again, "\n"));
    EXPECT_TRUE(again.text == want.text);
  }
}

TEST(JsonPartsTest, AFailedWriteEndsTheWriting) {
  VYR_CHECKS_A_TRICK();
  HeldList e;
  WriteList(e, true, false);
  Recorder all;
  ASSERT_FALSE(e.WriteIndentedTo(all, "\n"));
  // The first write, the first of the second thread's parts (the first write longer than
  // the indenter's buffer, which is how they go out) and the write after it, one in the
  // middle, the last (the line break).
  int theirs = 1;
  while (all.sizes[static_cast<std::size_t>(theirs - 1)] <= 100 * 1024) ++theirs;
  for (int failAt : {1, theirs, theirs + 1, all.writes / 2, all.writes}) {
    SCOPED_TRACE(failAt);
    Recorder w(failAt, all.text.size());
    EXPECT_EQ(e.WriteIndentedTo(w, "\n").Message(), "write: broken pipe");
    EXPECT_EQ(w.writes, failAt);
    EXPECT_TRUE(all.text.compare(0, w.text.size(), w.text) == 0);
  }
}

// The YAML tests' list, written as held text.
void WriteYamlList(HeldList& e, bool coded, bool garbage, int tooLarge = -1) {
  WriteList(e, coded, garbage, tooLarge, kYamlItems);
}

// The YAML writer's document for the list that WriteYamlList writes, from the generic tree:
// made once for the tests that compare with it.
const std::string& TreeYaml() {
  static const std::string yaml = [] {
    HeldList plain;
    WriteYamlList(plain, false, false);
    base::StringWriter w;
    EXPECT_OK(YAML(w, nlohmann::json::parse(plain.str())));
    return w.str();
  }();
  return yaml;
}

TEST(JsonPartsTest, ASettledLongListsYamlComesOutAsTheTrees) {
  VYR_CHECKS_A_TRICK();
  const std::string& want = TreeYaml();
  for (bool garbage : {false, true}) {
    SCOPED_TRACE(garbage);
    HeldList e;
    WriteYamlList(e, true, garbage);
    Recorder got(0, want.size());
    ASSERT_OK(e.WriteYamlTo(got));
    EXPECT_TRUE(got.text == want);
    // A second thread was at work while the text went out.
    Recorder one;
    ASSERT_OK(one.Write(""));
    EXPECT_EQ(got.threads, one.threads + 1);
    // Once more, the same.
    Recorder again(0, want.size());
    ASSERT_OK(e.WriteYamlTo(again));
    EXPECT_TRUE(again.text == want);
  }
}

TEST(JsonPartsTest, AFailedWriteEndsTheYaml) {
  VYR_CHECKS_A_TRICK();
  HeldList e;
  WriteYamlList(e, true, false);
  Recorder all;
  ASSERT_OK(e.WriteYamlTo(all));
  // The first write, the first of the second thread's parts (the first write longer than the
  // writer's buffer, which is how they go out) and the write after it, one in the middle, the
  // last.
  int theirs = 1;
  while (all.sizes[static_cast<std::size_t>(theirs - 1)] <= 100 * 1024) ++theirs;
  for (int failAt : {1, theirs, theirs + 1, all.writes / 2, all.writes}) {
    SCOPED_TRACE(failAt);
    Recorder w(failAt, all.text.size());
    EXPECT_EQ(e.WriteYamlTo(w).Message(), "write: broken pipe");
    EXPECT_EQ(w.writes, failAt);
    EXPECT_TRUE(all.text.compare(0, w.text.size(), w.text) == 0);
  }
}

TEST(JsonPartsTest, AValueWithoutAYamlFormEndsTheYaml) {
  // The number is in a part of either thread's: in the first page, and in the eleventh.
  const std::string& want = TreeYaml();
  for (int at : {10, 10 * kPerPage + 10}) {
    SCOPED_TRACE(at);
    HeldList e;
    WriteYamlList(e, true, false, at);
    Recorder w;
    EXPECT_EQ(e.WriteYamlTo(w).Message(), "json: unsupported value: +Inf");
    // What went out is the text of the items before it, at most.
    EXPECT_TRUE(want.compare(0, w.text.size(), w.text) == 0);
    EXPECT_LT(w.text.size(), want.find("\n  id: " + std::to_string(at) + "\n"));
  }
}

}  // namespace
}  // namespace vyr::output
