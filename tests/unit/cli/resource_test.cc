// The pure parts of the resource framework, and its generic commands run in-process over a
// small hand-made kind whose callbacks keep their items in memory.

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "cli/resource/action_call.h"
#include "cli/resource/call.h"
#include "cli/resource/columns.h"
#include "cli/resource/create.h"
#include "cli/resource/lists.h"
#include "cli/resource/record.h"
#include "cli/resource/standard.h"
#include "cli/resource/verbs.h"
#include "support/result.h"
#include "vyr/base/errors.h"
#include "vyr/base/io.h"
#include "vyr/cli/cli.h"
#include "vyr/output/encode.h"

namespace vyr::cli {
namespace {

// positiveID accepts ASCII decimal digits with at most one leading plus and any number of leading
// zeros, giving a value from 1 to INT64_MAX. Zero, a minus sign, a doubled sign, whitespace,
// separators, hex, fractions, exponents and anything past INT64_MAX give nullopt, even when a
// leading zero makes the text 20 characters.
TEST(PositiveIDTest, ReadingTable) {
  struct Case {
    std::string ref;
    std::optional<int64_t> id;
  } cases[] = {
      {"42", 42},
      {"+42", 42},
      {"042", 42},
      {"007", 7},
      {"+007", 7},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"09223372036854775807", std::numeric_limits<int64_t>::max()},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"-42", std::nullopt},
      {"-0", std::nullopt},
      {"0", std::nullopt},
      {"000", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"++1", std::nullopt},
      {"+-1", std::nullopt},
      {"4_2", std::nullopt},
      {"0x2a", std::nullopt},
      {"42.0", std::nullopt},
      {" 42", std::nullopt},
      {"42 ", std::nullopt},
      {"42\n", std::nullopt},
      {"1e3", std::nullopt},
      {"\xd9\xa4\xd9\xa2", std::nullopt},  // Arabic-Indic digits are no decimal digits here
      {"web", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::Quote(c.ref));
    EXPECT_EQ(positiveID(c.ref), c.id);
  }
}

// A minimal element for findRef: an ID and a name, read through the two lambdas below.
struct Item {
  int64_t id = 0;
  std::string name;
};

// findRef first looks for the item whose ID equals the reference read as a positive ID, and only
// then for the first item whose name equals the reference exactly. So "42" finds ID 42 although
// the earlier item 1 is named "42", and "+42" reads as the same ID.
TEST(FindRefTest, IDBeforeNameFirstMatchWins) {
  std::vector<Item> items = {{1, "42"}, {2, "web"}, {42, "db"}, {3, "web"}, {4, ""}, {5, "Web"}};
  auto id = [](const Item& i) { return i.id; };
  auto name = [](const Item& i) { return i.name; };
  struct Case {
    std::string ref;
    int64_t want;  // 0: none
  } cases[] = {
      {"42", 42},   // the ID beats the earlier item named 42
      {"+42", 42},  // read as the same ID
      {"web", 2},   // the first of two equal names
      {"Web", 5},   // case-sensitive
      {"web ", 0},  // no trimming
      {"db", 42},   // a name
      {"1", 1},     // an ID
      {"7", 0},     // no item with that ID or name
      {"", 0},      // the empty reference names nothing, not the unnamed item
      {"-42", 0},   // a name nobody has
      {"0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::Quote(c.ref));
    const Item* got = findRef(items, c.ref, id, name);
    EXPECT_EQ(got ? got->id : 0, c.want);
  }

  // A name made of digits is found by name when no item has that ID.
  std::vector<Item> digits = {{9, "x"}, {10, "42"}, {11, "42"}};
  // No item has ID 42, so the name pass runs and returns the first of the two items named "42", ID
  // 10.
  const Item* byName = findRef(digits, "42", id, name);
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName->id, 10);

  // Without a key function only the ID pass can match.
  EXPECT_EQ(findRef(items, "web", id, nullptr), nullptr);
  // ID 3 is the second item named "web", reached here through the ID alone.
  const Item* byID = findRef(items, "3", id, nullptr);
  ASSERT_NE(byID, nullptr);
  EXPECT_EQ(byID->name, "web");

  // The found item is the element itself.
  Item* mutableFound = findRef(items, "db", id, name);
  ASSERT_NE(mutableFound, nullptr);
  EXPECT_EQ(mutableFound, &items[2]);

  std::vector<Item> none;
  // An empty vector yields nullptr rather than an error.
  EXPECT_EQ(findRef(none, "1", id, name), nullptr);
}

// article gives "an" when the noun starts with a vowel letter of either case, whatever the
// pronunciation, hence "an unit", "a SSH key" and "an Upper". An empty noun gets "a " with its
// trailing space.
TEST(ArticleTest, ByFirstLetter) {
  struct Case {
    std::string noun, want;
  } cases[] = {
      {"server", "a server"},
      {"image", "an image"},
      {"SSH key", "a SSH key"},
      {"Elastic IP", "an Elastic IP"},
      {"NAT gateway", "a NAT gateway"},
      {"action", "an action"},
      {"location", "a location"},
      {"Upper", "an Upper"},
      {"unit", "an unit"},
      {"", "a "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.noun);
    EXPECT_EQ(article(c.noun), c.want);
  }
}

// upperFirst capitalises only the first letter, leaving nouns that start upper-case and the empty
// string as they are. notFound builds "<noun> not found: <ref>" and is not a UsageError.
// completionCandidate offers the name unless it is empty or holds a newline or tab, when the ID is
// offered instead. Shell syntax such as $(...) passes through untouched.
TEST(TextsTest, UpperFirstNotFoundAndCandidates) {
  EXPECT_EQ(upperFirst("floating IP"), "Floating IP");
  EXPECT_EQ(upperFirst("NAT gateway"), "NAT gateway");
  EXPECT_EQ(upperFirst("placement group"), "Placement group");
  EXPECT_EQ(upperFirst(""), "");

  base::Error nf = notFound("SSH key", "deploy");
  EXPECT_EQ(nf.Message(), "SSH key not found: deploy");
  EXPECT_FALSE(nf.Is<base::UsageError>());

  EXPECT_EQ(completionCandidate("web", 7), "web");
  EXPECT_EQ(completionCandidate("$(touch x)", 7), "$(touch x)");
  EXPECT_EQ(completionCandidate("", 7), "7");
  EXPECT_EQ(completionCandidate("two\nlines", 8), "8");
  EXPECT_EQ(completionCandidate("a\tb", 9), "9");
}

