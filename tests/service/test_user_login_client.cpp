// The login client: what goes on the wire for each operation, its binding to the
// endpoint and namespace, its one connection, and clients on several threads at once.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "raw_responder.h"
#include "service/errors.h"
#include "service/soap_contract.h"
#include "service/soap_converter.h"
#include "service/user_login_client.h"
#include "service_config.h"

namespace marovia {
namespace {

using testing::RawResponder;

// The configured namespace, against which every default action and encoded body here is checked.
const std::string kNs = config::kServiceNamespace;

// Wraps a response element in a SOAP 1.1 envelope and body for the responder's replies.
std::string envelope(const std::string& response) {
  return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>" +
         response + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

TEST(UserLoginContract, ActionIsNamespacePlusOperationName) {
  const char* names[] = {"UserLoginNow", "UserExitNow", "GetNewsList", "GetNewsCount"};
  // kUserLoginOperations is expected in the same order as names. Each action is the namespace
  // joined directly to the operation name.
  for (std::size_t i = 0; i < kUserLoginOperations.size(); ++i) {
    EXPECT_EQ(soapAction(kNs, kUserLoginOperations[i]), kNs + names[i]);
  }
}

TEST(UserLoginClientAddress, BaseAddressOfTheBuild) {
  EXPECT_EQ(serviceBaseAddress(),
            std::string("http://") + config::kServiceHost + ":" + std::to_string(config::kServicePort));
}

TEST(UserLoginClientAddress, OnlyHttpAndHttpsAreBound) {
  try {
    makeUserLoginClient("ftp://x");
    FAIL() << "bound";
  } catch (const ESOAPHTTPException& e) {
    EXPECT_STREQ(
        e.what(),
        "Invalid url 'ftp://x/webservice/UserLogin.asmx' - only supports 'http' and 'https' schemes");
  }
}

class ClientCall : public ::testing::Test {
 protected:
  // Returns the body of recorded request i: everything after the blank line that ends its headers.
  std::string body(std::size_t i) const {
    const std::string request = server.requests().at(i);
    return request.substr(request.find("\r\n\r\n") + 4);
  }
  // Returns the named header's value in recorded request i, or "(none)" when absent. The +4 covers
  // the CRLF, the colon and the space.
  std::string header(std::size_t i, const std::string& name) const {
    const std::string request = server.requests().at(i);
    const std::size_t at = request.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "(none)";
    const std::size_t start = at + name.size() + 4;
    return request.substr(start, request.find("\r\n", start) - start);
  }
  RawResponder server;
};

TEST_F(ClientCall, EachOperationSendsItsRequestAndActionAndReadsItsAnswer) {
  struct Case {
    const Operation& operation;
    std::function<std::string(UserLoginClient&)> call;
    std::vector<Argument> args;
    std::string answer;
  };
  const Case cases[] = {
      {kUserLoginNow,
       [](UserLoginClient& c) { return c.userLoginNow("alice", "s&cret", "ABC123"); },
       {"alice", "s&cret", "ABC123"},
       "2"},
      {kUserExitNow,
       [](UserLoginClient& c) {
         c.userExitNow("alice", "ABC123");
         return std::string("(none)");
       },
       {"alice", "ABC123"},
       "(none)"},
      {kGetNewsList, [](UserLoginClient& c) { return c.getNewsList(-5); }, {std::int32_t{-5}}, "5,x,y,"},
      {kGetNewsCount, [](UserLoginClient& c) { return c.getNewsCount(); }, {}, "1234"},
  };
  // One client serves all four calls. The connection count at the end depends on that.
  const auto client = makeUserLoginClient(server.url(""));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string op(c.operation.name);
    SCOPED_TRACE(op);
    server.answerWith(RawResponder::httpReply(
        200, "OK", "text/xml",
        envelope("<NS1:" + op + "Response xmlns:NS1=\"" + kNs + "\"><return>" +
                 (c.answer == "(none)" ? "ignored" : c.answer) + "</return><x/></NS1:" + op + "Response>")));
    EXPECT_EQ(c.call(*client), c.answer);
    // Every operation posts to the service path with HTTP/1.1, whatever the operation.
    EXPECT_EQ(server.requests().at(i).substr(0, server.requests()[i].find("\r\n")),
              "POST /webservice/UserLogin.asmx HTTP/1.1");
    EXPECT_EQ(header(i, "SOAPAction"), "\"" + kNs + op + "\"");
    EXPECT_EQ(body(i), encodeRequest(kNs, c.operation, c.args));
  }
  EXPECT_EQ(server.connections(), 1);  // the calls share the client's connection
}

TEST_F(ClientCall, BoundToTheGivenNamespace) {
  server.answerWith(RawResponder::httpReply(200, "OK", "text/xml", envelope("<R><return>9</return></R>")));
  // The namespace given at construction replaces the default in both the SOAPAction header and the
  // encoded body.
  EXPECT_EQ(makeUserLoginClient(server.url(""), "urn:other/")->getNewsCount(), "9");
  EXPECT_EQ(header(0, "SOAPAction"), "\"urn:other/GetNewsCount\"");
  EXPECT_EQ(body(0), encodeRequest("urn:other/", kGetNewsCount, {}));
}

TEST_F(ClientCall, ErrorsReachTheCaller) {
  server.answerWith(RawResponder::httpReply(404, "Not Found", "text/html", ""));
  try {
    makeUserLoginClient(server.url(""))->getNewsCount();
    FAIL() << "no error";
  } catch (const ESOAPHTTPException& e) {
    // The message has the form "reason (status) - 'address'", with the address compared against
    // server.url() with its default argument.
    EXPECT_EQ(std::string(e.what()), "Not Found (404) - '" + server.url() + "'");
    EXPECT_EQ(e.statusCode(), 404);
  }
}

// Separate clients on separate threads at once, each reading its own answers over a
// connection of its own.
TEST_F(ClientCall, ClientsOnSeveralThreadsAtOnce) {
  // The script serves every request arriving on a connection until the client closes it. Each
  // client can therefore make all its calls over one connection.
  server.setScript([](RawResponder::Connection& c) {
    // Echoes the top of a GetNewsList request back as the result.
    while (c.readRequest()) {
      const std::string request = c.lastRequest();
      // The +9 skips the 9 characters of the marker. The text up to the next '<' is the encoded
      // int argument.
      const std::size_t at = request.find("xsd:int\">") + 9;
      const std::string top = request.substr(at, request.find('<', at) - at);
      c.send(RawResponder::httpReply(200, "OK", "text/xml", envelope("<R><return>" + top + "</return></R>")));
    }
  });
  constexpr int kThreads = 4;
  constexpr int kCalls = 25;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const auto client = makeUserLoginClient(server.url(""));
      for (int i = 0; i < kCalls; ++i) {
        // Each thread and call sends a distinct number, so a reply that reached the wrong client
        // would not match. For example, thread 2, call 7 sends 2007.
        const std::int32_t top = t * 1000 + i;
        // Each thread writes only its own slot of wrong, so the threads never write the same
        // element.
        if (client->getNewsList(top) != std::to_string(top)) ++wrong[static_cast<std::size_t>(t)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
  // One connection per client, and none shared between threads.
  EXPECT_EQ(server.connections(), kThreads);
}

}  // namespace
}  // namespace marovia
