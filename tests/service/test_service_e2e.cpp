// The four operations through the login client against newsdesk, the stand-in
// service, on a free loopback port; and the failures it can be told to produce.
#include <gtest/gtest.h>

#include <memory>

#include "service/errors.h"
#include "service/transport_messages.h"
#include "service/user_login_client.h"
#include "tests/fakes/newsdesk_process.h"

namespace marovia {
namespace {

using testing::FormEncode;
using testing::NewsdeskProcess;

// Each test gets a fresh newsdesk process and a client bound to it, so the cursor, published
// messages, fault mode and request log start over for every test.
class ServiceEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts the process with a news cursor of 1200 and alice, password secret, as the one account
    // the login tests use.
    desk = std::make_unique<NewsdeskProcess>(
        std::vector<std::string>{"--count", "1200", "--users", "alice:secret"});
    // Made after desk, because the client's base address comes from the running process.
    client = makeUserLoginClient(desk->Base());
  }
  std::string endpoint() const { return desk->Base() + std::string(kEndpointPath); }
  // Returns the process's answer, which is the index the new message got: 1200 for the first one.
  // Text and flag are form-encoded so that characters such as & and < in them arrive unchanged.
  std::string publish(const std::string& nid, const std::string& text, const std::string& flag) {
    return desk->Post("/admin/publish",
                      "nid=" + nid + "&text=" + FormEncode(text) + "&flag=" + FormEncode(flag));
  }
  // The mode holds for all later calls until another mode is set, which is why the failure table
  // ends with none.
  void setFault(const std::string& mode) { desk->Post("/admin/fault", "mode=" + FormEncode(mode)); }
  // "Class: message" of a GetNewsCount call, or "= result".
  std::string countOutcome() {
    // Any exception is turned into text, so a single EXPECT_EQ can compare successes and failures
    // alike.
    try {
      return "= " + client->getNewsCount();
    } catch (const std::exception& e) {
      return std::string(serviceErrorClass(e)) + ": " + e.what();
    }
  }

  // Declared before client, so members are destroyed in reverse order and the client goes before
  // the process it talks to.
  std::unique_ptr<NewsdeskProcess> desk;
  std::unique_ptr<UserLoginClient> client;
};

TEST_F(ServiceEndToEnd, GetNewsCountGivesTheCursor) {
  EXPECT_EQ(client->getNewsCount(), "1200");
  // Publishing moves the cursor up by one, from 1200 to 1201.
  publish("741616810819", "x", "");
  EXPECT_EQ(client->getNewsCount(), "1201");
}

TEST_F(ServiceEndToEnd, GetNewsListGivesPublishedMessagesInOrder) {
  EXPECT_EQ(client->getNewsList(1200), "");
  EXPECT_EQ(publish("741616810819", "\xE5\xA4\xA7\xE7\x9B\x98\xE9\xAB\x98\xE5\xBC\x80 & <up>", ""), "1200");
  EXPECT_EQ(publish("797191167624", "members only", "1"), "1201");
  // Each entry reads index, nid, text and flag, joined by commas. The empty flag leaves a trailing
  // comma, and the text's & and < come back unescaped.
  EXPECT_EQ(client->getNewsList(1200),
            "1200,741616810819,\xE5\xA4\xA7\xE7\x9B\x98\xE9\xAB\x98\xE5\xBC\x80 & <up>,");
  EXPECT_EQ(client->getNewsList(1201), "1201,797191167624,members only,1");
  EXPECT_EQ(client->getNewsList(1202), "");
  // An index past the last message or below zero gives an empty list, not an error.
  EXPECT_EQ(client->getNewsList(-5), "");
}

TEST_F(ServiceEndToEnd, UserLoginNowAnswers) {
  // "2" accepts the account; an empty username or password gives "0" whatever the other arguments
  // are.
  EXPECT_EQ(client->userLoginNow("alice", "secret", "WD-123"), "2");
  EXPECT_EQ(client->userLoginNow("", "secret", "WD-123"), "0");
  EXPECT_EQ(client->userLoginNow("alice", "", ""), "0");
  // A wrong password gives neither code but a message, checked only by its first byte being a
  // UTF-8 lead byte of a sequence of three or more bytes.
  const std::string refusal = client->userLoginNow("alice", "wrong", "WD-123");
  EXPECT_FALSE(refusal.empty());
  EXPECT_NE(refusal, "0");
  EXPECT_NE(refusal, "2");
  EXPECT_GE(static_cast<unsigned char>(refusal[0]), 0xE0u) << refusal;  // Chinese text, as UTF-8
}