// createdCell writes date, time and zone name in the local zone, so the +02:00 input shifts to
// 05:08:09 under UTC; a default base::Time gives an empty cell.
TEST(CreatedCellTest, DateTimeAndZone) {
  // The tests run with TZ=UTC.
  auto t = base::Time::Parse("2024-03-05T07:08:09+02:00");
  ASSERT_OK(t);
  EXPECT_EQ(createdCell(*t), "2024-03-05 05:08:09 UTC");
  EXPECT_EQ(createdCell(base::Time()), "");
}

// addLabels merges new labels into current. A key already present fails without overwrite, even
// with the same value, and the message names key, noun and ID. With overwrite, values are replaced
// and an empty value is kept. An empty add returns current unchanged.
TEST(LabelMergeTest, AddRules) {
  LabelMap current = {{"env", "prod"}, {"team", "a"}};
  struct Case {
    std::string name;
    LabelMap add;
    bool overwrite;
    std::optional<LabelMap> want;  // none: fails
    std::string err = {};
  } cases[] = {
      {"new key",
       {{"tier", "web"}},
       false,
       LabelMap{{"env", "prod"}, {"team", "a"}, {"tier", "web"}}},
      {"same value exists",
       {{"env", "prod"}},
       false,
       std::nullopt,
       "label env on widget 7 already exists (use --overwrite)"},
      {"overwrite",
       {{"env", "dev"}, {"x", ""}},
       true,
       LabelMap{{"env", "dev"}, {"team", "a"}, {"x", ""}}},
      {"overwrite same value", {{"env", "prod"}}, true, current},
      {"nothing to add", {}, false, current},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<LabelMap> got = addLabels(current, c.add, c.overwrite, "widget", 7);
    if (c.want) {
      ASSERT_OK(got);
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_ERROR(got, c.err);
      EXPECT_TRUE(got.error().Is<base::UsageError>());
    }
  }

  // Two existing keys: either may be named; nothing comes back.
  base::Result<LabelMap> two = addLabels(current, {{"env", "x"}, {"team", "y"}}, false, "w", 1);
  ASSERT_FALSE(two.ok());
  EXPECT_TRUE(two.error().Message() == "label env on w 1 already exists (use --overwrite)" ||
              two.error().Message() == "label team on w 1 already exists (use --overwrite)");

  // Adding to an item without labels gives exactly the new ones.
  base::Result<LabelMap> fresh = addLabels({}, {{"a", "1"}}, false, "w", 1);
  ASSERT_OK(fresh);
  EXPECT_EQ(*fresh, (LabelMap{{"a", "1"}}));
}

// removeLabels removes each key as an exact, case-sensitive and untrimmed string, and a comma is
// simply part of a key. Any absent key fails the whole call, wherever it stands in the list.
// Naming a key twice fails on the second, because the first removal already took it.
TEST(LabelMergeTest, RemoveRules) {
  LabelMap current = {{"a", "1"}, {"b", "2"}, {"a,b", "3"}};
  struct Case {
    std::string name;
    std::vector<std::string> keys;
    std::optional<LabelMap> want;
    std::string err = {};
  } cases[] = {
      {"one key", {"a"}, LabelMap{{"b", "2"}, {"a,b", "3"}}},
      {"keys in any order", {"b", "a"}, LabelMap{{"a,b", "3"}}},
      {"a comma is part of the key", {"a,b"}, LabelMap{{"a", "1"}, {"b", "2"}}},
      {"every key", {"a", "b", "a,b"}, LabelMap{}},
      {"absent key", {"c"}, std::nullopt, "label c does not exist on widget 7"},
      {"present then absent", {"a", "c"}, std::nullopt, "label c does not exist on widget 7"},
      {"absent then present", {"c", "a"}, std::nullopt, "label c does not exist on widget 7"},
      {"twice", {"a", "a"}, std::nullopt, "label a does not exist on widget 7"},
      {"letter case", {"A"}, std::nullopt, "label A does not exist on widget 7"},
      {"not trimmed", {" a"}, std::nullopt, "label  a does not exist on widget 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<LabelMap> got = removeLabels(current, c.keys, "widget", 7);
    if (c.want) {
      ASSERT_OK(got);
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_ERROR(got, c.err);
      EXPECT_TRUE(got.error().Is<base::UsageError>());
    }
  }
}

// The payload of an action reply.
struct ActionOnly {
  // The only member, as expect and actionFrom read it from a typed reply below.
  api::Action action;
};

// --- generic commands over a hand-made kind ---------------------------------------------------

struct Widget {
  // The ID is what the protection and label callbacks receive; the name may be empty (item 8), in
  // which case the list prints - and completion offers the ID.
  int64_t id = 0;
  std::string name;
  std::map<std::string, std::string> labels = {};

  // Writes only id and name; labels are left out of the encoded form.
  void Encode(output::Encoder& e) const {
    e.BeginObject();
    e.Key("id");
    output::EncodeValue(e, id);
    e.Key("name");
    output::EncodeValue(e, name);
    e.EndObject();
  }
};

// In-memory backend for the fixture's callbacks. items answers list, and lists counts the list
// calls. prot and labelWrites record each protection and label write in order. failList makes list
// fail, and lastDeadlineLeft keeps the time the context's deadline had left at the last list call.
struct WidgetKind {
  std::vector<Widget> items = {{7, "alpha"}, {8, ""}, {9, "beta"}};
  int lists = 0;
  std::vector<std::pair<int64_t, bool>> prot;
  std::vector<std::pair<int64_t, LabelMap>> labelWrites;
  bool failList = false;
  std::optional<base::Duration> lastDeadlineLeft;
};

// Wires a CLI to in-memory streams, an empty environment and the system clock, then builds a
// resource<Widget> whose callbacks act on kind_.
class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cli_.In = &in_;
    cli_.Out = &out_;
    cli_.Err = &err_;
    // Every name reads as empty, so nothing from the test's environment reaches the commands.
    cli_.Getenv = [](std::string_view) { return std::string(); };
    cli_.Now = [] { return std::chrono::system_clock::now(); };
    // get, describe and del stay unset here, so the generated tree lacks their commands until a
    // test assigns them.
    record_ = std::make_shared<resource<Widget>>();
    record_->name = "widget";
    record_->use = "widget";
    record_->table = std::make_shared<output::Table<Widget>>(output::NewTable<Widget>(
        {"id", "name"}, {{"id", [](const Widget& w) { return output::i64(w.id); }},
                         {"name", [](const Widget& w) { return w.name; }}}));
    record_->id = [](const Widget& w) { return w.id; };
    record_->nameOf = [](const Widget& w) { return w.name; };
    record_->labelsOf = [](const Widget& w) { return w.labels; };
    // The callbacks hold a plain pointer to kind_, which lives in the same fixture as record_.
    WidgetKind* k = &kind_;
    record_->list = [k](const base::Context& ctx, CLI&,
                        const std::string&) -> base::Result<std::vector<Widget>> {
      ++k->lists;
      // Only a context with a deadline records the time left, which lets the completion test check
      // that list ran under a bounded deadline.
      if (auto d = ctx.Deadline()) {
        k->lastDeadlineLeft = std::chrono::duration_cast<base::Duration>(*d - base::Clock::now());
      }
      // Stands for a failed API call; completion must then offer nothing and still succeed.
      if (k->failList) return base::NewError("no API token");
      return k->items;
    };
    record_->setProt = [k](const base::Context&, CLI&, int64_t id, bool on) -> base::Error {
      k->prot.emplace_back(id, on);
      return {};
    };
    record_->setLabels = [k](const base::Context&, CLI&, int64_t id,
                             const LabelMap& labels) -> base::Error {
      k->labelWrites.emplace_back(id, labels);
      return {};
    };
  }

  // Builds the tree now (so callbacks set or cleared before this decide what exists) and
  // runs one command line.
  base::Error run(std::vector<std::string> args) {
    // Both buffers are cleared so each call's checks see only its own output.
    out_.clear();
    err_.clear();
    root_ = std::make_unique<cmd::Command>("vyr");
    root_->SetStreams(&in_, &out_, &err_);
    // quiet is a persistent flag on the root, so -q may come before the widget group, as several
    // cases put it.
    root_->PersistentFlags().Bool(&cli_.quiet, "quiet", 'q', false, "quiet");
    auto group = groupCmd("widget", "Manage widgets");
    // standard adds the generic commands the record's callbacks enable; extra_ then adds a test's
    // own verbs to the same group.
    record_->standard(cli_, *group);
    if (extra_) extra_(*group);
    root_->AddCommand(std::move(group));
    return root_->Execute(ctx_, args);
  }

  // Adds commands of the test's own beside the generic ones.
  std::function<void(cmd::Command&)> extra_;

  // Shared by every run of a test; KeptDataOutlivesAWaitThatEndsEarly cancels it, and it stays
  // cancelled for that test's later runs.
  base::Context ctx_;
  base::StringReader in_{""};
  base::StringWriter out_, err_;
  CLI cli_;
  WidgetKind kind_;
  std::shared_ptr<resource<Widget>> record_;
  std::unique_ptr<cmd::Command> root_;
};

