// The image commands run in-process against the test process's fake API: the list with its type
// and location filters and label selectors judged here, describe, update, delete and the label
// and protection verbs.
#include <sstream>
#include <string>
#include <vector>

#include "group_commands.h"

namespace vyr::testing::image_commands {
namespace {

using nlohmann::json;

// Four images, one of each type, with IDs 1, 7, 9 and 12. Image 7 has a null name and delete
// protection. Image 9 has null protection, no locations, a deprecation time and an empty tmp
// label. Image 12 has no protection member and tmp=1. Image 1 has no labels. The selector and
// describe cases below depend on exactly these differences.
json Images() {
  return {
      {{"id", 1},
       {"type", "system"},
       {"name", "debian-12"},
       {"description", "Debian 12"},
       {"architecture", "x86"},
       {"os_flavor", "debian"},
       {"os_version", "12"},
       {"status", "available"},
       {"disk_size", 5},
       {"locations", {"lok1", "lok3"}},
       {"labels", json::object()},
       {"protection", {{"delete", false}}},
       {"created", RFC3339(kY1)}},
      {{"id", 7},
       {"type", "snapshot"},
       {"name", nullptr},
       {"description", "web backup"},
       {"architecture", "x86"},
       {"os_flavor", "debian"},
       {"status", "available"},
       {"image_size", 1.25},
       {"disk_size", 20},
       {"created_from", 42},
       {"locations", {"lok3"}},
       {"labels", {{"env", "prod"}}},
       {"protection", {{"delete", true}}},
       {"created", RFC3339(kH3)}},
      {{"id", 9},
       {"type", "backup"},
       {"name", "nightly"},
       {"description", "nightly 42"},
       {"architecture", "arm"},
       {"os_flavor", "ubuntu"},
       {"os_version", "24.04"},
       {"status", "creating"},
       {"image_size", 0.5},
       {"disk_size", 40},
       {"created_from", 43},
       {"locations", json::array()},
       {"labels", {{"env", "staging"}, {"tmp", ""}}},
       {"protection", nullptr},
       {"created", RFC3339(kD2)},
       {"deprecated", RFC3339(kM45)}},
      {{"id", 12},
       {"type", "app"},
       {"name", "wordpress"},
       {"description", "WordPress"},
       {"architecture", "x86"},
       {"os_flavor", "debian"},
       {"os_version", "12"},
       {"status", "available"},
       {"disk_size", 10},
       {"locations", {"lok1"}},
       {"labels", {{"env", "prod"}, {"tmp", "1"}}},
       {"created", RFC3339(kD2)}},
  };
}

// The elements from index from up to but not including to are copied into a new array, so
// Slice(Images(), 0, 3) gives images 1, 7 and 9.
json Slice(const json& all, size_t from, size_t to) {
  return json(std::vector<json>(all.begin() + static_cast<long>(from),
                                all.begin() + static_cast<long>(to)));
}

class ImageCommandsTest : public GroupCommandsTest {
 protected:
  void SetUp() override {
    GroupCommandsTest::SetUp();
    // The fake starts without its default catalog, so the seeded images are the only ones that can
    // appear.
    resetWithoutCatalog();
  }

  void seedImages() { seed({{"images", Images()}}); }

