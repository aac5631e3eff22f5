#pragma once
// The stand-in for the subscription service: the SOAP endpoint, the pages,
// publishing and fault injection, served from memory over HTTP.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "connection_registry.h"
#include "fault_modes.h"
#include "news_store.h"
#include "request_log.h"
#include "soap.h"

namespace marovia::newsdesk {

struct ServiceConfig {
  std::int64_t firstIndex = 100;
  std::map<std::string, std::string, std::less<>> users;  // name to password
  std::string serviceNamespace;
  std::string logFile;  // empty: no request log
};

// Routes:
//   POST /webservice/UserLogin.asmx   the four operations
//   GET  /user/NewsList.aspx?nid=…[&username=…&ip=…]
//   GET  /getflash.htm                the quotes page
//   GET  /loaded?page=…               204; the pages' load reports
//   POST /admin/publish               nid, text[, flag] or record; answers the index
//   POST /admin/fault                 mode; answers "ok"
// Everything else is 404; a bad query or form is 400.
class NewsDesk {
 public:
  // Throws std::runtime_error when the log cannot be opened.
  explicit NewsDesk(ServiceConfig config);
  ~NewsDesk();
  NewsDesk(const NewsDesk&) = delete;
  NewsDesk& operator=(const NewsDesk&) = delete;

  // Binds the listening socket; returns its port (the one chosen for 0), or
  // nothing when the address cannot be bound.
  std::optional<int> bind(const std::string& host, int port);

  // Serves connections until stop(); blocks the calling thread. False when
  // the accept loop ended on an error.
  bool serve();

  // True once serve() accepts connections, up to `limit` of waiting.
  bool waitUntilServing(std::chrono::milliseconds limit) const;

  // Thread-safe and prompt: releases stalled and endless replies, closes
  // idle connections and ends serve() once the replies being written are
  // out.
  void stop();

  NewsStore& store() { return m_store; }

 private:
  struct SoapReply {
    int status = 200;
    std::string body;
  };

  void route();
  httplib::Server::HandlerResponse logUnlessSoap(const httplib::Request& request);
  void logRequest(const httplib::Request& request, const SoapLogFields* soap);

  void handleSoap(const httplib::Request& request, httplib::Response& response);
  SoapReply evaluate(const httplib::Request& request, SoapLogFields& log) const;
  SoapReply answer(const SoapRequest& call) const;
  std::string loginAnswer(const std::string& user, const std::string& password) const;
  void deliver(const httplib::Request& request, httplib::Response& response, SoapReply reply,
               const std::string& operation, const FaultMode& mode) const;
  void streamEndless(httplib::Response& response, const std::string& operation) const;
  void streamHuge(httplib::Response& response, const std::string& operation, std::uint64_t bytes) const;

  void handleNewsList(const httplib::Request& request, httplib::Response& response) const;
  void handlePublish(const httplib::Request& request, httplib::Response& response);
  void handleFault(const httplib::Request& request, httplib::Response& response);

  const ServiceConfig m_config;
  const std::string m_quotesPage;
  NewsStore m_store;
  FaultSwitch m_faults;
  RequestLog m_log;
  ConnectionRegistry m_connections;
  std::atomic<int> m_port = 0;  // the listening port, once bound
  httplib::Server m_server;
};

}  // namespace marovia::newsdesk