// Each case checks message, usage class, output, the writes sent and the list calls made. The
// level must be exactly "delete": another letter case, a trailing space or the empty text is
// refused. It is checked before the reference is resolved, so a refused level, like a wrong
// argument count, costs no list call. An unknown name costs one list call and is not a usage
// error.
TEST_F(WidgetTest, ProtectionCommands) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;  // the error message, empty for success
    bool usage;
    std::vector<std::pair<int64_t, bool>> sent;
    int lists;
  } cases[] = {
      {{"widget", "enable-protection", "alpha"},
       "Resource protection enabled for widget 7\n",
       "",
       false,
       {{7, true}},
       1},
      {{"widget", "enable-protection", "9", "delete"},
       "Resource protection enabled for widget 9\n",
       "",
       false,
       {{9, true}},
       1},
      {{"widget", "disable-protection", "beta"},
       "Resource protection disabled for widget 9\n",
       "",
       false,
       {{9, false}},
       1},
      {{"-q", "widget", "disable-protection", "alpha", "delete"}, "", "", false, {{7, false}}, 1},
      {{"widget", "enable-protection", "alpha", "Delete"},
       "",
       "unknown protection level \"Delete\" (only \"delete\" is supported)",
       true,
       {},
       0},
      {{"widget", "enable-protection", "nothing", "delete "},
       "",
       "unknown protection level \"delete \" (only \"delete\" is supported)",
       true,
       {},
       0},
      {{"widget", "disable-protection", "alpha", ""},
       "",
       "unknown protection level \"\" (only \"delete\" is supported)",
       true,
       {},
       0},
      {{"widget", "enable-protection", "alpha", "a\"b\\"},
       "",
       "unknown protection level \"a\\\"b\\\\\" (only \"delete\" is supported)",
       true,
       {},
       0},
      {{"widget", "enable-protection", "a", "delete", "x"},
       "",
       "vyr widget enable-protection expects 1 to 2 argument(s), got 3\n"
       "Usage: vyr widget enable-protection <widget> delete [flags]",
       true,
       {},
       0},
      {{"widget", "disable-protection"},
       "",
       "vyr widget disable-protection expects 1 to 2 argument(s), got 0\n"
       "Usage: vyr widget disable-protection <widget> delete [flags]",
       true,
       {},
       0},
      {{"widget", "enable-protection", "gamma"}, "", "widget not found: gamma", false, {}, 1},
      {{"widget", "enable-protection", ""}, "", "widget not found: ", false, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::Join(c.args, " "));
    // The fixture persists across cases, so the recorded writes, the call count and quiet are
    // reset; a -q run would otherwise leave quiet set.
    kind_.prot.clear();
    kind_.lists = 0;
    cli_.quiet = false;
    base::Error err = run(c.args);
    EXPECT_EQ(err.Message(), c.err);
    EXPECT_EQ(err.Is<base::UsageError>(), c.usage);
    EXPECT_EQ(out_.str(), c.out);
    EXPECT_EQ(kind_.prot, c.sent);
    EXPECT_EQ(kind_.lists, c.lists);
  }
}

