// Writes a list of 10,000 server-like records as JSON and as YAML, side by side with
// nlohmann-json's dump() and libfyaml's emitter on the same value tree, and prints the
// ratios (how many times faster ours is).
#include <benchmark/benchmark.h>
#include <libfyaml.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vyr/base/time.h"
#include "vyr/output/json.h"
#include "vyr/output/tree.h"
#include "vyr/output/yaml.h"

namespace {

using vyr::output::Encoder;
using vyr::output::NullableMember;
using vyr::output::OptionalMember;
using vyr::output::RequiredMember;

// Each Encode opens an object, writes its members in the order listed, which is the key order of
// the output, and closes the object.
struct Price {
  std::string gross, net;
  void Encode(Encoder& e) const {
    e.BeginObject();
    RequiredMember(e, "gross", gross);
    RequiredMember(e, "net", net);
    e.EndObject();
  }
};

struct TypePrice {
  std::string location;
  Price hourly, monthly;
  void Encode(Encoder& e) const {
    e.BeginObject();
    RequiredMember(e, "location", location);
    RequiredMember(e, "price_hourly", hourly);
    RequiredMember(e, "price_monthly", monthly);
    e.EndObject();
  }
};

// The aggregate initializer in makeServers fills these members by position (cores, description,
// disk, id, memory, name, prices), so reordering them changes what it builds.
struct ServerType {
  int64_t cores = 0;
  std::string description;
  int64_t disk = 0;
  int64_t id = 0;
  float memory = 0;
  std::string name;
  std::vector<TypePrice> prices;
  void Encode(Encoder& e) const {
    e.BeginObject();
    RequiredMember(e, "cores", cores);
    RequiredMember(e, "description", description);
    RequiredMember(e, "disk", disk);
    RequiredMember(e, "id", id);
    RequiredMember(e, "memory", memory);
    RequiredMember(e, "name", name);
    RequiredMember(e, "prices", prices);
    e.EndObject();
  }
};

struct Ipv4 {
  bool blocked = false;
  std::string dnsPtr;
  std::string ip;
  void Encode(Encoder& e) const {
    e.BeginObject();
    RequiredMember(e, "blocked", blocked);
    RequiredMember(e, "dns_ptr", dnsPtr);
    RequiredMember(e, "ip", ip);
    e.EndObject();
  }
};

struct PrivateNet {
  std::vector<std::string> aliasIps;
  std::string ip;
  std::string macAddress;
  int64_t network = 0;
  void Encode(Encoder& e) const {
    e.BeginObject();
    RequiredMember(e, "alias_ips", aliasIps);
    RequiredMember(e, "ip", ip);
    RequiredMember(e, "mac_address", macAddress);
    RequiredMember(e, "network", network);
    e.EndObject();
  }
};

struct Server {
  vyr::base::Time created;
  int64_t id = 0;
  std::optional<int64_t> image;
  int64_t includedTraffic = 0;
  std::map<std::string, std::string> labels;
  std::string name;
  std::optional<int64_t> outgoingTraffic;
  std::vector<PrivateNet> privateNet;
  bool protection = false;
  Ipv4 publicNet;
  ServerType serverType;
  std::string status;
  std::optional<std::string> userData;
  std::vector<int64_t> volumes;
  void Encode(Encoder& e) const {
    e.BeginObject();
    RequiredMember(e, "created", created);
    RequiredMember(e, "id", id);
    NullableMember(e, "image", image);
    RequiredMember(e, "included_traffic", includedTraffic);
    RequiredMember(e, "labels", labels);
    RequiredMember(e, "name", name);
    NullableMember(e, "outgoing_traffic", outgoingTraffic);
    RequiredMember(e, "private_net", privateNet);
    // protection is written as a nested object holding the single key "delete". The key has to be
    // written before BeginObject.
    e.Key("protection");
    e.BeginObject();
    RequiredMember(e, "delete", protection);
    e.EndObject();
    RequiredMember(e, "public_net", publicNet);
    RequiredMember(e, "server_type", serverType);
    RequiredMember(e, "status", status);
    OptionalMember(e, "user_data", userData);
    RequiredMember(e, "volumes", volumes);
    e.EndObject();
  }
};

// Builds the records deterministically and varies them by index: image only for even i, no
// outgoingTraffic when i % 4 == 0, protection every fifth, userData every tenth, and a third label
// that cycles tier0 to tier11. For example, i = 6 gives env "prod", tier6, image set,
// outgoingTraffic 123456795, protection false and no userData.
std::vector<Server> makeServers(int n) {
  std::vector<Server> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    Server s;
    // The second argument cycles through 0, 500000000 and 1000000000 as i % 3 goes 0, 1, 2.
    s.created = vyr::base::Time::FromUnix(1700000000 + i * 37, (i % 3) * 500000000);
    s.id = 4000000 + i;
    if (i % 2 == 0) s.image = 114690387;
    s.includedTraffic = 21990232555520;
    s.labels = {{"env", i % 3 == 0 ? "prod" : "yes"},
                {"team", "web"},
                {"tier" + std::to_string(i % 12), "1"}};
    s.name = "web-" + std::to_string(i);
    if (i % 4 != 0) s.outgoingTraffic = 123456789 + i;
    s.privateNet.push_back({{"10.0.1." + std::to_string(i % 250)},
                            "10.0.0." + std::to_string(i % 250),
                            "86:00:00:2a:7d:e0",
                            1234});
    s.protection = i % 5 == 0;
    s.publicNet = {false, "static." + std::to_string(i) + ".example.com",
                   "203.0.113." + std::to_string(i % 250)};
    s.serverType = {2,
                    "CX22 \u00e9dition",
                    40,
                    22,
                    4.0f,
                    "cx22",
                    {{"lok3", {"0.0071400000", "0.0060000000"}, {"4.3500000000", "3.6555000000"}},
                     {"oka1", {"0.0071400000", "0.0060000000"}, {"4.3500000000", "3.6555000000"}}}};
    s.status = "running";
    if (i % 10 == 0) s.userData = "#cloud-config\npackages:\n  - nginx\n";
    s.volumes = {100 + i, 200 + i};
    out.push_back(std::move(s));
  }
  return out;
}

