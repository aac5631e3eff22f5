/*
 * Starts the newsdesk binary as a child process for tests and talks to it over loopback. The
 * constructor picks a free port, starts the child with that port and a log file in a fresh
 * temporary directory, and polls until the port accepts connections. The destructor stops the
 * child and removes the log and the directory. Post sends an encoded form with libcurl and returns
 * the reply body. LogLines reads the log back, and FormValue percent-encodes values for the forms.
 */
#include "tests/service/newsdesk_runner.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

namespace marovia::testing {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  return addr;
}

// A port the kernel hands out and that nobody holds right now.
int FreePort() {
  // Binding to port 0 lets the kernel choose a port, which getsockname then reads back. The socket
  // is closed again before the child binds the port.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = Loopback(0);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Each call uses a new socket. The connect succeeds once the child is listening.
bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in addr = Loopback(port);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The libcurl write callback. Returning size * count tells curl that every byte was taken.
std::size_t Append(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

NewsdeskRunner::NewsdeskRunner(const std::string& binary, const std::vector<std::string>& extraArgs) {
  // mkdtemp replaces the XXXXXX in place, so the array must be writable.
  char dir[] = "/tmp/marovia-newsdesk-XXXXXX";
  if (::mkdtemp(dir) == nullptr) throw std::runtime_error("newsdesk: no temporary directory");
  m_dir = dir;
  m_log = m_dir + "/requests.log";
  m_port = FreePort();
  std::vector<std::string> args = {binary, "--listen", "127.0.0.1:" + std::to_string(m_port), "--log", m_log};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  m_pid = ::fork();
  // In the child, argv points into the child's copy of args, which stays alive until execv. stdout
  // goes to /dev/null, and exit status 127 marks a failed exec.
  if (m_pid == 0) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::freopen("/dev/null", "w", stdout);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!Accepts(m_port)) {
    // The WNOHANG check catches a child that has already exited, so a failed start fails at once
    // instead of after five seconds.
    if (std::chrono::steady_clock::now() > deadline || ::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
      throw std::runtime_error("newsdesk did not come up: " + binary);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

NewsdeskRunner::~NewsdeskRunner() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
  }
  // The log goes first because rmdir only removes an empty directory.
  std::remove(m_log.c_str());
  ::rmdir(m_dir.c_str());
}

std::string NewsdeskRunner::Post(const std::string& path, const std::string& form) const {
  // The unique_ptr calls curl_easy_cleanup on every path out, including the throw.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  std::string answer;
  const std::string url = Base() + path;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // libcurl does not copy this string, so form must stay alive until curl_easy_perform returns,
  // which it does here.
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
  // Only a transfer failure throws. Without CURLOPT_FAILONERROR, an HTTP error status still
  // returns CURLE_OK and its body.
  if (curl_easy_perform(curl.get()) != CURLE_OK) throw std::runtime_error("newsdesk: POST " + path + " failed");
  return answer;
}

std::vector<std::string> NewsdeskRunner::LogLines() const {
  // A log that does not exist yet gives an empty vector.
  std::ifstream in(m_log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Keeps letters, digits and -_.~ and writes every other byte as %XX in upper case. For example, "a
// b&" becomes "a%20b%26", and each byte of a multi-byte UTF-8 character is encoded on its own.
std::string FormValue(const std::string& value) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char ch : value) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
        ch == '_' || ch == '.' || ch == '~') {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

}  // namespace marovia::testing