// Group help lists the commands whose callbacks are set, with their short texts aligned in one
// column. Asking for delete without its callback is an unknown-command usage error.
TEST_F(WidgetTest, HelpTextsOfTheGeneratedCommands) {
  ASSERT_FALSE(run({"widget", "--help"}));
  std::string help = out_.str();
  for (const char* line : {"  add-label          Add labels to a widget\n",
                           "  disable-protection Disable resource protection for a widget\n",
                           "  enable-protection  Enable resource protection for a widget\n",
                           "  list               List widgets\n",
                           "  remove-label       Remove labels from a widget\n"}) {
    EXPECT_NE(help.find(line), std::string::npos) << line << help;
  }
  // No describe and no delete callback: neither command exists.
  EXPECT_EQ(help.find("describe"), std::string::npos);
  EXPECT_EQ(help.find("delete "), std::string::npos);
  base::Error err = run({"widget", "delete", "alpha"});
  EXPECT_EQ(err.Message(),
            "unknown command \"delete\" for \"vyr widget\"\nRun 'vyr widget --help' for usage.");
  EXPECT_TRUE(err.Is<base::UsageError>());

  // The list help names the table's columns, taken from the names given to NewTable.
  ASSERT_FALSE(run({"widget", "list", "--help"}));
  EXPECT_EQ(out_.str().substr(0, out_.str().find("Usage:")),
            "List widgets.\n\nColumns: id, name\n\n");
}

// A typed slot takes only a callable of its own signature over the kind's own type.
using WidgetRecord = resource<Widget>;
// Compile-time checks: describe takes a function over Widget but not one over another type, id
// refuses one returning a string, setProt refuses one without the int64_t ID, and the record
// cannot be copied.
static_assert(
    std::is_assignable_v<decltype(WidgetRecord::describe)&, void (*)(CLI&, const Widget&)>);
static_assert(
    !std::is_assignable_v<decltype(WidgetRecord::describe)&, void (*)(CLI&, const ActionOnly&)>);
static_assert(!std::is_assignable_v<decltype(WidgetRecord::id)&, std::string (*)(const Widget&)>);
static_assert(!std::is_assignable_v<decltype(WidgetRecord::setProt)&,
                                    base::Error (*)(const base::Context&, CLI&, bool)>);
static_assert(!std::is_copy_constructible_v<WidgetRecord>);

// A resource<Widget> is also viewed as a type-free Kind whose slots wrap the typed ones. Assigning
// a typed slot fills its twin. Clearing it, through nullptr, an empty std::function or a null
// function pointer, empties the twin.
TEST_F(WidgetTest, TypedSlotsSetTheKindsCallbacks) {
  const Kind& kind = *record_;
  EXPECT_FALSE(kind.get);
  EXPECT_FALSE(kind.describe);
  EXPECT_FALSE(kind.listOperation);  // a list made from the items function alone
  std::vector<std::string> seen;
  record_->describe = [&seen](CLI&, const Widget& w) { seen.push_back("describe " + w.name); };
  record_->get = [](const base::Context&, CLI&, const std::string& ref) -> base::Result<Widget> {
    if (ref == "gone") return notFound("widget", ref);
    return Widget{3, "got " + ref};
  };

  // Through the type-free half: the item handles hold the typed items.
  auto got = kind.get(ctx_, cli_, "x");  // a handle over the Widget
  ASSERT_OK(got);
  EXPECT_EQ(kind.id(*got), 3);
  EXPECT_EQ(kind.nameOfItem(*got), "got x");
  kind.describe(cli_, *got);
  EXPECT_EQ(seen, std::vector<std::string>{"describe got x"});
  ASSERT_ERROR(kind.get(ctx_, cli_, "gone"), "widget not found: gone");
  // Listing through the Kind calls the fixture's list callback, so kind_.lists becomes 1, and
  // returns handles in the callback's order.
  auto listed = kind.list(ctx_, cli_, "");
  ASSERT_OK(listed);
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ(kind.nameOfItem((*listed)[2]), "beta");
  EXPECT_EQ(kind_.lists, 1);

  // The typed slots still call as the typed functions they hold.
  EXPECT_EQ(record_->id(Widget{5, ""}), 5);
  // lookup goes through the typed get slot and gives the Widget itself, whose name is read
  // directly.
  ASSERT_OK(record_->lookup(ctx_, cli_, "y"));
  EXPECT_EQ(record_->lookup(ctx_, cli_, "y")->name, "got y");

  // A slot emptied empties its twin, and the command it enables is not built.
  record_->get = nullptr;
  record_->describe = nullptr;
  EXPECT_FALSE(kind.get);
  EXPECT_FALSE(kind.describe);
  EXPECT_FALSE(record_->describe);
  // The same for a callback that takes no item, given empty as a function or as a null
  // pointer: the kind is left without it.
  record_->setProt = [](const base::Context&, CLI&, int64_t, bool) { return base::Error(); };
  EXPECT_TRUE(kind.setProt);
  // An empty std::function is treated as no callback, the same as nullptr, and the null function
  // pointer below is as well.
  record_->setProt = std::function<base::Error(const base::Context&, CLI&, int64_t, bool)>();
  EXPECT_FALSE(kind.setProt);
  using DeleteFn =
      base::Result<std::optional<api::Action>> (*)(const base::Context&, CLI&, int64_t);
  record_->del = static_cast<DeleteFn>(nullptr);
  EXPECT_FALSE(kind.del);
  // With get, describe, setProt and del all empty, the help shows neither describe nor
  // enable-protection.
  ASSERT_FALSE(run({"widget", "--help"}));
  EXPECT_EQ(out_.str().find("describe"), std::string::npos);
  EXPECT_EQ(out_.str().find("enable-protection"), std::string::npos);
}

// A record whose members are of the generated types: an optional name, labels that tell
// absent from empty.
struct Gizmo {
  // No callbacks are set by hand for Gizmo; newResource derives the ID, name and labels readers
  // from these members.
  int64_t id = 0;
  std::optional<std::string> name;
  api::Labels labels;
  std::string other;

  // Writes only the ID.
  void Encode(output::Encoder& e) const {
    e.BeginObject();
    e.Key("id");
    output::EncodeValue(e, id);
    e.EndObject();
  }
};