// A function-local static, so the 10,000 records are built on the first call and then shared by
// every benchmark.
const std::vector<Server>& servers() {
  static const std::vector<Server> s = makeServers(10000);
  return s;
}

// The value tree both sides write: the records' JSON form read back (numbers as doubles).
const nlohmann::json& tree() {
  // Built once from servers(); all tree benchmarks and the libfyaml side read this one value.
  static const nlohmann::json t = *vyr::output::ToTree(servers());
  return t;
}

// libfyaml's emitter, given the tree as events, writing into a string.
int appendOutput(fy_emitter*, fy_emitter_write_type, const char* str, int len, void* out) {
  // Returning len tells the emitter that all the bytes were taken.
  static_cast<std::string*>(out)->append(str, static_cast<std::size_t>(len));
  return len;
}

void emitScalar(fy_emitter* e, const std::string& text, fy_scalar_style style) {
  fy_emit_event(
      e, fy_emit_event_create(e, FYET_SCALAR, style, text.data(), text.size(), nullptr, nullptr));
}

// Walks the tree recursively and emits one event per node. Strings and keys use FYSS_ANY, which
// leaves quoting to the emitter. Null becomes the plain scalar "null". Numbers and booleans become
// their dump() text as plain scalars, for example true as "true".
void emitFyaml(fy_emitter* e, const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::object:
      fy_emit_event(e, fy_emit_event_create(e, FYET_MAPPING_START, FYNS_BLOCK, nullptr, nullptr));
      for (const auto& [key, item] : v.items()) {
        emitScalar(e, key, FYSS_ANY);
        emitFyaml(e, item);
      }
      fy_emit_event(e, fy_emit_event_create(e, FYET_MAPPING_END));
      break;
    case nlohmann::json::value_t::array:
      fy_emit_event(e, fy_emit_event_create(e, FYET_SEQUENCE_START, FYNS_BLOCK, nullptr, nullptr));
      for (const auto& item : v) emitFyaml(e, item);
      fy_emit_event(e, fy_emit_event_create(e, FYET_SEQUENCE_END));
      break;
    case nlohmann::json::value_t::string:
      emitScalar(e, v.get_ref<const std::string&>(), FYSS_ANY);
      break;
    case nlohmann::json::value_t::null:
      emitScalar(e, "null", FYSS_PLAIN);
      break;
    default:
      emitScalar(e, v.dump(), FYSS_PLAIN);
      break;
  }
}

std::string emitFyamlDocument(const nlohmann::json& t) {
  std::string out;
  fy_emitter_cfg cfg{};
  cfg.flags = static_cast<fy_emitter_cfg_flags>(FYECF_MODE_BLOCK | FYECF_INDENT_2 | FYECF_WIDTH_80);
  cfg.output = appendOutput;
  cfg.userdata = &out;
  fy_emitter* e = fy_emitter_create(&cfg);
  // Events go in the order stream start, document start, the tree, document end, stream end. All
  // output has already reached out through appendOutput by the time the emitter is destroyed.
  fy_emit_event(e, fy_emit_event_create(e, FYET_STREAM_START));
  fy_emit_event(e, fy_emit_event_create(e, FYET_DOCUMENT_START, 1, nullptr, nullptr));
  emitFyaml(e, t);
  fy_emit_event(e, fy_emit_event_create(e, FYET_DOCUMENT_END, 1));
  fy_emit_event(e, fy_emit_event_create(e, FYET_STREAM_END));
  fy_emitter_destroy(e);
  return out;
}

