#include <gtest/gtest.h>

#include "support/result.h"
#include "vyr/config/config.h"

namespace vyr::config {
namespace {

TEST(EncodeTest, ExactFileForm) {
  Config two;
  two.ActiveContext = "prod";
  two.Contexts = {{"prod", "vyr_aaaa", ""}, {"dev", "vyr_bbbb", "https://dev.example/v1"}};
  Config none;
  Config deletedAll;
  deletedAll.ActiveContext = "old";
  Config one;
  one.Contexts = {{"solo", "t", ""}};
  struct Case {
    std::string name;
    const Config* cfg;
    std::string text;
  } cases[] = {
      {"two contexts", &two,
       "active_context = \"prod\"\n"
       "\n"
       "[[contexts]]\n"
       "  name = \"prod\"\n"
       "  token = \"vyr_aaaa\"\n"
       "\n"
       "[[contexts]]\n"
       "  name = \"dev\"\n"
       "  token = \"vyr_bbbb\"\n"
       "  endpoint = \"https://dev.example/v1\"\n"},
      {"one context, none active", &one,
       "active_context = \"\"\n"
       "\n"
       "[[contexts]]\n"
       "  name = \"solo\"\n"
       "  token = \"t\"\n"},
      {"empty", &none, "active_context = \"\"\ncontexts = []\n"},
      {"last one deleted, active name kept", &deletedAll,
       "active_context = \"old\"\ncontexts = []\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(*c.cfg), c.text);
  }
}

TEST(EncodeTest, Escapes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1b\x1f\x7f", 5), R"("\u0000\u0001\u001b\u001f\u007f")"},
      {"grüß → ✓", "\"grüß → ✓\""},
      {" 'single' ", "\" 'single' \""},
      // Characters a reader might balk at: a byte order mark, non-characters, the last code
      // point, the line and paragraph separators, a NUL within a text, the quotes of TOML's
      // multi-line strings.
      {"\xef\xbb\xbf"
       "bom",
       "\"\xef\xbb\xbf"
       "bom\""},
      {"\xef\xbf\xbe\xef\xbf\xbf\xf4\x8f\xbf\xbf", "\"\xef\xbf\xbe\xef\xbf\xbf\xf4\x8f\xbf\xbf\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", "\"\xe2\x80\xa8\xe2\x80\xa9\""},
      {std::string("a\0b", 3), R"("a\u0000b")"},
      {"\"\"\" '''", R"("\"\"\" '''")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    Config cfg;
    cfg.ActiveContext = c.in;
    EXPECT_EQ(Encode(cfg), "active_context = " + c.out + "\ncontexts = []\n");
    // Whatever is written reads back unchanged.
    cfg.Contexts = {{c.in, c.in, c.in}};
    auto back = Decode(Encode(cfg));
    ASSERT_OK(back);
    EXPECT_EQ(back->ActiveContext, c.in);
    ASSERT_EQ(back->Contexts.size(), 1u);
    EXPECT_EQ(back->Contexts[0].Name, c.in);
    EXPECT_EQ(back->Contexts[0].Token, c.in);
    EXPECT_EQ(back->Contexts[0].Endpoint, c.in);
  }
}

TEST(DecodeTest, ReadsTheModel) {
  auto empty = Decode("");
  ASSERT_OK(empty);
  EXPECT_EQ(empty->ActiveContext, "");
  EXPECT_TRUE(empty->Contexts.empty());

  auto cleared = Decode("active_context = \"\"\ncontexts = []\n");
  ASSERT_OK(cleared);
  EXPECT_TRUE(cleared->Contexts.empty());

  // Hand-edited: extra keys, comments, other quoting, inline tables, keys in other cases.
  auto hand = Decode(
      "# mine\n"
      "editor = \"vi\"\n"
      "Active_Context = 'dev'\n"
      "[[contexts]]\n"
      "NAME = \"prod\"\n"
      "Token = \"\"\"tok\"\"\"\n"
      "colour = 3\n"
      "[[contexts]]\n"
      "name = \"dev\"\n"
      "Name = \"ignored: the exact key wins\"\n"
      "token = \"t2\"\n"
      "endpoint = \"https://x/\"\n");
  ASSERT_OK(hand);
  EXPECT_EQ(hand->ActiveContext, "dev");
  ASSERT_EQ(hand->Contexts.size(), 2u);
  EXPECT_EQ(hand->Contexts[0].Name, "prod");
  EXPECT_EQ(hand->Contexts[0].Token, "tok");
  EXPECT_EQ(hand->Contexts[0].Endpoint, "");
  EXPECT_EQ(hand->Contexts[1].Name, "dev");
  EXPECT_EQ(hand->Contexts[1].Endpoint, "https://x/");
  // The next save drops what the model does not hold.
  EXPECT_EQ(Encode(*hand),
            "active_context = \"dev\"\n\n[[contexts]]\n  name = \"prod\"\n  token = \"tok\"\n"
            "\n[[contexts]]\n  name = \"dev\"\n  token = \"t2\"\n  endpoint = \"https://x/\"\n");

  auto inlined = Decode("contexts = [{name = \"a\", token = \"b\"}]");
  ASSERT_OK(inlined);
  ASSERT_EQ(inlined->Contexts.size(), 1u);
  EXPECT_EQ(inlined->Contexts[0].Token, "b");
}

TEST(DecodeTest, ErrorsNameTheLineAndNeverTheValues) {
  struct Case {
    std::string text;
    std::string prefix;  // the message begins with it
  } cases[] = {
      {"active_context = 5\n", "line 1: active_context: expected a string, got an integer"},
      {"\ncontexts = \"x\"\n", "line 2: contexts: expected an array of tables, got a string"},
      {"contexts = [1]\n", "line 1: contexts: expected an array of tables"},
      {"[contexts]\nname = \"a\"\n", "line 1: contexts: expected an array of tables"},
      {"[[contexts]]\nname = \"a\"\ntoken = 12345678\n",
       "line 3: contexts.token: expected a string, got an integer"},
      {"[[contexts]]\nname = \"a\"\ntoken = \"vyr_secretsecret\n", "line 3, column "},
      {"[[contexts]]\ntoken = vyr_secretsecret\n", "line 2, column "},
      {"active_context = \"a\"\nactive_context = \"b\"\n", "line 2, column "},
      // Malformed table headers: a parse error in every build, never an abort.
      {"[:contexts]]\n", "line 1, column "},
      {"[[?x]]\n", "line 1, column "},
      {"[;]\n", "line 1, column "},
      {"name = \"a\"\n[[:contexts]]\n", "line 2, column "},
      // A letter outside ASCII where blanks may stand: a parse error, never undefined
      // behaviour in the library's white-space test.
      {"[\xC3\x9F\"\n", "line 1, column "},
      {"[[contexts]]\nname \xC3\xA9= \"a\"\n", "line 2, column "},
      {"active_context =\xD0\x96\"a\"\n", "line 1, column "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = Decode(c.text);
    ASSERT_FALSE(r.ok());
    const std::string msg = r.error().Message();
    EXPECT_EQ(msg.rfind(c.prefix, 0), 0u) << msg;
    EXPECT_EQ(msg.find("secret"), std::string::npos) << msg;
    EXPECT_EQ(msg.find("12345678"), std::string::npos) << msg;
  }
}

}  // namespace
}  // namespace vyr::config
