// One GetNewsList call, for counting: through the login client as the poller makes it,
// on the connection the client kept from its last call ("reused") or on a new client
// with a connection of its own ("fresh"), and the floor beneath them (a bare libcurl
// POST of the same prebuilt request bytes on a fresh handle, and a bare libxml2 parse
// of the reply). bench/service/callgrind runs it natively for CPU time and under
// callgrind for instructions.
//
//   bench_one_call BASE reused|fresh|floor CALLS
//       warms up, then makes CALLS calls inside MeasuredCalls (callgrind collects
//       that function alone); prints the first result.
//   bench_one_call BASE cpu CALLS ROUNDS
//       ROUNDS rounds, taking reused, fresh and floor in turn, CALLS calls each;
//       prints the median CPU time per call of this process (all its threads) for each.
//
// BASE is the address (http://HOST:PORT) of a running newsdesk whose message 1200 exists.
#include <curl/curl.h>
#include <libxml/parser.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "service/soap_contract.h"
#include "service/soap_converter.h"
#include "service/user_login_client.h"

namespace marovia::bench {
namespace {

constexpr std::int32_t kTop = 1200;
constexpr std::string_view kNamespace = "http://tempuri.org/";

std::size_t append(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The poller's call: one client kept from call to call.
class ReusedCall {
 public:
  explicit ReusedCall(const std::string& serviceBase)
      : m_client(makeUserLoginClient(serviceBase, std::string(kNamespace))) {}
  std::string operator()() { return m_client->getNewsList(kTop); }

 private:
  std::unique_ptr<UserLoginClient> m_client;
};

// A client made for the call alone, and with it a new connection.
class FreshCall {
 public:
  explicit FreshCall(std::string serviceBase) : m_base(std::move(serviceBase)) {}
  std::string operator()() { return makeUserLoginClient(m_base, std::string(kNamespace))->getNewsList(kTop); }

 private:
  std::string m_base;
};

class FloorCall {
 public:
  explicit FloorCall(std::string endpoint)
      : m_endpoint(std::move(endpoint)),
        m_request(encodeRequest(kNamespace, kGetNewsList, std::vector<Argument>{kTop})) {
    curl_slist* list = nullptr;
    for (const char* header :
         {"SOAPAction: \"http://tempuri.org/GetNewsList\"", "Content-Type: text/xml", "Expect:", "Accept:"}) {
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
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
    if (curl_easy_perform(curl.get()) != CURLE_OK) throw std::runtime_error("floor: curl failed");
    xmlDoc* doc =
        xmlReadMemory(reply.data(), static_cast<int>(reply.size()), nullptr, nullptr, XML_PARSE_NONET);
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

double processCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

template <class Call>
double cpuNsPerCall(Call& call, int calls) {
  const double start = processCpuNs();
  for (int i = 0; i < calls; ++i) call();
  return (processCpuNs() - start) / calls;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A count given on the command line: a whole positive number, else 0.
int countOf(std::string_view text) {
  int count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  return error == std::errc() && end == text.data() + text.size() && count > 0 ? count : 0;
}

int usage() {
  std::fprintf(stderr, "usage: bench_one_call BASE reused|fresh|floor CALLS | BASE cpu CALLS ROUNDS\n");
  return 2;
}

int run(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string base = argv[1];
  const std::string_view mode = argv[2];
  const int calls = countOf(argv[3]);
  if (calls == 0) return usage();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  xmlInitParser();
  ReusedCall reused(base);
  FreshCall fresh(base);
  FloorCall floor(base + std::string(kEndpointPath));
  // All warmed up alike: the first calls pay for one-time set-up of either library.
  for (int i = 0; i < 3; ++i) {
    reused();
    fresh();
    floor();
  }
  if (mode == "reused" || mode == "fresh" || mode == "floor") {
    const std::string first = mode == "reused"  ? MeasuredCalls(reused, calls)
                              : mode == "fresh" ? MeasuredCalls(fresh, calls)
                                                : MeasuredCalls(floor, calls);
    std::printf("%s: %d calls, first result: %s\n", argv[2], calls, first.c_str());
    return 0;
  }
  const int rounds = argc < 5 ? 0 : countOf(argv[4]);
  if (mode != "cpu" || rounds == 0) return usage();
  std::vector<double> reusedNs;
  std::vector<double> freshNs;
  std::vector<double> floorNs;
  for (int round = 0; round < rounds; ++round) {
    reusedNs.push_back(cpuNsPerCall(reused, calls));
    freshNs.push_back(cpuNsPerCall(fresh, calls));
    floorNs.push_back(cpuNsPerCall(floor, calls));
  }
  std::printf("reused_cpu_ns %.0f\nfresh_cpu_ns %.0f\nfloor_cpu_ns %.0f\n", median(reusedNs), median(freshNs),
              median(floorNs));
  return 0;
}

}  // namespace
}  // namespace marovia::bench

int main(int argc, char** argv) {
  try {
    return marovia::bench::run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_one_call: %s\n", e.what());
    return 1;
  }
}