  // The IDs the list shows with these flags.
  std::vector<int> ids(const std::vector<std::string>& flags) {
    // Only the ID column is shown and the header is dropped, so the output is just the IDs
    // separated by white space.
    RunResult r = run(Cat({"image", "list", "-o", "columns=id", "-o", "noheader"}, flags));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.code, 0);
    std::vector<int> got;
    std::istringstream in(r.out);
    // Reading stops at the first text that is not a number, so unexpected output shows up as
    // missing IDs.
    for (int id; in >> id;) got.push_back(id);
    return got;
  }
};

// An image_size that is absent shows "-". disk_size is shown as a whole number of GB and
// image_size with two decimals, so 0.5 becomes "0.50 GB". The deprecated column shows only the
// date.
TEST_F(ImageCommandsTest, DefaultAndAllColumns) {
  seed({{"images", Slice(Images(), 0, 3)}});
  EXPECT_EQ(
      run({"image", "list"}),
      Out("ID   TYPE       NAME        DESCRIPTION   ARCHITECTURE   IMAGE SIZE   DISK SIZE   "
          "CREATED                   DEPRECATED\n"
          "1    system     debian-12   Debian 12     x86            -            5 GB        " +
          Cell(kY1) +
          "   -\n"
          "7    snapshot   -           web backup    x86            1.25 GB      20 GB       " +
          Cell(kH3) +
          "   -\n"
          "9    backup     nightly     nightly 42    arm            0.50 GB      40 GB       " +
          Cell(kD2) + "   " + FormatUTC(kM45, "%Y-%m-%d") + "\n"));
  // The plain list sends one GET with no query.
  EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/images", "", ""}}));
  // The ls alias takes an explicit column set. Locations and labels are joined with ", ", and an
  // empty label value shows as "tmp=". Protection shows "delete" only when delete is true; false
  // and null both show "-". Ages are rounded down to one unit, so 3h1m shows as 3h, 49 hours as 2d
  // and 400 days as 1y.
  EXPECT_EQ(run({"image", "ls", "-o",
                 "columns=os_flavor,os_version,status,created_from,locations,labels,protection,"
                 "age"}),
            Out("OS FLAVOR   OS VERSION   STATUS      CREATED FROM   LOCATIONS    LABELS          "
                "    PROTECTION   AGE\n"
                "debian      12           available   -              lok1, lok3   -               "
                "    -            1y\n"
                "debian      -            available   42             lok3         env=prod        "
                "    delete       3h\n"
                "ubuntu      24.04        creating    43             -            env=staging, "
                "tmp=   -            2d\n"));
}

TEST_F(ImageCommandsTest, JSONKeepsTheModel) {
  seed({{"images", Slice(Images(), 1, 2)}});
  json got = json::parse(run({"image", "list", "-o", "json"}).out, nullptr, false);
  ASSERT_TRUE(got.is_array());
  EXPECT_TRUE(got[0]["name"].is_null());
  EXPECT_EQ(got[0]["image_size"], 1.25);
  EXPECT_EQ(got[0]["created_from"], 42);
}

struct FilterCase {
  std::vector<std::string> flags;
  // The raw query text expected on the single GET /v1/images.
  std::string query;     // sent
  std::vector<int> ids;  // kept
};

// A single type is sent to the API as type=…. Two or more types, given as a comma list or as
// repeated -t, send no type query and are filtered after the reply. The IDs stay in the API's
// order, so "backup,snapshot" still gives 7 then 9.
TEST_F(ImageCommandsTest, TypeFilters) {
  seedImages();
  const FilterCase cases[] = {
      {{"--type", "snapshot"}, "type=snapshot", {7}},
      {{"-t", "snapshot"}, "type=snapshot", {7}},
      {{"--type", "snapshot,backup"}, "", {7, 9}},
      {{"-t", "snapshot", "-t", "backup"}, "", {7, 9}},
      {{"-t", "backup,snapshot"}, "", {7, 9}},
      {{"-t", "system", "-t", "app"}, "", {1, 12}},
      {{}, "", {1, 7, 9, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    // Each case clears the log so that sent() holds only that case's request.
    fake_->ClearLog();
    EXPECT_EQ(ids(c.flags), c.ids);
    EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/images", c.query, ""}}));
  }
}

// The scripted reply returns all four images for the type=snapshot query. Seeing all four listed
// proves that a single type is not filtered again locally.
TEST_F(ImageCommandsTest, OneTypeIsLeftToTheAPI) {
  // The API's answer is taken as it is: one type is not filtered again.
  seedImages();
  fake_->Script({{{"method", "GET"},
                  {"path", "/v1/images"},
                  {"query", "type=snapshot"},
                  {"body", {{"images", Images()}}}}});
  EXPECT_EQ(ids({"-t", "snapshot"}), (std::vector<int>{1, 7, 9, 12}));
}

// A location is always sent as a query, after type when both are given. Label selectors are never
// sent and are judged locally. "env!=prod" keeps image 1, which has no env label. "tmp" matches
// image 9 even though its value is empty. "env=prod,!tmp" drops image 12 because it has tmp. An
// empty -l filters nothing.
TEST_F(ImageCommandsTest, LocationAndSelector) {
  seedImages();
  const FilterCase cases[] = {
      {{"--location", "lok1"}, "location=lok1", {1, 12}},
      {{"--location", "lok1", "-l", "env=prod"}, "location=lok1", {12}},
      {{"--location", "lok3", "-t", "snapshot"}, "type=snapshot&location=lok3", {7}},
      {{"-l", "env=prod,!tmp"}, "", {7}},
      {{"-l", "env!=prod"}, "", {1, 9}},
      {{"-l", "tmp"}, "", {9, 12}},
      {{"-l", "env==staging"}, "", {9}},
      {{"-l", "!env", "-t", "system,app"}, "", {1}},
      {{"-l", ""}, "", {1, 7, 9, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    fake_->ClearLog();
    EXPECT_EQ(ids(c.flags), c.ids);
    EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/images", c.query, ""}}));
  }
}

// Each of these refusals exits with code 2. Type names are case-sensitive, and the first bad type
// is reported. Set-based selectors and unknown operators are refused. A selector of only spaces is
// refused, although an empty one is accepted above.
TEST_F(ImageCommandsTest, RefusedBeforeAnyRequest) {
  seedImages();
  auto invalid = [](const std::string& type) {
    return "error: invalid image type " + type + " (use system, app, snapshot or backup)\n";
  };
  const std::string setBased = "error: set-based label selectors are not supported for images\n";
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  } cases[] = {
      {{"-t", "Snapshot"}, invalid("\"Snapshot\"")},
      {{"-t", "snapshot,iso"}, invalid("\"iso\"")},
      {{"-t", "iso", "-t", "bad"}, invalid("\"iso\"")},
      {{"-l", "env in (prod,staging)"}, setBased},
      {{"-l", "env notin (a)", "--location", "lok1"}, setBased},
      {{"-l", "  "}, "error: label selector must not be empty\n"},
      {{"-l", "a~b"}, "error: invalid label selector term \"a~b\"\n"},
      {{"extra"},
       "error: unknown command \"extra\" for \"vyr image list\"\n"
       "Run 'vyr image list --help' for usage.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    EXPECT_EQ(run(Cat({"image", "list"}, c.flags)), Fail(c.err, 2));
  }
  // The log is checked once after all cases, so none of the refused runs may have sent anything.
  EXPECT_EQ(sent(), std::vector<Sent>{});
}

// A 200 reply that is not JSON is an error naming the method and the path without the /v1 prefix.
// An error reply is shown as its message followed by its code in parentheses. Both exit with 1.
TEST_F(ImageCommandsTest, APIErrors) {
  fake_->Script({{{"method", "GET"},
                  {"path", "/v1/images"},
                  {"status", 200},
                  {"raw", "x"},
                  {"content_type", "text/plain"}}});
  EXPECT_EQ(run({"image", "list"}),
            Fail("error: unexpected API response for GET /images (HTTP 200)\n", 1));
  fake_->Script({{{"method", "GET"},
                  {"path", "/v1/images"},
                  {"status", 503},
                  {"code", "maintenance"},
                  {"message", "down"}}});
  EXPECT_EQ(run({"image", "list"}), Fail("error: down (maintenance)\n", 1));
}

TEST_F(ImageCommandsTest, Help) {
  RunResult r = run({"image", "list", "--help"});
  EXPECT_EQ(r.code, 0);
  // rfind with position 0 succeeds only at the start, so this checks that the help begins with
  // this text. The Columns line lists every column in alphabetical order.
  EXPECT_EQ(r.out.rfind("List images.\n\nColumns: age, architecture, created, created_from, "
                        "deprecated, description, disk_size, id, image_size, labels, locations, "
                        "name, os_flavor, os_version, protection, status, type\n\nUsage:\n  vyr "
                        "image list [options] [flags]\n\nAliases:\n  list, ls\n",
                        0),
            0u)
      << r.out;
  for (const char* text :
       {"only images of this type: system, app, snapshot, backup (repeatable)", "--location string",
        "only images available in this location", "-t, --type strings"}) {
    EXPECT_TRUE(Holds(r.out, text));
  }
  // The group command with no subcommand prints its help and exits with 0.
  RunResult group = run({"image"});
  EXPECT_EQ(group.code, 0);
  EXPECT_EQ(group.out.rfind("Manage images (system images and snapshots)\n", 0), 0u) << group.out;
  EXPECT_TRUE(Holds(group.out,
                    "Available Commands:\n"
                    "  add-label          Add labels to an image\n"
                    "  delete             Delete one or more images\n"
                    "  describe           Describe an image\n"
                    "  disable-protection Disable resource protection for an image\n"
                    "  enable-protection  Enable resource protection for an image\n"
                    "  list               List images\n"
                    "  remove-label       Remove labels from an image\n"
                    "  update             Update an image\n\n"));
}

// Desc(14) pads each "key:" to 14 characters, so the value of the longest key, "Architecture:" or
// "Created From:" (13 characters), starts after one space. A null name shows "-". Delete
// protection shows yes or no.
TEST_F(ImageCommandsTest, DescribeLayouts) {
  seedImages();
  EXPECT_EQ(run({"image", "describe", "7"}),
            Out(Desc(14, {{"ID", "7"},
                          {"Type", "snapshot"},
                          {"Status", "available"},
                          {"Name", "-"},
                          {"Description", "web backup"},
                          {"Created", LongTime(kH3, "3h")},
                          {"Image Size", "1.25 GB"},
                          {"Disk Size", "20 GB"},
                          {"OS Flavor", "debian"},
                          {"OS Version", "-"},
                          {"Architecture", "x86"},
                          {"Created From", "42"},
                          {"Locations", "lok3"}}) +
                "Protection:\n  Delete: yes\nLabels:\n  env: prod\n"));
  EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/images/7", "", ""}}));
  // No protection member: no section; a deprecation time.
  EXPECT_EQ(run({"image", "describe", "nightly"}),
            Out(Desc(14, {{"ID", "9"},
                          {"Type", "backup"},
                          {"Status", "creating"},
                          {"Name", "nightly"},
                          {"Description", "nightly 42"},
                          {"Created", LongTime(kD2, "2d")},
                          {"Image Size", "0.50 GB"},
                          {"Disk Size", "40 GB"},
                          {"OS Flavor", "ubuntu"},
                          {"OS Version", "24.04"},
                          {"Architecture", "arm"},
                          {"Created From", "43"},
                          {"Locations", "-"},
                          {"Deprecated", LongTime(kM45, "45m")}}) +
                "Labels:\n  env: staging\n  tmp: -\n"));
  // An image without image_size drops the Image Size row entirely rather than showing "-". A label
  // map with no entries prints "No labels" on the Labels line itself.
  EXPECT_EQ(run({"image", "describe", "debian-12"}),
            Out(Desc(14, {{"ID", "1"},
                          {"Type", "system"},
                          {"Status", "available"},
                          {"Name", "debian-12"},
                          {"Description", "Debian 12"},
                          {"Created", LongTime(kY1, "1y")},
                          {"Disk Size", "5 GB"},
                          {"OS Flavor", "debian"},
                          {"OS Version", "12"},
                          {"Architecture", "x86"},
                          {"Created From", "-"},
                          {"Locations", "lok1, lok3"}}) +
                "Protection:\n  Delete: no\nLabels:   No labels\n"));
}

// "+7" and "007" are read as ID 7 and fetched directly. A name is resolved through the full list.
// "0" is not taken as an ID, so it is searched by name in the list and not found, which exits with
// 1.
TEST_F(ImageCommandsTest, References) {
  seedImages();
  struct Case {
    std::string ref;
    std::vector<Sent> sent;
    int code;
  } cases[] = {
      {"+7", {{"GET", "/v1/images/7", "", ""}}, 0},
      {"007", {{"GET", "/v1/images/7", "", ""}}, 0},
      {"nightly", {{"GET", "/v1/images", "", ""}}, 0},
      {"0", {{"GET", "/v1/images", "", ""}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    fake_->ClearLog();
    EXPECT_EQ(run({"image", "describe", c.ref, "-o", "json"}).code, c.code);
    EXPECT_EQ(sent(), c.sent);
  }
  // Name matching is case-sensitive. An unknown numeric ID gets the API's not_found error, because
  // it is fetched directly.
  EXPECT_EQ(run({"image", "describe", "Nightly"}), Fail("error: image not found: Nightly\n", 1));
  EXPECT_EQ(run({"image", "describe", "99"}), Fail("error: image not found (not_found)\n", 1));
}

// An empty reference is looked up by name in the list and fails, even though image 7 has no name.
// For every verb only the list GET is sent.
TEST_F(ImageCommandsTest, AnEmptyReferenceNeverPicksANamelessImage) {
  seedImages();
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"describe", ""},
                                             {"delete", ""},
                                             {"update", "--description", "x", ""},
                                             {"add-label", "", "a=b"},
                                             {"enable-protection", ""}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    fake_->ClearLog();
    EXPECT_EQ(run(Cat({"image"}, args)), Fail("error: image not found: \n", 1));
    EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/images", "", ""}}));
  }
  // Image 7 still exists, so the empty delete did not reach it.
  EXPECT_FALSE(record("images", 7).is_null());
}

TEST_F(ImageCommandsTest, UpdateDescription) {
  seedImages();
  for (const auto& [value, body] : std::vector<std::pair<std::string, std::string>>{
           {"new text", R"({"description":"new text"})"}, {"", R"({"description":""})"}}) {
    SCOPED_TRACE(value);
    fake_->ClearLog();
    EXPECT_EQ(run({"image", "update", "--description", value, "nightly"}),
              Out("Image 9 updated\n"));
    // A name costs one list GET. The PUT carries only the description, and an empty value is sent
    // as "" rather than being left out.
    EXPECT_EQ(sent(), (std::vector<Sent>{{"GET", "/v1/images", "", ""},
                                         {"PUT", "/v1/images/9", "", body}}));
  }
  EXPECT_EQ(record("images", 9)["description"], "");
  // With -q the success line is suppressed, and the --description=x form is accepted.
  EXPECT_EQ(run({"image", "update", "-q", "--description=x", "7"}), Out(""));
}

TEST_F(ImageCommandsTest, UpdateRefused) {
  seedImages();
  // A missing --description or a missing image argument is refused with code 2 before any request
  // is sent.
  EXPECT_EQ(run({"image", "update", "7"}),
            Fail("error: nothing to update: pass --description\n", 2));
  EXPECT_EQ(run({"image", "update", "--description", "x"}),
            Fail("error: vyr image update expects 1 argument(s), got 0\n"
                 "Usage: vyr image update --description <text> <image> [flags]\n",
                 2));
  EXPECT_EQ(sent(), std::vector<Sent>{});
  // An empty text body on a 200 PUT is refused. The message names the route pattern /images/{id},
  // not the concrete path.
  fake_->Script({{{"method", "PUT"},
                  {"path", "/v1/images/7"},
                  {"status", 200},
                  {"raw", ""},
                  {"content_type", "text/plain"}}});
  EXPECT_EQ(run({"image", "update", "--description", "x", "7"}),
            Fail("error: unexpected API response for PUT /images/{id} (HTTP 200)\n", 1));
}

TEST_F(ImageCommandsTest, UpdateHelpAndCompletion) {
  RunResult r = run({"image", "update", "--help"});
  EXPECT_EQ(
      r.out.rfind("Update an image\n\nUsage:\n  vyr image update --description <text> <image> "
                  "[flags]\n",
                  0),
      0u)
      << r.out;
  EXPECT_TRUE(Holds(r.out, "--description string"));
  EXPECT_TRUE(Holds(r.out, "new description"));
  // update does not wait for an action, so it offers no --no-wait.
  EXPECT_FALSE(Holds(r.out, "--no-wait"));
  seedImages();
  // Completion offers each image's name, or its ID when it has none, in list order. The line ":4"
  // is the directive, and its name is the one kNoFileComp reports on stderr.
  EXPECT_EQ(run({"__complete", "image", "update", ""}),
            Out("debian-12\n7\nnightly\nwordpress\n:4\n", kNoFileComp));
}

// Each verb first resolves its image, by a direct GET for an ID or a list GET for a name. Labels
// are PUT as the whole merged map with keys in sorted order, so removing env from image 7 sends
// {}. Protection is PUT as an object, and delete resolves each argument in turn before its DELETE.
TEST_F(ImageCommandsTest, LabelsProtectionAndDelete) {
  seedImages();
  EXPECT_EQ(run({"image", "add-label", "nightly", "team=db"}),
            Out("Label(s) team added to image 9\n"));
  EXPECT_EQ(run({"image", "remove-label", "7", "env"}), Out("Label(s) env removed from image 7\n"));
  EXPECT_EQ(run({"image", "disable-protection", "7"}),
            Out("Resource protection disabled for image 7\n"));
  EXPECT_EQ(run({"image", "enable-protection", "9", "delete"}),
            Out("Resource protection enabled for image 9\n"));
  EXPECT_EQ(run({"image", "delete", "7", "wordpress", "--no-wait"}),
            Out("Image 7 deleted\nImage 12 deleted\n"));
  EXPECT_EQ(sent(),
            (std::vector<Sent>{
                {"GET", "/v1/images", "", ""},
                {"PUT", "/v1/images/9", "", R"({"labels":{"env":"staging","team":"db","tmp":""}})"},
                {"GET", "/v1/images/7", "", ""},
                {"PUT", "/v1/images/7", "", R"({"labels":{}})"},
                {"GET", "/v1/images/7", "", ""},
                {"PUT", "/v1/images/7", "", R"({"protection":{"delete":false}})"},
                {"GET", "/v1/images/9", "", ""},
                {"PUT", "/v1/images/9", "", R"({"protection":{"delete":true}})"},
                {"GET", "/v1/images/7", "", ""},
                {"DELETE", "/v1/images/7", "", ""},
                {"GET", "/v1/images", "", ""},
                {"DELETE", "/v1/images/12", "", ""},
            }));
  // Image 9 gained delete protection earlier in this test, so the API refuses its deletion and the
  // run exits with 1.
  EXPECT_EQ(run({"image", "delete", "9"}), Fail("error: image is protected (protected)\n", 1));
}

}  // namespace
}  // namespace vyr::testing::image_commands
