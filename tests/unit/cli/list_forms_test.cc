// Every output form of a list, as the list command writes it page by page, against the same
// list fetched whole as records and written from them: byte for byte the same, over servers
// that fill every cell kind (tabs, line feeds, controls, wide text, absent members) across
// several pages. A new form is one more row of kForms.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/resource/record.h"
#include "cli/server/server_cmds.h"
#include "server_commands.h"
#include "vyr/base/io.h"
#include "vyr/output/structured.h"

namespace vyr::testing::server_commands {
namespace {

using Servers = std::vector<api::Server>;

// One output form: the options after "server list", and the same output written from the
// whole list of records (the error of writing them, if any).
struct Form {
  std::vector<std::string> options;
  std::function<base::Error(cli::ServerRecord&, base::Writer&, const Servers&)> fromRecords;
};

// The table of the chosen columns (none: the defaults) drawn over the records at once.
Form TableForm(std::vector<std::string> options, std::vector<std::string> columns,
               bool noHeader = false) {
  return {std::move(options),
          [columns, noHeader](cli::ServerRecord& r, base::Writer& w, const Servers& all) {
            return r.table->Render(w, all, noHeader, columns);
          }};
}

const std::vector<std::string> kEveryColumn = {"id",
                                               "name",
                                               "status",
                                               "ipv4",
                                               "ipv6",
                                               "private_net",
                                               "location",
                                               "age",
                                               "created",
                                               "type",
                                               "image",
                                               "labels",
                                               "volumes",
                                               "protection",
                                               "backup_window",
                                               "elastic_ip",
                                               "floating_ips",
                                               "locked",
                                               "placement_group",
                                               "primary_disk_size",
                                               "primary_network",
                                               "rescue_enabled"};

std::string joined(const std::vector<std::string>& keys) {
  std::string s;
  for (const std::string& k : keys) s += (s.empty() ? "" : ",") + k;
  return s;
}

const std::vector<Form>& Forms() {
  static const std::vector<Form> forms = [] {
    std::vector<Form> made = {
        TableForm({}, {}),
        TableForm({"-o", "noheader"}, {}, true),
        TableForm({"-o", "columns=id,name"}, {"id", "name"}),
        TableForm({"-o", "columns=id"}, {"id"}),
        TableForm({"-o", "columns=name", "-o", "noheader"}, {"name"}, true),
        TableForm({"-o", "columns=labels,name,name,id"}, {"labels", "name", "name", "id"}),
        TableForm({"-o", "columns=" + joined(kEveryColumn)}, kEveryColumn),
        {{"-o", "json"},
         [](cli::ServerRecord&, base::Writer& w, const Servers& all) {
           return output::Structured(w, output::OutputFormat::kJSON, all);
         }},
    };
    // Each column alone: a list reads only the members its table shows.
    for (const std::string& key : kEveryColumn) {
      made.push_back(TableForm({"-o", "columns=" + key}, {key}));
    }
    return made;
  }();
  return forms;
}

// Names and labels that reach every branch of a cell: empty, tabs, line feeds (inside a
// cell they break its line), other controls, code points wider than a byte, long ones.
const char* const kNames[] = {"web-1",
                              "",
                              "tab\there",
                              "two\nlines",
                              "bell\x07"
                              "esc\x1b[31m",
                              "größe-数据",
                              "x",
                              "a-very-long-server-name-that-widens-its-column",
                              "cr\rlf\r\n",
                              "\xc2\x85next-line"};

json Varied(int id) {
  int k = id % static_cast<int>(std::size(kNames));
  json changes = {{"id", id}, {"name", kNames[k]}};
  if (id % 3 == 0) changes["labels"] = {{"env", id % 2 ? "prod" : "dev\tx"}, {"k", kNames[k]}};
  if (id % 4 == 0) changes["status"] = "starting";
  if (id % 7 == 0) changes["backup_window"] = "22-02\n";
  return id % 2 ? Web(changes) : Bare(changes);
}

// The same without a line feed in any cell: every line of a table then has the same cells.
json Flat(int id) {
  json server = Varied(id);
  std::function<void(json&)> flatten = [&](json& v) {
    if (v.is_string()) {
      std::string text = v.get<std::string>();
      std::erase(text, '\n');
      v = text;
    } else if (v.is_structured()) {
      for (auto& item : v) flatten(item);
    }
  };
  flatten(server);
  return server;
}

class ListFormsTest : public ServerCommandsTest {
 protected:
  // The next request of this page of servers fails with a 503 "down (maintenance)".
  void failPage(int page) {
    json rule = {{"method", "GET"},
                 {"path", "/v1/servers"},
                 {"status", 503},
                 {"code", "maintenance"},
                 {"message", "down"}};
    rule["query"] = "page=" + std::to_string(page) + "&per_page=50";
    fake_->Script(json::array({rule}));
  }