// newResource reads Gizmo's own members. A missing name reads as empty. Labels that are absent or
// explicitly empty both read as an empty map. The ID passes through unchanged up to INT64_MAX, and
// the other member plays no part.
TEST(NewResourceTest, TheMembersCallbacksReadTheItemsOwnMembers) {
  auto r = newResource<Gizmo>("gizmo", "gizmo");
  const Kind& kind = *r;
  struct Case {
    Gizmo item;
    std::string name;
    LabelMap labels;
  };
  const std::vector<Case> cases = {
      {{7, "alpha", LabelMap{{"env", "prod"}, {"a", ""}}, "x"},
       "alpha",
       {{"a", ""}, {"env", "prod"}}},
      {{std::numeric_limits<int64_t>::max(), std::nullopt, {}, "y"}, "", {}},
      {{9, "", api::Labels::Empty(), ""}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item.id);
    // The item handle wraps the Gizmo, so the Kind's readers see the same members as the typed
    // slots.
    cli::Item item = cli::Item::Of(c.item);
    EXPECT_EQ(kind.id(item), c.item.id);
    EXPECT_EQ(kind.nameOfItem(item), c.name);
    EXPECT_EQ(kind.labelsOfItem(item), c.labels);
    // The typed slots give the same.
    EXPECT_EQ(r->id(c.item), c.item.id);
    EXPECT_EQ(r->nameOf(c.item), c.name);
  }
  // Completion reads the ID and the name alone.
  ASSERT_TRUE(kind.nameReads);
  EXPECT_EQ(kind.nameReads->size(), 2U);
}

// Commands read the record's callbacks and table when they run, not when they are built. Item 8
// prints - for its empty name. After list and the table defaults are replaced on an already built
// tree, it prints only the name column, and the -l selector reaches list as "a=b".
TEST_F(WidgetTest, CallbacksAreReadWhenTheCommandRuns) {
  ASSERT_FALSE(run({"widget", "list", "-o", "noheader"}));
  EXPECT_EQ(out_.str(), "7   alpha\n8   -\n9   beta\n");

  // A list command built, then its record's list and table changed: it uses the new ones.
  out_.clear();
  auto group = groupCmd("widget", "Manage widgets");
  auto tree = std::make_unique<cmd::Command>("vyr");
  tree->SetStreams(&in_, &out_, &err_);
  record_->standard(cli_, *group);
  tree->AddCommand(std::move(group));
  record_->list = [](const base::Context&, CLI&,
                     const std::string& sel) -> base::Result<std::vector<Widget>> {
    return std::vector<Widget>{{1, "only:" + sel}};
  };
  record_->table->defaults = {"name"};
  ASSERT_FALSE(tree->Execute(ctx_, {"widget", "list", "-l", "a=b"}));
  EXPECT_EQ(out_.str(), "NAME\nonly:a=b\n");
}

// Completing a widget argument calls list once and prints each name, or the ID when the name is
// empty, then the :4 directive, which standard error reports as nofilecomp. The typed prefix does
// not filter. The second argument of remove-label gets no candidates and no list call. A failing
// list leaves only the directive.
TEST_F(WidgetTest, NameCompletion) {
  struct Case {
    std::vector<std::string> args;
    bool failList;
    std::string out;
    int lists;
  } cases[] = {
      {{"__complete", "widget", "enable-protection", ""}, false, "alpha\n8\nbeta\n:4\n", 1},
      // The typed text does not filter.
      {{"__complete", "widget", "add-label", "zz"}, false, "alpha\n8\nbeta\n:4\n", 1},
      {{"__complete", "widget", "remove-label", "alpha", ""}, false, ":4\n", 0},
      {{"__complete", "widget", "enable-protection", ""}, true, ":4\n", 1},
  };
  // Five seconds unless the run says otherwise.
  EXPECT_EQ(cli_.completionTimeout, std::chrono::seconds(5));
  for (const auto& c : cases) {
    SCOPED_TRACE(base::Join(c.args, " "));
    kind_.failList = c.failList;
    kind_.lists = 0;
    kind_.lastDeadlineLeft.reset();
    ASSERT_FALSE(run(c.args));
    EXPECT_EQ(out_.str(), c.out);
    EXPECT_EQ(err_.str(), "Completion ended with directive: nofilecomp\n");
    EXPECT_EQ(kind_.lists, c.lists);
    // A remaining time between zero and completionTimeout shows list ran under a deadline no
    // longer than the timeout.
    if (c.lists > 0) {
      // The API is asked under a short deadline of its own.
      ASSERT_TRUE(kind_.lastDeadlineLeft.has_value());
      EXPECT_LE(*kind_.lastDeadlineLeft, cli_.completionTimeout);
      EXPECT_GT(*kind_.lastDeadlineLeft, base::Duration(0));
    }
  }

  // Without a list callback at completion time: nothing, and no call.
  record_->list = nullptr;
  // With no list callback the directive alone is printed and nothing is counted.
  ASSERT_FALSE(run({"__complete", "widget", "enable-protection", ""}));
  EXPECT_EQ(out_.str(), ":4\n");
}

// Each reference is resolved, del is called, and a line is printed per item. A returned action
// means the deletion started, and with --no-wait its ID and command go to standard error. No
// action, as for ID 9, means it is done. References run in order and the first failure ends the
// run, after one list call each, so beta and gamma cost two.
TEST_F(WidgetTest, DeleteAnnouncesAnActionWithNoWait) {
  std::vector<int64_t> deleted;
  record_->del = [&deleted](const base::Context&, CLI&,
                            int64_t id) -> base::Result<std::optional<api::Action>> {
    deleted.push_back(id);
    if (id == 9) return std::optional<api::Action>();
    api::Action a;
    a.id = 100 + id;
    a.command = "delete_widget";
    a.status = "running";
    return std::optional<api::Action>(a);
  };
  ASSERT_FALSE(run({"widget", "delete", "--no-wait", "alpha", "beta"}));
  EXPECT_EQ(out_.str(), "Deletion of widget 7 started\nWidget 9 deleted\n");
  EXPECT_EQ(err_.str(), "Action 107 (delete_widget) started\n");
  EXPECT_EQ(deleted, (std::vector<int64_t>{7, 9}));

  // The second reference fails: the first stays deleted, the third is never looked at.
  deleted.clear();
  kind_.lists = 0;
  // --no-wait in the previous run set noWait on cli_, which persists between runs, so it is
  // cleared before a run without the flag.
  cli_.noWait = false;
  base::Error err = run({"widget", "delete", "beta", "gamma", "alpha"});
  EXPECT_EQ(err.Message(), "widget not found: gamma");
  EXPECT_EQ(out_.str(), "Widget 9 deleted\n");
  EXPECT_EQ(deleted, (std::vector<int64_t>{9}));
  EXPECT_EQ(kind_.lists, 2);

  deleted.clear();
  cli_.noWait = false;
  // With -q the started line, the deleted line and the action notice are all suppressed.
  ASSERT_FALSE(run({"-q", "widget", "delete", "--no-wait", "alpha"}));
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "");
  cli_.quiet = false;
}

