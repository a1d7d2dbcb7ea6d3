// The bounds of a paged list: a list whose every page names a larger next page stops at its
// page bound, and one whose items run past the item bound stops there, for the lists, their
// JSON form and the name lookups that page through them. The pages come from a page source in
// the test process: thousands of them cost no HTTP server.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/command_run.h"
#include "support/trick.h"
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

// A list API of a few pages, each of two servers and naming the next but the last, that logs
// each request and, as a sender that waits for its replies does, runs the work handed to it
// for a request's wait once it has "sent" the request. runsWork false: a sender that never
// runs it (the reader then does).
class LoggedPages : public api::HttpRequestDoer {
 public:
  LoggedPages(std::vector<std::string> pages, bool runsWork)
      : pages_(std::move(pages)), runsWork_(runsWork) {}

  void Meanwhile(std::function<void()> work) override {
    work_ = std::move(work);
    if (work_) log.push_back("work handed");
  }

  base::Result<api::HttpResponse> Do(const base::Context&, const api::HttpRequest& req) override {
    const std::size_t at = req.url.find("page=");
    const std::size_t page = std::stoul(req.url.substr(at + 5));
    log.push_back("GET page " + std::to_string(page));
    if (work_ && runsWork_) {
      std::function<void()> work = std::move(work_);
      work_ = nullptr;
      work();
      log.push_back("work ran");
    }
    api::HttpResponse resp;
    if (page > pages_.size() || pages_[page - 1].empty()) {
      resp.status = 503;
      resp.headers = {{"Content-Type", "application/json"}};
      resp.body = R"({"error":{"code":"unavailable","message":"try later"}})";
      return resp;
    }
    resp.status = 200;
    resp.headers = {{"Content-Type", "application/json"}};
    const std::string next = page < pages_.size() ? std::to_string(page + 1) : "null";
    resp.body = "{\"servers\":" + pages_[page - 1] +
                ",\"meta\":{\"pagination\":{\"page\":" + std::to_string(page) +
                ",\"per_page\":50,\"next_page\":" + next + "}}}";
    return resp;
  }

  std::vector<std::string> log;

 private:
  std::vector<std::string> pages_;
  bool runsWork_;
  std::function<void()> work_;
};

// A page of the default table that passes its check is made rows while the next page's request
// is on its way: the same output and the same requests in the same order as when the reader reads
// it itself, and a failed page, or a failed request, still ends the list with its error alone.
TEST(ListReadTest, APageIsReadWhileTheNextIsAwaited) {
  VYR_CHECKS_A_TRICK();
  auto two = [](int first) {
    return "[{\"id\":" + std::to_string(first) + ",\"name\":\"s-" + std::to_string(first) +
           "\",\"status\":\"running\"},{\"id\":" + std::to_string(first + 1) + ",\"name\":\"s-" +
           std::to_string(first + 1) + "\",\"status\":\"off\"}]";
  };
  struct Case {
    std::string name;
    std::vector<std::string> pages;  // "" for a page whose request fails
    std::vector<std::string> log;    // the sender's log when it runs the work
    int code;
  } cases[] = {
      {"three pages",
       {two(1), two(3), two(5)},
       {"GET page 1", "work handed", "GET page 2", "work ran", "work handed", "GET page 3",
        "work ran"},
       0},
      {"one page", {two(1)}, {"GET page 1"}, 0},
      {"the second page fails its check: no third request",
       {two(1), R"([{"id":"three","name":"x"}])", two(5)},
       {"GET page 1", "work handed", "GET page 2", "work ran"},
       1},
      {"the third request fails",
       {two(1), two(3), ""},
       {"GET page 1", "work handed", "GET page 2", "work ran", "work handed", "GET page 3",
        "work ran"},
       1},
  };
  for (const Case& c : cases) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"server", "list"},
                                               {"server", "list", "-o", "json"},
                                               {"server", "list", "-o", "yaml"},
                                               {"server", "list", "-o", "columns=id,name"}}) {
      SCOPED_TRACE(c.name + ": " + ::testing::PrintToString(args));
      auto waits = std::make_shared<LoggedPages>(c.pages, true);
      auto plain = std::make_shared<LoggedPages>(c.pages, false);
      CommandRunner a;
      a.sender = waits;
      CommandRunner b;
      b.sender = plain;
      const RunResult got = a.Run(args);
      EXPECT_EQ(got, b.Run(args));
      EXPECT_EQ(got.code, c.code) << got.err;
      if (c.code != 0) {
        EXPECT_EQ(got.out, "");
      }
      // Only the default table reads a page while the next one comes; JSON, YAML and chosen
      // columns read it at once.
      std::vector<std::string> log = c.log;
      if (args.size() > 2) {
        std::erase_if(log, [](const std::string& l) { return l[0] == 'w'; });
      }
      EXPECT_EQ(waits->log, log);
      // The reader takes back what the sender never ran: the requests are the same.
      std::vector<std::string> gets;
      for (const std::string& l : waits->log) {
        if (l.rfind("GET", 0) == 0) gets.push_back(l);
      }
      std::vector<std::string> plainGets;
      for (const std::string& l : plain->log) {
        if (l.rfind("GET", 0) == 0) plainGets.push_back(l);
      }
      EXPECT_EQ(gets, plainGets);
    }
  }
}

}  // namespace
}  // namespace vyr::testing