  // The servers fetched whole through the record's list, with a run's own CLI.
  Servers fetchRecords(cli::CLI& c) {
    std::shared_ptr<cli::ServerRecord> r = cli::serverResource(c);
    base::Result<Servers> all = r->list(base::Context(), c, std::string());
    EXPECT_TRUE(all.ok()) << all.error().Message();
    return all.ok() ? *all : Servers();
  }

  // A CLI as a run of vyr has it: the runner's environment and clock.
  std::unique_ptr<cli::CLI> newCLI(base::Writer& out) {
    auto c = std::make_unique<cli::CLI>();
    c->Out = &out;
    c->Err = &out;
    c->Getenv = [env = vyr.env](std::string_view name) {
      auto it = env.find(std::string(name));
      return it == env.end() ? std::string() : it->second;
    };
    c->Now = [t = vyr.now] { return t; };
    return c;
  }

  void expectSameBytes(const std::string& what) {
    base::StringWriter unused;
    std::unique_ptr<cli::CLI> c = newCLI(unused);
    Servers all = fetchRecords(*c);
    std::shared_ptr<cli::ServerRecord> r = cli::serverResource(*c);
    for (const Form& form : Forms()) {
      SCOPED_TRACE(what + ": server list " + ::testing::PrintToString(form.options));
      base::StringWriter want;
      ASSERT_FALSE(form.fromRecords(*r, want, all));
      RunResult got = run(Cat({"server", "list"}, form.options));
      EXPECT_EQ(got, Out(want.str()));
    }
  }
};

TEST_F(ListFormsTest, EveryFormWritesWhatTheRecordsGive) {
  struct Case {
    const char* what;
    int count;
    json (*server)(int id);
  } cases[] = {
      {"no servers", 0, Varied},
      {"one server", 1, Varied},
      {"one full page", 50, Varied},
      {"pages and a part", 137, Varied},
      {"pages without a line feed in a cell", 137, Flat},
  };
  for (const Case& c : cases) {
    std::vector<json> servers;
    for (int id = 1; id <= c.count; ++id) servers.push_back(c.server(id));
    seedServers(servers);
    expectSameBytes(c.what);
  }
}

TEST_F(ListFormsTest, ATableOfManyPagesIsTheSameAsOfOne) {
  // One block of aligned lines over every page: the widest cell of the last page widens the
  // column of the first.
  std::vector<json> servers;
  for (int id = 1; id <= 120; ++id) servers.push_back(Bare({{"id", id}, {"name", "s"}}));
  servers.back()["name"] = "the-widest-name-of-all";
  seedServers(servers);
  RunResult r = run({"server", "list", "-o", "columns=name,id"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1) + 1),
            "NAME" + std::string(21, ' ') + "ID\ns" + std::string(24, ' ') + "1\n");
  expectSameBytes("120 servers");
}

TEST_F(ListFormsTest, AFailedLaterPagePrintsOnlyTheError) {
  std::vector<json> servers;
  for (int id = 1; id <= 120; ++id) servers.push_back(Varied(id));
  seedServers(servers);
  // A list of one column writes each line out as it comes in the aligned writer: still
  // nothing may show before the last page.
  for (std::vector<std::string> options :
       {std::vector<std::string>{}, {"-o", "columns=id"}, {"-o", "noheader"}}) {
    SCOPED_TRACE(::testing::PrintToString(options));
    failPage(3);
    EXPECT_EQ(run(Cat({"server", "list"}, options)), Fail("error: down (maintenance)\n", 1));
  }
}

TEST_F(ListFormsTest, MembersNoColumnShowsAreReadAsBefore) {
  // A member that the table does not show is still read: a reply that cannot be decoded fails
  // whatever the columns, and one that the decoder takes in its own way gives the same table.
  struct Case {
    const char* what;
    std::string server;  // the text of the one server of the reply
    std::vector<std::string> options;
    RunResult want;
  } cases[] = {
      {"an image of the wrong kind",
       R"({"id": 1, "image": 5})",
       {"-o", "columns=id"},
       Fail("error: json: cannot decode servers[0].image: expected an object, got number\n", 1)},
      {"an image of the wrong kind, shown",
       R"({"id": 1, "image": 5})",
       {"-o", "columns=image,id"},
       Fail("error: json: cannot decode servers[0].image: expected an object, got number\n", 1)},
      // A record read over is passed by where its text repeats: only where every byte does.
      {"a fault late in an image whose text begins as the one before",
       R"({"id": 1, "image": {"id": 3, "name": "debian-12", "description": "Debian 12", )"
       R"("os_flavor": "debian", "os_version": "12"}}, )"
       R"({"id": 2, "image": {"id": 3, "name": "debian-12", "description": "Debian 12", )"
       R"("os_flavor": "debian", "os_version": 1212}})",
       {"-o", "columns=id"},
       Fail("error: json: cannot decode servers[1].image.os_version: expected a string, got "
            "number\n",
            1)},
      {"a label of the wrong kind",
       R"({"id": 1, "labels": {"a": 1}})",
       {},
       Fail("error: json: cannot decode servers[0].labels.a: expected a string, got number\n", 1)},
      {"a repeated member: the last one holds",
       R"({"id": 1, "locked": false, "locked": true})",
       {"-o", "columns=id,locked"},
       Out("ID   LOCKED\n1    yes\n")},
      {"a key in another letter case",
       R"({"id": 1, "Locked": true})",
       {"-o", "columns=id"},
       Out("ID\n1\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json rule = {{"method", "GET"},
                 {"path", "/v1/servers"},
                 {"status", 200},
                 {"content_type", "application/json"},
                 {"raw", R"({"servers": [)" + c.server + R"(], "meta": {"pagination": {}}})"}};
    fake_->Script(json::array({rule}));
    EXPECT_EQ(run(Cat({"server", "list"}, c.options)), c.want);
  }
}

// Replies that decoding reads in a way of its own, where the straight reading of the text gives
// up: keys in several letter cases, members no record declares holding what the straight
// reading refuses, an escaped surrogate that is not half of a pair. Every form of the list, and
// describe in each form, writes what the same reply written plainly gives (the plain one read
// straight), and a member that is read fails alike in every form.
TEST_F(ListFormsTest, RepliesDecodedTheirOwnWayGiveWhatTheirPlainFormGives) {
  struct Case {
    const char* what;
    std::string server;      // after the list's first server, plain
    std::string plain;       // the same, as decoding reads it
    std::string reply = "";  // members of the reply after its list
  };
  const std::vector<Case> cases = {
      {"a key in two letter cases", R"({"id":7,"Name":"A","NAME":"B"})", R"({"id":7,"name":"B"})"},
      {"the same the other way round", R"({"id":7,"NAME":"B","Name":"A"})",
       R"({"id":7,"name":"A"})"},
      {"a case given again", R"({"id":7,"Name":"A","NAME":"B","Name":"C"})",
       R"({"id":7,"name":"C"})"},
      {"the exact key first", R"({"id":7,"name":"X","NAME":"B","Name":"A"})",
       R"({"id":7,"name":"X"})"},
      {"the exact key last", R"({"id":7,"NAME":"B","name":"X"})", R"({"id":7,"name":"X"})"},
      {"in records inside the server",
       R"({"id":7,"image":{"id":3,"Name":"a","NAME":"b"},)"
       R"("public_net":{"ipv4":{"IP":"192.0.2.1","Ip":"192.0.2.2","id":4}}})",
       R"({"id":7,"image":{"id":3,"name":"b"},"public_net":{"ipv4":{"id":4,"ip":"192.0.2.2"}}})"},
      {"in list elements",
       R"({"id":7,"private_net":[{"NETWORK":1,"Network":2},{"network":3,"Network":4}]})",
       R"({"id":7,"private_net":[{"network":2},{"network":3}]})"},
      {"a lone surrogate in an unknown member", R"({"id":7,"name":"n","x":"\ud800"})",
       R"({"id":7,"name":"n"})"},
      {"a lone surrogate as an unknown key", R"({"id":7,"\udc00":1,"name":"n"})",
       R"({"id":7,"name":"n"})"},
      {"a number beyond a double in an unknown member", R"({"id":7,"x":1e400,"name":"n"})",
       R"({"id":7,"name":"n"})"},
      {"both deep in an unknown member", R"({"id":7,"x":{"y":[-1e400,{"z":"a\udbffb"}]}})",
       R"({"id":7})"},
      {"both in unknown members of records inside the server",
       R"({"id":7,"image":{"id":3,"x":1e400},"server_type":{"id":2,"x":"\ud800"},)"
       R"("private_net":[{"network":1,"x":-1E+999}]})",
       R"({"id":7,"image":{"id":3},"server_type":{"id":2},"private_net":[{"network":1}]})"},
      {"both beside the list", R"({"id":7})", R"({"id":7})",
       R"(,"x":[1e400,"\udfff"],"meta":{"pagination":{},"y":1e999})"},
      {"a lone surrogate in a declared text", R"({"id":7,"name":"a\ud800b\udc00"})",
       R"({"id":7,"name":"a\ufffdb\ufffd"})"},
      {"in a label", R"({"id":7,"labels":{"k\ud800":"\udbff"}})",
       R"({"id":7,"labels":{"k\ufffd":"\ufffd"}})"},
  };
  // The table of the defaults, of every column and of columns that read few members (the
  // others read over), JSON and YAML.
  const std::vector<std::vector<std::string>> forms = {{},
                                                       {"-o", "columns=id"},
                                                       {"-o", "columns=name"},
                                                       {"-o", "columns=" + joined(kEveryColumn)},
                                                       {"-o", "json"},
                                                       {"-o", "yaml"}};
  auto listed = [&](const std::string& server, const std::string& reply,
                    const std::vector<std::string>& options) {
    json rule = {{"method", "GET"},
                 {"path", "/v1/servers"},
                 {"status", 200},
                 {"content_type", "application/json"},
                 {"raw", R"({"servers":[{"id":1,"name":"first"},)" + server + "]" +
                             (reply.empty() ? R"(,"meta":{"pagination":{}})" : reply) + "}"}};
    fake_->Script(json::array({rule}));
    return run(Cat({"server", "list"}, options));
  };
  auto described = [&](const std::string& server, const std::vector<std::string>& options) {
    json rule = {{"method", "GET"},
                 {"path", "/v1/servers/7"},
                 {"status", 200},
                 {"content_type", "application/json"},
                 {"raw", R"({"server":)" + server + "}"}};
    fake_->Script(json::array({rule}));
    return run(Cat({"server", "describe", "7"}, options));
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& options : forms) {
      SCOPED_TRACE(std::string(c.what) + ": server list " + ::testing::PrintToString(options));
      RunResult want = listed(c.plain, "", options);
      EXPECT_EQ(want.code, 0) << want.err;
      EXPECT_EQ(listed(c.server, c.reply, options), want);
    }
    for (std::vector<std::string> options :
         {std::vector<std::string>{}, {"-o", "json"}, {"-o", "yaml"}}) {
      SCOPED_TRACE(std::string(c.what) + ": server describe " + ::testing::PrintToString(options));
      RunResult want = described(c.plain, options);
      EXPECT_EQ(want.code, 0) << want.err;
      EXPECT_EQ(described(c.server, options), want);
    }
  }
  EXPECT_EQ(listed(cases[0].server, "", {"-o", "columns=id,name"}),
            Out("ID   NAME\n1    first\n7    B\n"));

  // A number beyond a double in a member that is read fails the reply in every form, as ever.
  struct Failing {
    const char* what;
    std::string server;
    std::string error;
  } failing[] = {
      {"an ID", R"({"id":1e400})", "error: json: number overflow parsing '1e400'\n"},
      {"a name", R"({"id":7,"name":-1e400})", "error: json: number overflow parsing '-1e400'\n"},
      {"a member of a record no column shows", R"({"id":7,"image":{"id":3,"disk_size":1e999}})",
       "error: json: number overflow parsing '1e999'\n"},
      {"a key in another case", R"({"id":7,"Primary_Disk_Size":1e400})",
       "error: json: number overflow parsing '1e400'\n"},
  };
  for (const Failing& f : failing) {
    for (const std::vector<std::string>& options : forms) {
      SCOPED_TRACE(std::string(f.what) + ": server list " + ::testing::PrintToString(options));
      EXPECT_EQ(listed(f.server, "", options), Fail(f.error, 1));
    }
    SCOPED_TRACE(std::string(f.what) + ": server describe");
    EXPECT_EQ(described(f.server, {"-o", "json"}), Fail(f.error, 1));
  }
}

TEST_F(ListFormsTest, AnUnknownColumnFailsAfterTheSameRequests) {
  std::vector<json> servers;
  for (int id = 1; id <= 60; ++id) servers.push_back(Bare({{"id", id}}));
  seedServers(servers);
  EXPECT_EQ(run({"server", "list", "-o", "columns=id,nope"}),
            Fail("error: unknown column \"nope\" (available: age, backup_window, created, "
                 "elastic_ip, floating_ips, id, image, ipv4, ipv6, labels, location, locked, "
                 "name, placement_group, primary_disk_size, primary_network, private_net, "
                 "protection, rescue_enabled, status, type, volumes)\n",
                 2));
  EXPECT_EQ(sent(), (std::vector<Sent>{Listed("", 1), Listed("", 2)}));
  // A failed page comes first: its error, not the column's.
  failPage(2);
  EXPECT_EQ(run({"server", "list", "-o", "columns=nope"}), Fail("error: down (maintenance)\n", 1));
}

}  // namespace
}  // namespace vyr::testing::server_commands