// An action as the API returns it once it has ended well.
api::Action finished(int64_t id, std::string command) {
  // Success with full progress makes a wait on this action end at once, so the client is never
  // asked.
  api::Action a;
  a.id = id;
  a.command = std::move(command);
  a.status = "success";
  a.progress = 100;
  return a;
}

TEST_F(WidgetTest, ActionVerbRows) {
  // Waiting asks the run's client; the actions here have ended already, so it is not called.
  cli_.client = std::make_shared<api::ClientWithResponses>();
  struct request {
    std::string verb;
    int64_t id;
    std::string body;
    // Defaulted equality lets the log be compared to each case's expected requests.
    bool operator==(const request&) const = default;
  };
  std::vector<request> log;
  // target and size are shared between the flag setup and the action function, which both keep
  // them beyond this scope in the built commands.
  auto target = std::make_shared<std::string>();
  auto size = std::make_shared<int64_t>(0);
  std::vector<Verb<Widget>> rows = {
      // A body-less action whose confirmation reports the finished change.
      {"poke <widget>", "Poke a widget",
       [&log](const base::Context&, CLI&, const Widget& w,
              const cmd::Args&) -> base::Result<ActionStarted> {
         log.push_back({"poke", w.id, ""});
         // The second text is printed after a completed wait and the third with --no-wait; the
         // empty third means poke prints nothing on standard output under --no-wait.
         return startedBy(finished(100 + w.id, "poke_widget"),
                          fmt::format("Widget {} poked\n", w.id), "");
       }},
      // Own flags that build the body; the confirmation reports an accepted request.
      {"attach --to <thing> <widget>", "Attach a widget",
       [&log, target](const base::Context&, CLI&, const Widget& w,
                      const cmd::Args&) -> base::Result<ActionStarted> {
         log.push_back({"attach", w.id, *target});
         // Without a third text the confirmation is printed whether the run waits or not, as the
         // --no-wait attach case shows.
         return startedBy(finished(200 + w.id, "attach_widget"),
                          fmt::format("Widget {} attached to {}\n", w.id, *target));
       },
       [target](cmd::Command& cmd) {
         cmd.Flags().String(target.get(), "to", 0, "", "thing (required)");
         // A missing --to stops the command before the action runs, and the case expects it not to
         // be a usage error.
         cmd.MarkFlagRequired("to");
       }},
      // A check before the lookup and one against the item before anything is sent.
      {"grow --size <n> <widget>", "Grow a widget",
       [&log, size](const base::Context&, CLI&, const Widget& w,
                    const cmd::Args&) -> base::Result<ActionStarted> {
         // Runs after the lookup: --size 5 against widget 7 fails as a usage error and nothing is
         // logged.
         if (*size <= w.id) return base::usageErrorf("must grow past {}", w.id);
         log.push_back({"grow", w.id, std::to_string(*size)});
         return startedBy(finished(300 + w.id, "grow_widget"),
                          fmt::format("Widget {} grown\n", w.id), "Growth of widget started\n");
       },
       [size](cmd::Command& cmd) { cmd.Flags().Int(size.get(), "size", 0, 0, "size"); },
       [size](const cmd::Args&) -> base::Error {
         // Runs before the reference is looked up, so --size -1 with the unknown gamma reports the
         // size, not "widget not found".
         if (*size < 0) return base::usageError("no negative size");
         return {};
       }},
      // Requested data is printed in every case; a reply without action waits for nothing.
      {"reveal <widget> [<what>]",
       "Reveal a widget's secret",
       [&log](const base::Context&, CLI&, const Widget& w,
              const cmd::Args& args) -> base::Result<ActionStarted> {
         log.push_back({"reveal", w.id, args.size() > 1 ? args[1] : ""});
         // No action, a confirmation, and data that is printed even under -q, as the "-q widget
         // reveal beta" case shows.
         return ActionStarted{std::nullopt, "Secret revealed\n", std::nullopt, "Secret: s3\n"};
       },
       {},
       {},
       rangeArgs(1, 2),
       false},
      // A request that fails: nothing printed.
      {"break <widget>", "Break a widget",
       [](const base::Context&, CLI&, const Widget&,
          const cmd::Args&) -> base::Result<ActionStarted> {
         // A 204 reply with no payload: actionFrom turns it into an error naming "break" and the
         // status, so nothing is printed.
         std::optional<ActionOnly> none;
         api::HttpResponse resp;
         resp.status = 204;
         return startedBy(actionFrom(none, &resp, "break"), "never\n");
       }},
  };
  // extra_ runs inside run, so the verbs are added to each freshly built group.
  extra_ = [&](cmd::Command& group) { addVerbs(cli_, group, record_, rows); };

  struct Case {
    std::vector<std::string> args;
    std::string out, err;  // err: standard error, then the error message, if any
    std::vector<request> sent;
    // Defaults to false, so only cases that set it expect a UsageError.
    bool usage = false;
  } cases[] = {
      {{"widget", "poke", "alpha"},
       "Widget 7 poked\n",
       "Waiting for poke_widget ... done\n",
       {{"poke", 7, ""}}},
      {{"widget", "poke", "--no-wait", "beta"},
       "",
       "Action 109 (poke_widget) started\n",
       {{"poke", 9, ""}}},
      {{"-q", "widget", "poke", "alpha"}, "", "", {{"poke", 7, ""}}},
      {{"widget", "poke", "alpha", "beta"},
       "",
       "vyr widget poke expects 1 argument(s), got 2\nUsage: vyr widget poke <widget> [flags]",
       {},
       true},
      {{"widget", "poke", "gamma"}, "", "widget not found: gamma", {}},
      {{"widget", "attach", "--to", "rack", "9"},
       "Widget 9 attached to rack\n",
       "Waiting for attach_widget ... done\n",
       {{"attach", 9, "rack"}}},
      {{"widget", "attach", "--no-wait", "--to", "rack", "alpha"},
       "Widget 7 attached to rack\n",
       "Action 207 (attach_widget) started\n",
       {{"attach", 7, "rack"}}},
      {{"widget", "attach", "alpha"}, "", "required flag(s) \"to\" not set", {}},
      {{"widget", "grow", "--size", "20", "alpha"},
       "Widget 7 grown\n",
       "Waiting for grow_widget ... done\n",
       {{"grow", 7, "20"}}},
      {{"widget", "grow", "--no-wait", "--size", "20", "alpha"},
       "Growth of widget started\n",
       "Action 307 (grow_widget) started\n",
       {{"grow", 7, "20"}}},
      {{"widget", "grow", "--size", "5", "alpha"}, "", "must grow past 7", {}, true},
      {{"widget", "grow", "--size", "-1", "gamma"}, "", "no negative size", {}, true},
      {{"widget", "reveal", "beta", "all"},
       "Secret revealed\nSecret: s3\n",
       "",
       {{"reveal", 9, "all"}}},
      {{"-q", "widget", "reveal", "beta"}, "Secret: s3\n", "", {{"reveal", 9, ""}}},
      {{"widget", "break", "alpha"}, "", "unexpected API response for break (HTTP 204)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(base::Join(c.args, " "));
    log.clear();
    *target = "";
    *size = 0;
    cli_.quiet = false;
    cli_.noWait = false;
    base::Error err = run(c.args);
    EXPECT_EQ(out_.str(), c.out);
    // Standard error and the error message are joined so one expected string checks both.
    EXPECT_EQ(err_.str() + err.Message(), c.err);
    EXPECT_EQ(err.Is<base::UsageError>(), c.usage);
    EXPECT_EQ(log, c.sent);
  }

  // The verbs complete their first argument with the kind's names.
  ASSERT_FALSE(run({"__complete", "widget", "poke", ""}));
  EXPECT_EQ(out_.str(), "alpha\n8\nbeta\n:4\n");
  ASSERT_FALSE(run({"widget", "--help"}));
  // The reveal row shows in group help with its short text, aligned like the generic commands.
  EXPECT_NE(out_.str().find("  reveal             Reveal a widget's secret\n"), std::string::npos);
  cli_.quiet = false;
}

// When a wait does not end in success, kept data is printed only if keepData is set, and the
// confirmation is never printed. An action with status error gives an ActionError. A cancelled
// context ends the wait on a running action with a different error.
TEST_F(WidgetTest, KeptDataOutlivesAWaitThatEndsEarly) {
  cli_.client = std::make_shared<api::ClientWithResponses>();
  std::string status;
  bool keep = false;
  std::vector<Verb<Widget>> rows = {
      {"reset <widget>", "Reset a widget",
       [&](const base::Context&, CLI&, const Widget& w,
           const cmd::Args&) -> base::Result<ActionStarted> {
         api::Action a = finished(400 + w.id, "reset_widget");
         a.status = status;
         a.progress = 0;
         ActionStarted s{a, "Widget reset\n", std::nullopt, "Secret: s3\n"};
         s.keepData = keep;
         return s;
       }},
  };
  extra_ = [&](cmd::Command& group) { addVerbs(cli_, group, record_, rows); };

  // The action's own failure: what it changed may have happened, the secret is printed.
  status = "error";
  for (bool k : {false, true}) {
    SCOPED_TRACE(k);
    keep = k;
    base::Error err = run({"widget", "reset", "alpha"});
    EXPECT_TRUE(err.Is<base::ActionError>());
    EXPECT_EQ(out_.str(), k ? "Secret: s3\n" : "");
  }

  // A wait that ends early (here interrupted) keeps the secret only when asked to.
  ctx_.Cancel();
  status = "running";
  for (bool k : {false, true}) {
    SCOPED_TRACE(k);
    keep = k;
    base::Error err = run({"widget", "reset", "alpha"});
    ASSERT_TRUE(err);
    EXPECT_FALSE(err.Is<base::ActionError>());
    EXPECT_EQ(out_.str(), k ? "Secret: s3\n" : "");
  }
}

// EachPage asks page 1 first, then the page the callback names as next. It stops when no next page
// is named, when the named page is not larger than the current one, or when a page has no items. A
// callback error stops paging and is returned unchanged.
TEST(PagingTest, StopsAtTheLastPage) {
  struct Case {
    std::string name;
    // Per page asked: its item count and next page (0: none).
    std::vector<std::pair<std::size_t, int64_t>> pages;
    std::vector<int64_t> asked;
  } cases[] = {
      {"one page", {{3, 0}}, {1}},
      {"three pages", {{50, 2}, {50, 3}, {7, 0}}, {1, 2, 3}},
      {"next page not larger", {{50, 2}, {50, 2}}, {1, 2}},
      {"next page going back", {{50, 3}, {50, 1}}, {1, 3}},
      {"empty page", {{50, 2}, {0, 3}}, {1, 2}},
      {"first page empty", {{0, 2}}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int64_t> asked;
    base::Error err = api::EachPage([&](int64_t page) -> base::Result<api::PageEnd> {
      // at() throws if EachPage asks for more pages than the case lists, failing the test instead
      // of reading past the end.
      const auto& p = c.pages.at(asked.size());
      asked.push_back(page);
      return api::PageEnd{p.first, p.second == 0 ? std::nullopt : std::optional<int64_t>(p.second)};
    });
    EXPECT_FALSE(err);
    EXPECT_EQ(asked, c.asked);
  }
  int calls = 0;
  base::Error err = api::EachPage([&](int64_t) -> base::Result<api::PageEnd> {
    if (++calls == 2) return base::NewError("page failed");
    // Every good page names the next one, so only the error on the second call ends the loop.
    return api::PageEnd{50, calls + 1};
  });
  EXPECT_EQ(err.Message(), "page failed");
  EXPECT_EQ(calls, 2);
}

// Pages far below the item and page bounds, of large items: the list stops once the text of
// its pages together passes kMaxListBytes, before it asks for the next page.
TEST(PagingTest, BoundsTheTextOfAllPages) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  // Worked numbers against the 256 MiB bound. Four pages of 64 MiB reach it exactly and pass, but
  // one byte more per page totals 256 MiB + 4 after page 4 and is refused. Pages of 2 MiB reach it
  // at page 128, so page 129 is asked and passes it, while a list ending at 128 succeeds. Pages a
  // byte short total 256 MiB - 128 after 128 pages, so page 129 is still asked.
  struct Case {
    std::string name;
    std::size_t pageBytes;  // every page's text, one item each
    std::size_t lastPage;   // the page that names no next page (0: every page names one)
    bool refused;
    std::size_t asked;
  } cases[] = {
      {"at the bound in pages of 64 MiB", 64 * kMiB, 4, false, 4},
      {"a byte over it in pages of 64 MiB", 64 * kMiB + 1, 4, true, 4},
      {"past it in pages of 2 MiB", 2 * kMiB, 0, true, 129},
      {"at it in pages of 2 MiB", 2 * kMiB, 128, false, 128},
      {"past it in pages of a byte less", 2 * kMiB - 1, 0, true, 129},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t asked = 0;
    base::Error err = api::EachPage([&](int64_t page) -> base::Result<api::PageEnd> {
      ++asked;
      // Pages are numbered from 1; c.lastPage of 0 never matches, so every page names a next one.
      bool last = c.lastPage != 0 && static_cast<std::size_t>(page) == c.lastPage;
      return api::PageEnd{1, last ? std::nullopt : std::optional<int64_t>(page + 1), c.pageBytes};
    });
    EXPECT_EQ(asked, c.asked);
    if (c.refused) {
      EXPECT_EQ(err.Message(), "the API's list is too long (more than 256 MiB)");
    } else {
      EXPECT_FALSE(err) << err.Message();
    }
  }
  EXPECT_EQ(api::kMaxListBytes, 256 * kMiB);
}

struct Gadget {
  // Covers each member type the column helpers render: optional text and integer, plain text,
  // bool, status, protection, labels and time.
  int64_t id = 0;
  std::optional<std::string> name;
  std::string note;
  std::optional<int64_t> server;
  bool locked = false;
  api::ActionStatus status;
  api::Protection protection;
  api::Labels labels;
  base::Time created;
};

TEST(ColumnsTest, SharedAndMemberCells) {
  Gadget g;
  g.id = 42;
  g.note = "n";
  g.locked = true;
  g.status = "running";
  g.protection.delete_ = true;
  g.labels = api::Labels(std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}});
  // With ColumnNames the columns come out alphabetically here. Missing optionals, a default time
  // and protection off print -, true prints yes, and labels print as sorted key=value pairs joined
  // by ", ". Passing true drops the header, and a given list of names picks the columns in its own
  // order.
  auto table =
      tableOf<Gadget>({idColumn<Gadget>(), nameColumn<Gadget>(), column("note", &Gadget::note),
                       column("server", &Gadget::server), column("locked", &Gadget::locked),
                       column("status", &Gadget::status), protectionColumn<Gadget>(),
                       labelsColumn<Gadget>(), createdColumn<Gadget>()});
  base::StringWriter w;
  ASSERT_FALSE(table->Render(w, {g}, false, table->ColumnNames()));
  EXPECT_EQ(w.str(),
            "CREATED   ID   LABELS     LOCKED   NAME   NOTE   PROTECTION   SERVER   STATUS\n"
            "-         42   a=1, b=2   yes      -      n      delete       -        running\n");
  g.name = "web";
  g.server = 7;
  g.protection.delete_ = false;
  w.clear();
  ASSERT_FALSE(table->Render(w, {g}, true, {"name", "server", "protection"}));
  EXPECT_EQ(w.str(), "web   7   -\n");
}

