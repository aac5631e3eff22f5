/*
 * Runs the newsdesk executable as a child process whose stdout is a pipe. The first line read from
 * that pipe announces the listening port. NewsdeskProcess owns a temporary directory holding the
 * child's request log. It starts the child, drives it with libcurl form POSTs to admin paths, and
 * reads the log back. Stop keeps the exit code; a later Start listens again on the port learned
 * before.
 */
#include "tests/fakes/newsdesk_process.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace marovia::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kListeningLine = "newsdesk listening on ";

// libcurl's write callback; a short count makes it fail the transfer.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* out) noexcept {
  // append can throw; returning 0 instead of size*count makes libcurl abort the transfer, and
  // nothing escapes the noexcept.
  try {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  } catch (...) {
    return 0;
  }
}

// The whole of `text` as a decimal number, or nothing.
std::optional<int> decimal(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Leading blanks, a sign or trailing text give nothing, as does overflow: "42" is 42, "42 " and
  // "" are nothing.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The index in an answer of /admin/publish.
int publishedIndex(const std::string& answer) {
  const std::optional<int> index = decimal(answer);
  if (!index) throw std::runtime_error("publishing failed: " + answer);
  return *index;
}

// The port of a "newsdesk listening on HOST:PORT" line, or nothing.
std::optional<int> listeningPort(std::string_view line) {
  // The last colon is taken, so "newsdesk listening on HOST:8080" gives 8080.
  const auto colon = line.rfind(':');
  if (!line.starts_with(kListeningLine) || colon == std::string_view::npos) return std::nullopt;
  return decimal(line.substr(colon + 1));
}

}  // namespace

std::string FormEncode(const std::string& value) {
  std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size())), &curl_free);
  // Percent-encoded text, or empty when escaping failed.
  return escaped ? std::string(escaped.get()) : std::string();
}

// ---------------------------------------------------------------------------
// NewsdeskChild

