#pragma once
// A scripted HTTP server on 127.0.0.1 for the transport's tests: it records the exact
// bytes of every request and answers with whatever bytes the test scripts, can stall,
// or close the connection in the middle of a reply.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace marovia::testing {

class RawResponder {
 public:
  // One accepted connection, handed to the script on the responder's thread.
  class Connection {
   public:
    Connection(RawResponder& owner, int fd) : m_owner(owner), m_fd(fd) {}
    // Reads one request (headers, then Content-Length bytes of body) and records it.
    // False when the client closed the connection first.
    bool readRequest();
    // The request readRequest read last on this connection.
    const std::string& lastRequest() const { return m_last; }
    void send(const std::string& bytes);
    // Blocks until the responder is destroyed (or release is called).
    void stall();

   private:
    RawResponder& m_owner;
    int m_fd;
    std::string m_pending;
    std::string m_last;
  };
  using Script = std::function<void(Connection&)>;

  RawResponder();
  ~RawResponder();
  RawResponder(const RawResponder&) = delete;
  RawResponder& operator=(const RawResponder&) = delete;

  std::uint16_t port() const { return m_port; }
  // "http://127.0.0.1:PORT" + path
  std::string url(const std::string& path = "/webservice/UserLogin.asmx") const;

  // The script run for each accepted connection; when it returns the connection is
  // closed. The default answers every request with an empty 200 text/xml reply.
  void setScript(Script script);
  // Answers every request with these bytes and keeps the connection open; a later call
  // changes the answer on connections already open too.
  void answerWith(std::string bytes);

  // Recorded so far.
  std::vector<std::string> requests() const;
  int connections() const { return m_connections.load(); }
  // Connections whose script has returned and that the responder has closed.
  int closedConnections() const { return m_closed.load(); }
  // Wakes every stalled connection.
  void release();

  // A whole HTTP/1.1 reply with Content-Length.
  static std::string httpReply(int status, const std::string& reason, const std::string& contentType,
                               const std::string& body, const std::string& extraHeaders = {});

 private:
  void acceptLoop();
  void serve(int fd);
  std::string answer() const;

  int m_listen = -1;
  int m_wake[2] = {-1, -1};
  std::uint16_t m_port = 0;
  std::atomic<int> m_connections{0};
  std::atomic<int> m_closed{0};
  mutable std::mutex m_lock;
  std::condition_variable m_released;
  bool m_stopping = false;
  Script m_script;
  std::string m_answer;  // of answerWith
  std::vector<std::string> m_requests;
  std::vector<std::thread> m_workers;
  std::thread m_acceptor;
};

}  // namespace marovia::testing