TEST(LabelFlagsTest, NoneGivenLeavesTheMemberOut) {
  // parseLabelFlags gives null Labels, leaving the member out, both with no flags and with flags
  // of only blanks and commas. Pairs from all flags merge, and a later key wins (a=3).
  base::Result<api::Labels> none = parseLabelFlags({});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->IsNull());
  base::Result<api::Labels> blank = parseLabelFlags({" , "});
  ASSERT_TRUE(blank.ok());
  EXPECT_TRUE(blank->IsNull());
  base::Result<api::Labels> two = parseLabelFlags({"a=1,b=2", "a=3"});
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(*two, api::Labels(std::map<std::string, std::string>{{"a", "3"}, {"b", "2"}}));
  EXPECT_EQ(parseLabelFlags({"x"}).error().Message(), "invalid label \"x\": expected key=value");
}

// A typed reply of the shape the generator writes.
struct WidgetReply {
  // Shaped like a generated reply: raw body, HTTP response, optional parsed 201 payload, the
  // operation used in error messages, and payload() exposing that payload to expect.
  std::string Body;
  api::HttpResponse HTTPResponse;
  std::optional<ActionOnly> JSON201;
  static constexpr std::string_view kOperation = "POST /widgets/{id}/actions/poke";
  using Payload = ActionOnly;
  std::optional<Payload>& payload() { return JSON201; }
  const std::optional<Payload>& payload() const { return JSON201; }
};

