// One GetNewsList call, for counting: through the proxy as the poller makes it (bind,
// which closes the connection, then call), and the floor beneath it (a bare libcurl
// POST of the same prebuilt request bytes on a fresh handle, and a bare libxml2 parse
// of the reply). bench/service/callgrind runs it natively for CPU time and under
// callgrind for instructions.
//
//   bench_one_call ENDPOINT proxy|floor CALLS
//       warms up, then makes CALLS calls inside MeasuredCalls (callgrind collects
//       that function alone); prints the first result.
//   bench_one_call ENDPOINT cpu CALLS ROUNDS
//       ROUNDS rounds, alternating proxy and floor, CALLS calls each; prints the
//       median CPU time per call of this process (all its threads) for each.
//
// ENDPOINT is the SOAP address of a running newsdesk whose message 1200 exists.
#include <curl/curl.h>
#include <libxml/parser.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "service/THTTPRIO.h"
#include "service/UserLogin.h"
#include "service/soap_converter.h"

namespace marovia::bench {
namespace {

constexpr std::int32_t kTop = 1200;

std::size_t Append(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

class ProxyCall {
 public:
  explicit ProxyCall(std::string endpoint) : m_endpoint(std::move(endpoint)) {}
  std::string operator()() { return GetUserLoginSoap(false, m_endpoint, &m_rio)->GetNewsList(kTop); }

 private:
  std::string m_endpoint;
  THTTPRIO m_rio;
};

class FloorCall {
 public:
  explicit FloorCall(std::string endpoint)
      : m_endpoint(std::move(endpoint)),
        m_request(SoapConverter().Encode(UserLoginSoapInfo("http://tempuri.org/"), kGetNewsList, {kTop})) {
    curl_slist* list = nullptr;
    for (const char* header : {"SOAPAction: \"http://tempuri.org/GetNewsList\"", "Content-Type: text/xml", "Expect:",
                               "Accept:"}) {
      curl_slist* grown = curl_slist_append(list, header);
      if (grown == nullptr) {
        curl_slist_free_all(list);
        throw std::bad_alloc();
      }
      list = grown;
    }
    m_headers.reset(list);
  }
  // The reply's size: the parse leaves nothing to return.
  std::string operator()() {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    std::string reply;
    curl_easy_setopt(curl.get(), CURLOPT_URL, m_endpoint.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, m_headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, m_request.data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(m_request.size()));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
    if (curl_easy_perform(curl.get()) != CURLE_OK) throw std::runtime_error("floor: curl failed");
    xmlDoc* doc = xmlReadMemory(reply.data(), static_cast<int>(reply.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (doc == nullptr) throw std::runtime_error("floor: reply is not XML");
    xmlFreeDoc(doc);
    return std::to_string(reply.size()) + " bytes parsed";
  }

 private:
  struct SlistDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
  };
  std::string m_endpoint;
  std::string m_request;
  std::unique_ptr<curl_slist, SlistDeleter> m_headers;
};

// The only function callgrind collects in (--toggle-collect): the calls themselves.
template <class Call>
[[gnu::noinline]] std::string MeasuredCalls(Call& call, int calls) {
  std::string first;
  for (int i = 0; i < calls; ++i) {
    std::string result = call();
    if (i == 0) first = std::move(result);
  }
  return first;
}

double ProcessCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

template <class Call>
double CpuNsPerCall(Call& call, int calls) {
  const double start = ProcessCpuNs();
  for (int i = 0; i < calls; ++i) call();
  return (ProcessCpuNs() - start) / calls;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int Usage() {
  std::fprintf(stderr, "usage: bench_one_call ENDPOINT proxy|floor CALLS | ENDPOINT cpu CALLS ROUNDS\n");
  return 2;
}

int Run(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string endpoint = argv[1];
  const std::string_view mode = argv[2];
  const int calls = std::atoi(argv[3]);
  if (calls <= 0) return Usage();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  xmlInitParser();
  RegisterUserLoginSoap("http://tempuri.org/");
  ProxyCall proxy(endpoint);
  FloorCall floor(endpoint);
  // Both warmed up alike: the first calls pay for one-time set-up of either library.
  for (int i = 0; i < 3; ++i) {
    proxy();
    floor();
  }
  if (mode == "proxy" || mode == "floor") {
    const std::string first = mode == "proxy" ? MeasuredCalls(proxy, calls) : MeasuredCalls(floor, calls);
    std::printf("%s: %d calls, first result: %s\n", argv[2], calls, first.c_str());
    return 0;
  }
  if (mode != "cpu" || argc < 5 || std::atoi(argv[4]) <= 0) return Usage();
  std::vector<double> proxyNs;
  std::vector<double> floorNs;
  for (int round = 0, rounds = std::atoi(argv[4]); round < rounds; ++round) {
    proxyNs.push_back(CpuNsPerCall(proxy, calls));
    floorNs.push_back(CpuNsPerCall(floor, calls));
  }
  std::printf("proxy_cpu_ns %.0f\nfloor_cpu_ns %.0f\n", Median(proxyNs), Median(floorNs));
  return 0;
}

}  // namespace
}  // namespace marovia::bench

int main(int argc, char** argv) {
  try {
    return marovia::bench::Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_one_call: %s\n", e.what());
    return 1;
  }
}
