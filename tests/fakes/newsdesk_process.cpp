#include "tests/fakes/newsdesk_process.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

namespace marovia::testing {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t AppendBody(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

std::string FormEncode(const std::string& value) {
  std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size())), &curl_free);
  return escaped ? std::string(escaped.get()) : std::string();
}

NewsdeskProcess::NewsdeskProcess(const std::vector<std::string>& extraArgs) : m_extraArgs(extraArgs) {
  char pattern[] = "/tmp/newsdesk-test.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_dir = pattern;
  m_log = m_dir + "/requests.log";
  Start();
}

NewsdeskProcess::~NewsdeskProcess() {
  Stop();
  std::remove(m_log.c_str());
  std::remove((m_dir + "/out").c_str());
  ::rmdir(m_dir.c_str());
}

void NewsdeskProcess::Start() {
  const std::string out = m_dir + "/out";
  std::remove(out.c_str());
  const std::string listen = "127.0.0.1:" + std::to_string(m_port);
  std::vector<std::string> args = {NEWSDESK_PATH, "--listen", listen, "--log", m_log};
  args.insert(args.end(), m_extraArgs.begin(), m_extraArgs.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  m_pid = ::fork();
  if (m_pid < 0) throw std::runtime_error("fork failed");
  if (m_pid == 0) {
    // Only async-signal-safe calls until exec. The service ends with the test process,
    // also when a time-out kills it before its destructors run.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = ReadFile(out);
    const auto at = text.find("listening on ");
    const auto end = text.find('\n', at);
    if (at != std::string::npos && end != std::string::npos) {
      const std::string address = text.substr(at + 13, end - at - 13);
      m_port = std::stoi(address.substr(address.rfind(':') + 1));
      m_base = "http://127.0.0.1:" + std::to_string(m_port);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Stop();
  throw std::runtime_error("newsdesk did not start");
}

void NewsdeskProcess::Stop() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGTERM);
  int status = 0;
  ::waitpid(m_pid, &status, 0);
  m_pid = -1;
}

std::string NewsdeskProcess::Post(const std::string& path, const std::string& form) const {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  std::string body;
  const std::string url = m_base + path;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 5L);
  if (curl_easy_perform(curl.get()) != CURLE_OK) throw std::runtime_error("POST " + path + " failed");
  return body;
}

int NewsdeskProcess::Publish(const std::string& nid, const std::string& text, const std::string& flag) {
  return std::stoi(Post("/admin/publish", "nid=" + FormEncode(nid) + "&text=" + FormEncode(text) +
                                              "&flag=" + FormEncode(flag)));
}

int NewsdeskProcess::PublishRecord(const std::string& record) {
  return std::stoi(Post("/admin/publish", "record=" + FormEncode(record)));
}

void NewsdeskProcess::SetFault(const std::string& mode) { Post("/admin/fault", "mode=" + FormEncode(mode)); }

std::vector<std::string> NewsdeskProcess::LogLines() const {
  std::vector<std::string> lines;
  std::ifstream in(m_log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> NewsdeskProcess::LogLinesWith(const std::vector<std::string>& fragments) const {
  std::vector<std::string> matching;
  for (const std::string& line : LogLines()) {
    bool all = true;
    for (const std::string& f : fragments) all = all && line.find(f) != std::string::npos;
    if (all) matching.push_back(line);
  }
  return matching;
}

}  // namespace marovia::testing