TEST(ExpectTest, LabelsOfTypedReplies) {
  WidgetReply ok;
  ok.HTTPResponse.status = 201;
  ok.JSON201 = ActionOnly{finished(5, "poke")};
  // expect returns the payload when present; actionFrom goes one step further, to its action.
  base::Result<ActionOnly> got = expect(base::Result<WidgetReply>(ok));
  ASSERT_OK(got);
  EXPECT_EQ(got->action.id, 5);
  base::Result<api::Action> action = actionFrom(base::Result<WidgetReply>(ok), "poke");
  ASSERT_OK(action);
  EXPECT_EQ(action->id, 5);

  WidgetReply empty;
  empty.HTTPResponse.status = 200;
  // Without a payload the error names kOperation and the status; a label given as the second
  // argument replaces the operation text.
  EXPECT_EQ(expect(base::Result<WidgetReply>(empty)).error().Message(),
            "unexpected API response for POST /widgets/{id}/actions/poke (HTTP 200)");
  EXPECT_EQ(expect(base::Result<WidgetReply>(empty), "poke").error().Message(),
            "unexpected API response for poke (HTTP 200)");
  EXPECT_EQ(actionFrom(base::Result<WidgetReply>(empty), "attach-to-network").error().Message(),
            "unexpected API response for attach-to-network (HTTP 200)");
  // A failed send stays what it was.
  base::Result<WidgetReply> failed = base::NewError("connection refused");
  EXPECT_EQ(expect(failed).error().Message(), "connection refused");
  EXPECT_EQ(actionFrom(failed, "poke").error().Message(), "connection refused");
}

}  // namespace
}  // namespace vyr::cli