NewsdeskChild::NewsdeskChild(const std::vector<std::string>& arguments) {
  std::vector<std::string> args{NEWSDESK_PATH};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer into args, which the forked child still holds when it calls execv.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int ends[2];
  // Both ends close on exec; dup2 gives the stdout copy no close-on-exec flag, so only that copy
  // reaches newsdesk.
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  // Taken before fork so the child can tell whether this process died before the death signal was
  // armed.
  const pid_t parent = ::getpid();
  m_pid = ::fork();
  if (m_pid == 0) {
    // Only async-signal-safe calls until exec. Descriptors of this process
    // other than the standard ones do not reach newsdesk.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // PR_SET_PDEATHSIG does nothing for a parent already gone; the check catches that case.
    if (::getppid() != parent) ::_exit(127);
    if (::dup2(ends[1], STDOUT_FILENO) < 0) ::_exit(127);
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  // The write end is closed here first, so reads see end of file once the child closes its stdout.
  if (m_pid < 0) {
    ::close(ends[0]);
    throw std::runtime_error("fork failed");
  }
  m_output = ends[0];
}

NewsdeskChild::~NewsdeskChild() {
  stop();
  ::close(m_output);
}

// Cached after the first call, so a timeout or end of file fixes a partial or empty line for good.
// Bytes after the newline are dropped.
const std::string& NewsdeskChild::firstLine(std::chrono::milliseconds limit) {
  if (m_firstLine) return *m_firstLine;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string text;
  while (text.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{m_output, POLLIN, 0};
    if (left <= 0ms || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[256];
    const ssize_t got = ::read(m_output, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return m_firstLine.emplace(text.substr(0, text.find('\n')));
}

// Polls every 2 ms, retrying on EINTR. Past the deadline the child is killed and reaped. A kill, a
// timeout or death by signal all give -1; later calls return the stored code.
int NewsdeskChild::wait(std::chrono::milliseconds limit) {
  if (m_pid <= 0) return m_exitCode;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  pid_t reaped = 0;
  while ((reaped = ::waitpid(m_pid, &status, WNOHANG)) == 0 || (reaped < 0 && errno == EINTR)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
      reaped = -1;
      break;
    }
    std::this_thread::sleep_for(2ms);
  }
  m_pid = -1;
  m_exitCode = reaped > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m_exitCode;
}

int NewsdeskChild::stop(std::chrono::milliseconds limit) {
  // SIGTERM first, then at most limit before SIGKILL.
  if (m_pid > 0) ::kill(m_pid, SIGTERM);
  return wait(limit);
}

// ---------------------------------------------------------------------------
// NewsdeskProcess

NewsdeskProcess::NewsdeskProcess(const std::vector<std::string>& extraArgs) : m_extraArgs(extraArgs) {
  char pattern[] = "/tmp/newsdesk-test.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_dir = pattern;
  m_log = m_dir + "/requests.log";
  // The destructor does not run when the constructor throws, so the directory is removed here.
  try {
    Start();
  } catch (...) {
    std::filesystem::remove_all(m_dir);
    throw;
  }
}

NewsdeskProcess::~NewsdeskProcess() {
  Stop();
  std::error_code ignored;
  std::filesystem::remove_all(m_dir, ignored);
}

void NewsdeskProcess::Start() {
  if (m_child) return;
  // After the first start m_port holds the learned port, so a restart keeps m_base valid.
  std::vector<std::string> args{"--listen", "127.0.0.1:" + std::to_string(m_port), "--log", m_log};
  args.insert(args.end(), m_extraArgs.begin(), m_extraArgs.end());
  m_exitCode.reset();
  m_child.emplace(args);
  m_firstLine = m_child->firstLine();
  const std::optional<int> port = listeningPort(m_firstLine);
  if (!port) {
    // Reaps the child and keeps its exit code before throwing.
    Stop();
    throw std::runtime_error("newsdesk did not start: '" + m_firstLine + "'");
  }
  m_port = *port;
  m_base = "http://127.0.0.1:" + std::to_string(m_port);
}

void NewsdeskProcess::Stop() {
  if (!m_child) return;
  m_exitCode = m_child->stop();
  m_child.reset();
}

std::string NewsdeskProcess::Post(const std::string& path, const std::string& form) const {
  // A fresh handle per request; CURLOPT_POSTFIELDS does not copy, so form must outlive the perform
  // call, which it does.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  std::string body;
  const std::string url = m_base + path;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &appendBody);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 5L);
  // Only transport failures throw; an HTTP error status still returns its body.
  if (curl_easy_perform(curl.get()) != CURLE_OK) throw std::runtime_error("POST " + path + " failed");
  return body;
}

int NewsdeskProcess::Publish(const std::string& nid, const std::string& text, const std::string& flag) {
  return publishedIndex(Post("/admin/publish", "nid=" + FormEncode(nid) + "&text=" + FormEncode(text) +
                                                   "&flag=" + FormEncode(flag)));
}

int NewsdeskProcess::PublishRecord(const std::string& record) {
  return publishedIndex(Post("/admin/publish", "record=" + FormEncode(record)));
}

// The answer is ignored.
void NewsdeskProcess::SetFault(const std::string& mode) { Post("/admin/fault", "mode=" + FormEncode(mode)); }

std::vector<std::string> NewsdeskProcess::LogLines() const {
  std::vector<std::string> lines;
  // A missing log reads as no lines.
  std::ifstream in(m_log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> NewsdeskProcess::LogLinesWith(const std::vector<std::string>& fragments) const {
  std::vector<std::string> matching;
  for (const std::string& line : LogLines()) {
    bool all = true;
    // A line must contain every fragment; an empty list matches all lines.
    for (const std::string& f : fragments) all = all && line.find(f) != std::string::npos;
    if (all) matching.push_back(line);
  }
  return matching;
}

}  // namespace marovia::testing
