// newsdesk: the local stand-in for the subscription service.
//
//   newsdesk --listen HOST:PORT [--log FILE] [--demo SECONDS] [--count N]
//            [--users NAME:PASS,...] [--namespace URI]
//
// Prints "newsdesk listening on HOST:PORT" once it accepts connections (the
// real port when 0 was asked for) and serves until SIGTERM or SIGINT, then
// exits with 0.

#include <libxml/parser.h>
#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "demo.h"
#include "options.h"
#include "service.h"

namespace marovia::newsdesk {
namespace {

// Blocks the stop signals in the calling thread, and so in every thread it
// starts afterwards; wait() takes them synchronously. SIGUSR1 is sent by the
// serving thread when it ends on its own.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&m_set);
    for (const int number : {SIGTERM, SIGINT, SIGUSR1}) sigaddset(&m_set, number);
    pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
  }

  int wait() const {
    int number = 0;
    while (sigwait(&m_set, &number) != 0) {
    }
    return number;
  }

 private:
  sigset_t m_set{};
};

ServiceConfig configOf(const Options& options) {
  return {.firstIndex = options.firstIndex,
          .users = options.users,
          .serviceNamespace = options.serviceNamespace,
          .logFile = options.logFile};
}

int run(const Options& options, const StopSignals& signals) {
  std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up mid-reply must not end the service
  xmlInitParser();

  NewsDesk desk(configOf(options));
  const std::optional<int> port = desk.bind(options.host, options.port);
  if (!port) {
    std::cerr << "newsdesk: cannot listen on " << options.host << ':' << options.port << '\n';
    return 1;
  }
  std::jthread serving([&desk] {
    desk.serve();
    kill(getpid(), SIGUSR1);
  });
  if (!desk.waitUntilServing(std::chrono::seconds(10))) {
    std::cerr << "newsdesk: the server did not start\n";
    desk.stop();
    return 1;
  }
  const bool ipv6 = options.host.find(':') != std::string::npos;
  std::cout << "newsdesk listening on " << (ipv6 ? "[" + options.host + "]" : options.host) << ':' << *port
            << std::endl;

  std::optional<DemoPublisher> demo;
  if (options.demoSeconds) demo.emplace(desk.store(), std::chrono::duration<double>(*options.demoSeconds));

  const int received = signals.wait();
  demo.reset();
  desk.stop();
  if (received == SIGUSR1) {
    std::cerr << "newsdesk: the server stopped on its own\n";
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace marovia::newsdesk

int main(int argc, char** argv) {
  using namespace marovia::newsdesk;
  const StopSignals signals;  // first, so that a stop request is never lost to the default action
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  Options options;
  try {
    options = parseOptions(arguments);
  } catch (const std::invalid_argument& error) {
    std::cerr << "newsdesk: " << error.what() << '\n' << kUsage;
    return 2;
  }
  try {
    return run(options, signals);
  } catch (const std::exception& error) {
    std::cerr << "newsdesk: " << error.what() << '\n';
    return 1;
  }
}
