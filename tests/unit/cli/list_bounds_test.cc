// The bounds of a paged list: a list whose every page names a larger next page stops at its
// page bound, and one whose items run past the item bound stops there, for the lists, their
// JSON form and the name lookups that page through them. The pages come from a page source in
// the test process: thousands of them cost no HTTP server.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/command_run.h"
#include "vyr/api/http.h"
#include "vyr/api/list_read.h"
#include "vyr/base/error.h"

namespace vyr::testing {
namespace {

using api::EachPage;
using api::PageEnd;

TEST(ListBoundsTest, EachPageStopsAtItsBounds) {
  // Every page full and naming the next: the 2000th page is the last one asked.
  std::vector<int64_t> asked;
  base::Error err = EachPage([&](int64_t page) -> base::Result<PageEnd> {
    asked.push_back(page);
    return PageEnd{50, page + 1};
  });
  EXPECT_EQ(err.Message(), "the API's list is too long (more than 2000 pages)");
  ASSERT_EQ(asked.size(), 2000u);
  for (std::size_t i = 0; i < asked.size(); ++i) ASSERT_EQ(asked[i], int64_t(i) + 1);

  // A page that names the next page as the last one asked for: the list ends there.
  asked.clear();
  err = EachPage([&](int64_t page) -> base::Result<PageEnd> {
    asked.push_back(page);
    return PageEnd{50, page < 1999 ? page + 1 : page};
  });
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(asked.size(), 1999u);

  // The items: 100000 in all are kept, one more fails, whatever the page it comes in.
  struct Case {
    std::string name;
    std::vector<std::size_t> pages;  // items per page; each names the next but the last
    std::string err;
    std::size_t asked;
  } cases[] = {
      {"at the bound", {50000, 50000}, "", 2},
      {"one more on the second page", {50001, 50000}, "more than 100000 items", 2},
      {"one page past the bound", {100001}, "more than 100000 items", 1},
      {"the bound passed by the last page", {60000, 30000, 10001}, "more than 100000 items", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t calls = 0;
    err = EachPage([&](int64_t page) -> base::Result<PageEnd> {
      std::size_t items = c.pages.at(calls++);
      if (calls == c.pages.size()) return PageEnd{items, std::nullopt};
      return PageEnd{items, page + 1};
    });
    if (c.err.empty()) {
      EXPECT_FALSE(err) << err.Message();
    } else {
      EXPECT_EQ(err.Message(), "the API's list is too long (" + c.err + ")");
    }
    EXPECT_EQ(calls, c.asked);
  }
}

// A list API whose every page of a list holds the same items and names the next page, in the
// words of the API: the reply's "meta.pagination". Counts the pages asked for, by path.
class EndlessPages : public api::HttpRequestDoer {
 public:
  // The items of every page, by the list's path.
  explicit EndlessPages(std::map<std::string, std::string> items) : items_(std::move(items)) {}

  base::Result<api::HttpResponse> Do(const base::Context&, const api::HttpRequest& req) override {
    std::string url = req.url;
    std::string query;
    if (std::size_t q = url.find('?'); q != std::string::npos) {
      query = url.substr(q + 1);
      url.resize(q);
    }
    std::string path = url.substr(url.find("/v1/"));
    int64_t page = 1;
    if (std::size_t at = ("&" + query).find("&page="); at != std::string::npos) {
      page = std::stoll(query.substr(at + 5));
    }
    pages[path].push_back(page);
    auto it = items_.find(path);
    api::HttpResponse resp;
    if (req.method != "GET" || it == items_.end()) {
      resp.status = 404;
      return resp;
    }
    resp.status = 200;
    resp.headers = {{"Content-Type", "application/json"}};
    resp.body = "{" + it->second + ",\"meta\":{\"pagination\":{\"page\":" + std::to_string(page) +
                ",\"per_page\":50,\"next_page\":" + std::to_string(page + 1) +
                ",\"last_page\":null}}}";
    return resp;
  }

  // The pages asked for, in order, by path.
  std::map<std::string, std::vector<int64_t>> pages;

 private:
  std::map<std::string, std::string> items_;
};

TEST(ListBoundsTest, EndlessListsStopAtThePageBound) {
  const std::string servers = "\"servers\":[{\"id\":1,\"name\":\"other\"}]";
  const std::string actions = "\"actions\":[{\"id\":1,\"command\":\"x\"}]";
  struct Case {
    std::vector<std::string> args;
    std::string path;
  } cases[] = {
      {{"server", "list"}, "/v1/servers"},
      {{"server", "list", "-o", "json"}, "/v1/servers"},
      {{"server", "describe", "web"}, "/v1/servers"},
      {{"action", "list"}, "/v1/actions"},
  };
  std::vector<int64_t> all(2000);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = int64_t(i) + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto source = std::make_shared<EndlessPages>(
        std::map<std::string, std::string>{{"/v1/servers", servers}, {"/v1/actions", actions}});
    CommandRunner vyr;
    vyr.sender = source;
    EXPECT_EQ(vyr.Run(c.args),
              (RunResult{"", "error: the API's list is too long (more than 2000 pages)\n", 1}));
    EXPECT_EQ(source->pages, (std::map<std::string, std::vector<int64_t>>{{c.path, all}}));
  }
}

}  // namespace
}  // namespace vyr::testing