// Where the documents go: counted and dropped, as a pipe to another program would take them.
class NullWriter : public vyr::base::Writer {
 public:
  // bytes adds up over all iterations, and each benchmark passes that total to SetBytesProcessed
  // to get a throughput. DoNotOptimize keeps the data observable, so the work that produced it
  // cannot be dropped.
  vyr::base::Error Write(std::string_view data) override {
    bytes += data.size();
    benchmark::DoNotOptimize(data.data());
    return {};
  }
  std::size_t bytes = 0;
};

// Writes from the shared tree, the same input that nlohmann's dump() gets below.
// BM_JsonOursRecords instead writes the records directly.
void BM_JsonOursTree(benchmark::State& state) {
  const auto& t = tree();
  NullWriter w;
  for (auto _ : state) {
    vyr::base::Error err = vyr::output::JSON(w, t);
    err.Ignore();
  }
  state.SetBytesProcessed(static_cast<int64_t>(w.bytes));
}

void BM_JsonNlohmannDump(benchmark::State& state) {
  const auto& t = tree();
  NullWriter w;
  for (auto _ : state) {
    // Two-space indentation plus a trailing newline. The string is built anew in each iteration,
    // so its allocation is part of the timing.
    std::string s = t.dump(2);
    s += '\n';
    w.Write(s).Ignore();
  }
  state.SetBytesProcessed(static_cast<int64_t>(w.bytes));
}

void BM_JsonOursRecords(benchmark::State& state) {
  const auto& s = servers();
  NullWriter w;
  for (auto _ : state) {
    vyr::base::Error err = vyr::output::JSON(w, s);
    err.Ignore();
  }
  state.SetBytesProcessed(static_cast<int64_t>(w.bytes));
}

void BM_YamlOursTree(benchmark::State& state) {
  const auto& t = tree();
  NullWriter w;
  for (auto _ : state) {
    // A fresh string in each iteration, like the dump() side, so growing it is timed too.
    std::string out;
    vyr::output::AppendYAML(out, t);
    w.Write(out).Ignore();
  }
  state.SetBytesProcessed(static_cast<int64_t>(w.bytes));
}

void BM_YamlFyamlEmitter(benchmark::State& state) {
  const auto& t = tree();
  NullWriter w;
  // Each iteration creates and destroys its own emitter, so that setup is part of the timing.
  for (auto _ : state) w.Write(emitFyamlDocument(t)).Ignore();
  state.SetBytesProcessed(static_cast<int64_t>(w.bytes));
}

void BM_YamlOursRecords(benchmark::State& state) {
  const auto& s = servers();
  NullWriter w;
  for (auto _ : state) {
    vyr::base::Error err = vyr::output::YAML(w, s);
    err.Ignore();
  }
  state.SetBytesProcessed(static_cast<int64_t>(w.bytes));
}

// Results are reported in milliseconds. The registered names are what main looks up for the
// ratios.
BENCHMARK(BM_JsonOursTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonNlohmannDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonOursRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YamlOursTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YamlFyamlEmitter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YamlOursRecords)->Unit(benchmark::kMillisecond);

// Keeps the mean real time of each benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps only plain iteration runs with at least one iteration, leaving out aggregate rows. A
  // later run with the same name overwrites the earlier one. The runs are then passed on, so the
  // console output is unchanged.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        times_[r.benchmark_name()] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Gives 0 for a name that never ran, for example when a filter skipped it; main treats that as
  // missing.
  double time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Warm the shared data outside the timings.
  tree();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A ratio is their time divided by ours, so above 1 means ours is faster. For example, 30 ms
  // against 20 ms prints 1.50. A line is printed only when both sides ran.
  double ours = reporter.time("BM_JsonOursTree"), theirs = reporter.time("BM_JsonNlohmannDump");
  if (ours > 0 && theirs > 0) {
    std::printf("JSON: nlohmann dump() / ours = %.2f (target >= 1)\n", theirs / ours);
  }
  ours = reporter.time("BM_YamlOursTree");
  theirs = reporter.time("BM_YamlFyamlEmitter");
  if (ours > 0 && theirs > 0) {
    std::printf("YAML: libfyaml emitter / ours = %.2f (target >= 1)\n", theirs / ours);
  }
  benchmark::Shutdown();
  return 0;
}
