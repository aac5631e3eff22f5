// The service client's costs: encode and decode of each operation, and one whole
// GetNewsList call through the proxy on a fresh loopback connection beside a floor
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

#include "service/THTTPRIO.h"
#include "service/UserLogin.h"
#include "service/inv_registry.h"
#include "service/soap_converter.h"
#include "tests/fakes/newsdesk_process.h"

namespace marovia {
namespace {

const InterfaceInfo& Contract() {
  static const InterfaceInfo info = UserLoginSoapInfo("http://tempuri.org/");
  return info;
}

const std::vector<Argument>& ArgsOf(int method) {
  static const std::vector<Argument> args[] = {
      {std::string("alice"), std::string("secret"), std::string("WD-WCAV12345678")},
      {std::string("alice"), std::string("WD-WCAV12345678")},
      {std::int32_t{1200}},
      {},
  };
  return args[method];
}

// Replies as the service sends them.
std::string ReplyOf(int method) {
  const std::string name = Contract().Methods[static_cast<std::size_t>(method)].Name;
  const char* results[] = {"2", "", "1200,741616810819,\xE5\xA4\xA7\xE7\x9B\x98\xE9\xAB\x98\xE5\xBC\x80,", "1200"};
  const std::string inner =
      method == kUserExitNow ? std::string() : std::string("<return xsi:type=\"xsd:string\">") + results[method] + "</return>";
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><SOAP-ENV:Envelope "
         "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
         "<SOAP-ENV:Body><NS1:" + name + "Response xmlns:NS1=\"http://tempuri.org/\">" + inner + "</NS1:" + name +
         "Response></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

void Encode(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  const SoapConverter converter;
  for (auto _ : state) benchmark::DoNotOptimize(converter.Encode(Contract(), method, ArgsOf(method)));
}

void Decode(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  const SoapConverter converter;
  const std::string reply = ReplyOf(method);
  for (auto _ : state) benchmark::DoNotOptimize(converter.Decode(Contract(), method, reply));
}

void EncodeDecode(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  const SoapConverter converter;
  const std::string reply = ReplyOf(method);
  for (auto _ : state) {
    benchmark::DoNotOptimize(converter.Encode(Contract(), method, ArgsOf(method)));
    benchmark::DoNotOptimize(converter.Decode(Contract(), method, reply));
  }
}

const char* OperationName(int method) {
  static const char* names[] = {"UserLoginNow", "UserExitNow", "GetNewsList", "GetNewsCount"};
  return names[method];
}

void RegisterConverterBenchmarks() {
  for (int m = 0; m < 4; ++m) {
    benchmark::RegisterBenchmark((std::string("Encode/") + OperationName(m)).c_str(), Encode)->Arg(m);
    benchmark::RegisterBenchmark((std::string("Decode/") + OperationName(m)).c_str(), Decode)->Arg(m);
    benchmark::RegisterBenchmark((std::string("EncodeDecode/") + OperationName(m)).c_str(), EncodeDecode)->Arg(m);
  }
}

std::unique_ptr<testing::NewsdeskProcess> g_desk;

std::string Endpoint() { return g_desk->Base() + std::string(kEndpointPath); }

// One GetNewsList as the poller makes it: bind (which closes the connection), call.
void WholeCall(benchmark::State& state) {
  THTTPRIO rio;
  for (auto _ : state) {
    const std::string record = GetUserLoginSoap(false, Endpoint(), &rio)->GetNewsList(1200);
    if (record.empty()) state.SkipWithError("no message 1200");
    benchmark::DoNotOptimize(record);
  }
}

std::size_t Append(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The same request bytes and headers with libcurl alone on a fresh handle, and a
// plain parse of the reply.
void Floor(benchmark::State& state) {
  const std::string request = SoapConverter().Encode(Contract(), kGetNewsList, {std::int32_t{1200}});
  const std::string url = Endpoint();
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
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("curl failed");
    curl_easy_cleanup(curl);
    xmlDoc* doc = xmlReadMemory(reply.data(), static_cast<int>(reply.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (doc == nullptr) state.SkipWithError("reply not XML");
    xmlFreeDoc(doc);
  }
  curl_slist_free_all(headers);
}

// Keeps the median of every benchmark for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred &&
          (run.aggregate_name.empty() || run.aggregate_name == "median")) {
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
void PrintSummary(const std::map<std::string, SummaryReporter::Times>& ns) {
  std::printf("\nmedians, ns per call (CPU time; wall clock in brackets)\n");
  std::printf("%-14s %18s %18s %18s\n", "operation", "encode", "decode", "encode+decode");
  const auto get = [&ns](const std::string& key) { return ns.count(key) ? ns.at(key) : SummaryReporter::Times{}; };
  for (int m = 0; m < 4; ++m) {
    const std::string op = OperationName(m);
    const auto enc = get("Encode/" + op), dec = get("Decode/" + op), both = get("EncodeDecode/" + op);
    std::printf("%-14s %7.0f (%7.0f) %7.0f (%7.0f) %7.0f (%7.0f) %s\n", op.c_str(), enc.cpu, enc.real, dec.cpu,
                dec.real, both.cpu, both.real, both.cpu < 20000 ? "under 20 us" : "OVER 20 us");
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
  RegisterUserLoginSoap("http://tempuri.org/");
  RegisterConverterBenchmarks();
  g_desk = std::make_unique<testing::NewsdeskProcess>(std::vector<std::string>{"--count", "1200"});
  g_desk->Post("/admin/publish", "nid=741616810819&text=%E5%A4%A7%E7%9B%98%E9%AB%98%E5%BC%80&flag=");
  benchmark::RegisterBenchmark("WholeCall", WholeCall)->UseRealTime();
  benchmark::RegisterBenchmark("Floor", Floor)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter.medians);
  g_desk.reset();
  benchmark::Shutdown();
  return 0;
}
