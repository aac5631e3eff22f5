// The service client's costs: encode and decode of each operation, and one whole
// GetNewsList call through the login client on a fresh loopback connection beside a floor
// measured in the same run (a bare libcurl POST of the same request bytes on a fresh
// handle, plus a bare libxml2 parse of the reply). Prints a summary at the end.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <libxml/parser.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "service/soap_contract.h"
#include "service/soap_converter.h"
#include "service/user_login_client.h"
#include "tests/fakes/newsdesk_process.h"

namespace marovia {
namespace {

constexpr std::string_view kNamespace = "http://tempuri.org/";

const std::vector<Argument>& argsOf(int method) {
  static const std::vector<Argument> args[] = {
      {"alice", "secret", "WD-WCAV12345678"},
      {"alice", "WD-WCAV12345678"},
      {std::int32_t{1200}},
      {},
  };
  return args[method];
}

const Operation& operationOf(int method) { return kUserLoginOperations[static_cast<std::size_t>(method)]; }

// Replies as the service sends them.
std::string replyOf(int method) {
  const std::string name(operationOf(method).name);
  const char* results[] = {"2", "", "1200,741616810819,\xE5\xA4\xA7\xE7\x9B\x98\xE9\xAB\x98\xE5\xBC\x80,",
                           "1200"};
  const std::string inner = !operationOf(method).result ? std::string()
                                                        : std::string("<return xsi:type=\"xsd:string\">") +
                                                              results[method] + "</return>";
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><SOAP-ENV:Envelope "
         "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
         "<SOAP-ENV:Body><NS1:" +
         name + "Response xmlns:NS1=\"http://tempuri.org/\">" + inner + "</NS1:" + name +
         "Response></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

void encode(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(encodeRequest(kNamespace, operationOf(method), argsOf(method)));
}

void decode(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  const std::string reply = replyOf(method);
  for (auto _ : state) benchmark::DoNotOptimize(decodeReply(operationOf(method), reply));
}

void encodeDecode(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  const std::string reply = replyOf(method);
  for (auto _ : state) {
    benchmark::DoNotOptimize(encodeRequest(kNamespace, operationOf(method), argsOf(method)));
    benchmark::DoNotOptimize(decodeReply(operationOf(method), reply));
  }
}

void registerConverterBenchmarks() {
  for (int m = 0; m < 4; ++m) {
    const std::string name(operationOf(m).name);
    benchmark::RegisterBenchmark(("Encode/" + name).c_str(), encode)->Arg(m);
    benchmark::RegisterBenchmark(("Decode/" + name).c_str(), decode)->Arg(m);
    benchmark::RegisterBenchmark(("EncodeDecode/" + name).c_str(), encodeDecode)->Arg(m);
  }
}

std::unique_ptr<testing::NewsdeskProcess> g_desk;

std::string endpoint() { return g_desk->Base() + std::string(kEndpointPath); }

// One GetNewsList as the poller makes it: a call on a connection of its own.
void wholeCall(benchmark::State& state) {
  const auto client = makeUserLoginClient(g_desk->Base(), std::string(kNamespace));
  for (auto _ : state) {
    std::string record = client->getNewsList(1200);
    if (record.empty()) state.SkipWithError("no message 1200");
    benchmark::DoNotOptimize(record);
  }
}

std::size_t append(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The same request bytes and headers with libcurl alone on a fresh handle, and a
// plain parse of the reply.
void floorCall(benchmark::State& state) {
  const std::string request = encodeRequest(kNamespace, kGetNewsList, argsOf(2));
  const std::string url = endpoint();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "SOAPAction: \"http://tempuri.org/GetNewsList\"");
  headers = curl_slist_append(headers, "Content-Type: text/xml");
  headers = curl_slist_append(headers, "Expect:");
  headers = curl_slist_append(headers, "Accept:");
  for (auto _ : state) {
    CURL* curl = curl_easy_init();
    std::string reply;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("curl failed");
    curl_easy_cleanup(curl);
    xmlDoc* doc =
        xmlReadMemory(reply.data(), static_cast<int>(reply.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (doc == nullptr) state.SkipWithError("reply not XML");
    xmlFreeDoc(doc);
  }
  curl_slist_free_all(headers);
}

// Whether a run ended in an error: Google Benchmark 1.8 (Debian 13) tells it by skipped,
// 1.7 (Debian 12) by error_occurred.
template <typename Run>
bool ended(const Run& run) {
  if constexpr (requires { run.skipped; }) {
    return run.skipped != decltype(run.skipped){};  // NotSkipped, the enumeration's zero
  } else {
    return run.error_occurred;
  }
}

// Keeps the median of every benchmark for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!ended(run) && (run.aggregate_name.empty() || run.aggregate_name == "median")) {
        medians[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  struct Times {
    double real = 0;  // ns per call, wall clock
    double cpu = 0;   // ns per call, this process's CPU
  };
  std::map<std::string, Times> medians;
};

// Converter figures are CPU time (no I/O: the wall clock only adds other processes'
// load on a shared machine); the whole call and its floor are wall-clock time.
void printSummary(const std::map<std::string, SummaryReporter::Times>& ns) {
  std::printf("\nmedians, ns per call (CPU time; wall clock in brackets)\n");
  std::printf("%-14s %18s %18s %18s\n", "operation", "encode", "decode", "encode+decode");
  const auto get = [&ns](const std::string& key) {
    return ns.count(key) ? ns.at(key) : SummaryReporter::Times{};
  };
  for (int m = 0; m < 4; ++m) {
    const std::string op(operationOf(m).name);
    const auto enc = get("Encode/" + op), dec = get("Decode/" + op), both = get("EncodeDecode/" + op);
    std::printf("%-14s %7.0f (%7.0f) %7.0f (%7.0f) %7.0f (%7.0f) %s\n", op.c_str(), enc.cpu, enc.real,
                dec.cpu, dec.real, both.cpu, both.real, both.cpu < 20000 ? "under 20 us" : "OVER 20 us");
  }
  if (ns.count("WholeCall") && ns.count("Floor")) {
    const double ratio = ns.at("WholeCall").real / ns.at("Floor").real;
    std::printf("\nwhole GetNewsList call %.1f us, floor %.1f us (wall clock), ratio %.2f %s\n",
                ns.at("WholeCall").real / 1000, ns.at("Floor").real / 1000, ratio,
                ratio <= 1.2 ? "(within 1.2x)" : "(OVER 1.2x)");
    // The client's own CPU time, without newsdesk's share of the wall clock; instructions
    // come from bench/service/callgrind.
    const double cpuRatio = ns.at("WholeCall").cpu / ns.at("Floor").cpu;
    std::printf("whole GetNewsList call %.1f us, floor %.1f us (CPU time), ratio %.2f %s\n",
                ns.at("WholeCall").cpu / 1000, ns.at("Floor").cpu / 1000, cpuRatio,
                cpuRatio <= 1.2 ? "(within 1.2x)" : "(OVER 1.2x)");
  } else {
    std::printf("\nwhole call not measured (newsdesk not built)\n");
  }
}

}  // namespace
}  // namespace marovia

int main(int argc, char** argv) {
  using namespace marovia;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  registerConverterBenchmarks();
  g_desk = std::make_unique<testing::NewsdeskProcess>(std::vector<std::string>{"--count", "1200"});
  g_desk->Post("/admin/publish", "nid=741616810819&text=%E5%A4%A7%E7%9B%98%E9%AB%98%E5%BC%80&flag=");
  benchmark::RegisterBenchmark("WholeCall", wholeCall)->UseRealTime();
  benchmark::RegisterBenchmark("Floor", floorCall)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printSummary(reporter.medians);
  g_desk.reset();
  benchmark::Shutdown();
  return 0;
}