TEST_F(ServiceEndToEnd, UserExitNowReturnsAndIsLogged) {
  // UserExitNow returns nothing, so its effect is checked in the process's request log, whose last
  // line belongs to the second call.
  client->userExitNow("alice", "WD-123");
  client->userExitNow("", "");
  const auto lines = desk->LogLines();
  ASSERT_GE(lines.size(), 2u);
  const std::string& last = lines.back();
  EXPECT_NE(last.find("\"soapaction\":\"\\\"http://tempuri.org/UserExitNow\\\"\""), std::string::npos)
      << last;
  EXPECT_NE(last.find("\"op\":\"UserExitNow\""), std::string::npos) << last;
  EXPECT_NE(last.find("\"args\":{\"username\":\"\",\"ip\":\"\"}"), std::string::npos) << last;
  EXPECT_NE(last.find("\"user_agent\":\"Marovia SOAP 1.2\""), std::string::npos) << last;
}

// newsdesk stops and starts again between two calls, which closes the client's kept
// connection: the second call goes out once, on a new connection, and succeeds.
TEST_F(ServiceEndToEnd, CallAfterTheServiceDroppedTheConnectionGoesOutOnce) {
  EXPECT_EQ(client->getNewsCount(), "1200");
  desk->Stop();
  desk->Start();
  EXPECT_EQ(client->getNewsList(4242), "");
  // Exactly one logged GetNewsList with top 4242 shows the request went out once and was not
  // repeated after the dropped connection; the value 4242 keeps it apart from any other call.
  EXPECT_EQ(desk->LogLinesWith({"\"op\":\"GetNewsList\"", "\"top\":\"4242\""}).size(), 1u);
}

TEST_F(ServiceEndToEnd, FailuresReachTheCallerWithTheirMessages) {
  const std::string url = endpoint();
  // A transport failure reads as the kind's text, then the endpoint URL, then the SOAPAction
  // without its quotes.
  const auto failure = [&url](TransportFailure kind, std::string_view detail = {}) {
    return "ESOAPHTTPException: " + transportFailureText(kind, detail) + " - URL:" + url +
           " - SOAPAction:http://tempuri.org/GetNewsCount";
  };
  struct Case {
    const char* mode;
    std::string outcome;  // exact, or a prefix when it ends in "..."
  };
  // The cases run in order on one process: each mode replaces the last, and none at the end checks
  // that the client still answers after every failure.
  const Case cases[] = {
      {"status:404", "ESOAPHTTPException: Not Found (404) - '" + url + "'"},
      {"status:503", "ESOAPHTTPException: Service Unavailable (503) - '" + url + "'"},
      {"content-type:text/html",
       "ESOAPHTTPException: Received content of invalid Content-Type setting: text/html - SOAP expects "
       "\"text/xml\""},
      {"fault", "ERemotableException: ..."},
      {"garbage", "EDOMParseError: ..."},
      {"refuse", failure(TransportFailure::ClosedBeforeReply)},
      {"cut", failure(TransportFailure::ClosedDuringReply)},
      {"huge:16777217", failure(TransportFailure::ReplyTooLarge, "16777216")},
      {"none", "= 1200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    setFault(c.mode);
    const std::string outcome = countOutcome();
    // A trailing ... marks a prefix: it is cut off and only what precedes it is compared, so
    // "ERemotableException: ..." compares the first 21 characters of the outcome.
    if (c.outcome.size() > 3 && c.outcome.substr(c.outcome.size() - 3) == "...") {
      EXPECT_EQ(outcome.substr(0, c.outcome.size() - 3), c.outcome.substr(0, c.outcome.size() - 3))
          << outcome;
    } else {
      EXPECT_EQ(outcome, c.outcome);
    }
  }
}

}  // namespace
}  // namespace marovia
