#pragma once
// The stand-in for the subscription service: the SOAP endpoint, the pages,
// publishing and fault injection, served from memory over HTTP.

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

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
    std::optional<int> Bind(const std::string& host, int port);

    // Serves connections until Stop(); blocks the calling thread. False when
    // the accept loop ended on an error.
    bool Serve();

    // True once Serve() accepts connections, up to `limit` of waiting.
    bool WaitUntilServing(std::chrono::milliseconds limit) const;

    // Thread-safe: releases stalled and endless replies and ends Serve().
    void Stop();

    NewsStore& Store() { return m_store; }

private:
    struct SoapReply {
        int status = 200;
        std::string body;
    };

    void Route();
    httplib::Server::HandlerResponse LogUnlessSoap(const httplib::Request& request);
    void Log(const httplib::Request& request, const SoapLogFields* soap);

    void HandleSoap(const httplib::Request& request, httplib::Response& response);
    SoapReply Evaluate(const httplib::Request& request, SoapLogFields& log) const;
    SoapReply Answer(const SoapRequest& call) const;
    std::string LoginAnswer(const std::string& user, const std::string& password) const;
    void Deliver(const httplib::Request& request, httplib::Response& response, SoapReply reply,
                 const std::string& operation, const FaultMode& mode) const;
    void StreamEndless(httplib::Response& response, const std::string& operation) const;
    void StreamHuge(httplib::Response& response, const std::string& operation, std::uint64_t bytes) const;

    void HandleNewsList(const httplib::Request& request, httplib::Response& response) const;
    void HandlePublish(const httplib::Request& request, httplib::Response& response);
    void HandleFault(const httplib::Request& request, httplib::Response& response);

    const ServiceConfig m_config;
    const std::string m_quotesPage;
    NewsStore m_store;
    FaultSwitch m_faults;
    RequestLog m_log;
    httplib::Server m_server;
};

} // namespace marovia::newsdesk
