#include "vyr/config/config.h"

#include <gtest/gtest.h>

#include <map>

#include "support/result.h"

namespace vyr::config {
namespace {

Getenv envOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) {
    auto it = vars.find(std::string(name));
    return it == vars.end() ? std::string() : it->second;
  };
}

TEST(DefaultPathTest, VariablesInOrder) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string path;
  } cases[] = {
      {{{"VYR_CONFIG", "rel//x.toml"}, {"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/h"}}, "rel//x.toml"},
      {{{"XDG_CONFIG_HOME", "/xdg//conf/"}, {"HOME", "/h"}}, "/xdg/conf/vyr/config.toml"},
      {{{"VYR_CONFIG", ""}, {"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u/"}},
       "/home/u/.config/vyr/config.toml"},
      {{{"XDG_CONFIG_HOME", "a/../b"}}, "b/vyr/config.toml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto p = DefaultPath(envOf(c.env));
    ASSERT_OK(p);
    EXPECT_EQ(*p, c.path);
  }
  auto none = DefaultPath(envOf({{"HOME", ""}}));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Message().rfind("cannot find home directory: ", 0), 0u)
      << none.error().Message();
  EXPECT_TRUE(none.error().Cause());
}

TEST(ConfigEditTest, AddChecksInOrderAndTrimsTheName) {
  Config cfg;
  ASSERT_FALSE(cfg.Add("  prod\t", "tok", "https://e"));
  ASSERT_EQ(cfg.Contexts.size(), 1u);
  EXPECT_EQ(cfg.Contexts[0].Name, "prod");
  EXPECT_EQ(cfg.Contexts[0].Endpoint, "https://e");
  EXPECT_EQ(cfg.ActiveContext, "");

  struct Case {
    std::string name, token, msg;
  } cases[] = {
      {"  ", "", "context name must not be empty"},
      {" prod ", "", "context \"prod\" already exists"},
      {"dev", "", "token must not be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msg);
    EXPECT_EQ(cfg.Add(c.name, c.token, "").Message(), c.msg);
  }
  ASSERT_FALSE(cfg.Add("Prod", "t2", ""));  // names differ in case: distinct
  ASSERT_FALSE(cfg.Add("dev", " t3 ", ""));
  EXPECT_EQ(cfg.Contexts.size(), 3u);
  EXPECT_EQ(cfg.Context("Prod")->Token, "t2");
  EXPECT_EQ(cfg.Context("dev")->Token, " t3 ");  // the caller trims the token
  EXPECT_EQ(cfg.Context("PROD"), nullptr);
}

TEST(ConfigEditTest, UseAndRemove) {
  Config cfg;
  ASSERT_FALSE(cfg.Add("a", "1", ""));
  ASSERT_FALSE(cfg.Add("b", "2", ""));
  ASSERT_FALSE(cfg.Add("c", "3", ""));
  EXPECT_EQ(cfg.Use("x").Message(), "context \"x\" not found");
  EXPECT_EQ(cfg.Use("B").Message(), "context \"B\" not found");
  ASSERT_FALSE(cfg.Use("b"));
  EXPECT_EQ(cfg.ActiveContext, "b");

  ASSERT_FALSE(cfg.Remove("a"));
  EXPECT_EQ(cfg.ActiveContext, "b");
  ASSERT_FALSE(cfg.Remove("b"));
  EXPECT_EQ(cfg.ActiveContext, "");
  EXPECT_EQ(cfg.Remove("b").Message(), "context \"b\" not found");
  ASSERT_EQ(cfg.Contexts.size(), 1u);
  EXPECT_EQ(cfg.Contexts[0].Name, "c");
}

TEST(ConfigEditTest, LookupTakesTheFirstOfAName) {
  Config cfg;
  cfg.Contexts = {{"a", "first", ""}, {"a", "second", ""}};
  EXPECT_EQ(cfg.Context("a")->Token, "first");
  ASSERT_FALSE(cfg.Remove("a"));
  EXPECT_EQ(cfg.Context("a")->Token, "second");
}

TEST(ResolveTest, Precedence) {
  Config cfg;
  cfg.ActiveContext = "prod";
  cfg.Contexts = {{"prod", "tok-prod", "https://prod.example/v1/"},
                  {"dev", "tok-dev", ""},
                  {"Dev", "tok-Dev", "https://dev2.example//"}};
  const std::string def(base::kDefaultEndpoint);
  struct Case {
    std::string name;
    std::string ctxFlag, endpointFlag;
    std::map<std::string, std::string> env;
    Settings want;
  } cases[] = {
      {"active context", "", "", {}, {"prod", "tok-prod", "https://prod.example/v1"}},
      {"VYR_CONTEXT over file", "", "", {{"VYR_CONTEXT", "dev"}}, {"dev", "tok-dev", def}},
      {"flag over VYR_CONTEXT",
       "Dev",
       "",
       {{"VYR_CONTEXT", "dev"}},
       {"Dev", "tok-Dev", "https://dev2.example"}},
      {"VYR_TOKEN over context token, endpoint stays",
       "",
       "",
       {{"VYR_TOKEN", "env"}},
       {"prod", "env", "https://prod.example/v1"}},
      {"VYR_ENDPOINT over context",
       "",
       "",
       {{"VYR_ENDPOINT", "http://e///"}},
       {"prod", "tok-prod", "http://e"}},
      {"flag over VYR_ENDPOINT",
       "",
       "http://flag/",
       {{"VYR_ENDPOINT", "http://e"}},
       {"prod", "tok-prod", "http://flag"}},
      {"empty variables count as unset",
       "",
       "",
       {{"VYR_CONTEXT", ""}, {"VYR_TOKEN", ""}, {"VYR_ENDPOINT", ""}},
       {"prod", "tok-prod", "https://prod.example/v1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = cfg.Resolve(c.ctxFlag, c.endpointFlag, envOf(c.env));
    ASSERT_OK(s);
    EXPECT_EQ(s->Context, c.want.Context);
    EXPECT_EQ(s->Token, c.want.Token);
    EXPECT_EQ(s->Endpoint, c.want.Endpoint);
  }
}

TEST(ResolveTest, MissingContexts) {
  Config stale;
  stale.ActiveContext = "gone";
  stale.Contexts = {{"prod", "tok", ""}};
  struct Case {
    std::string name;
    const Config* cfg;
    std::string ctxFlag;
    std::map<std::string, std::string> env;
    std::string err;  // empty: succeeds with the settings below
    Settings want;
  } cases[] = {
      {"stale active without VYR_TOKEN", &stale, "", {}, "context \"gone\" not found", {}},
      {"stale active with VYR_TOKEN",
       &stale,
       "",
       {{"VYR_TOKEN", "t"}},
       "",
       {"", "t", std::string(base::kDefaultEndpoint)}},
      {"unknown --context even with VYR_TOKEN",
       &stale,
       "nope",
       {{"VYR_TOKEN", "t"}},
       "context \"nope\" not found",
       {}},
      {"unknown VYR_CONTEXT even with VYR_TOKEN",
       &stale,
       "",
       {{"VYR_CONTEXT", "nope"}, {"VYR_TOKEN", "t"}},
       "context \"nope\" not found",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = c.cfg->Resolve(c.ctxFlag, "", envOf(c.env));
    if (!c.err.empty()) {
      ASSERT_ERROR(s, c.err);
      continue;
    }
    ASSERT_OK(s);
    EXPECT_EQ(s->Context, c.want.Context);
    EXPECT_EQ(s->Token, c.want.Token);
    EXPECT_EQ(s->Endpoint, c.want.Endpoint);
  }

  // A malformed endpoint, from any source, is named as given, but for its user information:
  // that may hold a password, so it is masked.
  Config empty;
  struct {
    std::string bad, shown;
  } malformed[] = {
      {"http:/127.0.0.1:18080/v1", "http:/127.0.0.1:18080/v1"},
      {"127.0.0.1:18080/v1", "127.0.0.1:18080/v1"},
      {"ftp://host/v1", "ftp://host/v1"},
      {"http:///v1", "http:///v1"},
      {"https://:443/v1", "https://:443/v1"},
      {"https://user@/v1", "https://***@/v1"},
      {"https://user:hunter2@:443/v1", "https://***@:443/v1"},
      {"ftp://user:hunter2@host/v1", "ftp://***@host/v1"},
      {"://x/v1", "://x/v1"},
  };
  for (const auto& [bad, shown] : malformed) {
    SCOPED_TRACE(bad);
    std::string want =
        "invalid endpoint \"" + shown + "\": expected an http:// or https:// URL with a host";
    auto flag = empty.Resolve("", bad, envOf({{"VYR_TOKEN", "t"}}));
    ASSERT_ERROR(flag, want);
    auto env = empty.Resolve("", "", envOf({{"VYR_ENDPOINT", bad + "/"}}));
    ASSERT_FALSE(env.ok());
    EXPECT_EQ(env.error().Message(), "invalid endpoint \"" + shown +
                                         "/\": expected an http:// or https:// URL with a host");
  }
  for (std::string good :
       {"HTTPS://api.example/v1", "http://127.0.0.1:18080", "http://[::1]:8/v1"}) {
    SCOPED_TRACE(good);
    auto s2 = empty.Resolve("", good, envOf({}));
    ASSERT_OK(s2);
    EXPECT_EQ(s2->Endpoint, good);
  }

  // No file at all: no context, no error; the token may come from the environment.
  auto s = empty.Resolve("", "", envOf({{"VYR_TOKEN", "t"}}));
  ASSERT_OK(s);
  EXPECT_EQ(s->Context, "");
  EXPECT_EQ(s->Token, "t");
  EXPECT_EQ(s->Endpoint, base::kDefaultEndpoint);
  auto noToken = empty.Resolve("", "", envOf({}));
  ASSERT_OK(noToken);
  EXPECT_EQ(noToken->Token, "");
}

}  // namespace
}  // namespace vyr::config
