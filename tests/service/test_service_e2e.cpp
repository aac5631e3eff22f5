// The four operations through GetUserLoginSoap against newsdesk, the stand-in
// service, on a free loopback port; and the failures it can be told to produce.
#include <gtest/gtest.h>

#include <memory>

#include "service/THTTPRIO.h"
#include "service/UserLogin.h"
#include "service/errors.h"
#include "tests/fakes/newsdesk_process.h"

namespace marovia {
namespace {

using testing::FormEncode;
using testing::NewsdeskProcess;

class ServiceEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterUserLoginSoap(); }
  void SetUp() override {
    desk = std::make_unique<NewsdeskProcess>(std::vector<std::string>{"--count", "1200", "--users", "alice:secret"});
  }
  // As the windows do: a fresh binding of their own component before every call.
  UserLoginSoapPtr GetService() { return GetUserLoginSoap(false, desk->Base() + std::string(kEndpointPath), HTTPRIO1.get()); }
  std::string Endpoint() const { return desk->Base() + std::string(kEndpointPath); }
  std::string Publish(const std::string& nid, const std::string& text, const std::string& flag) {
    return desk->Post("/admin/publish", "nid=" + nid + "&text=" + FormEncode(text) + "&flag=" + FormEncode(flag));
  }
  void SetFault(const std::string& mode) { desk->Post("/admin/fault", "mode=" + FormEncode(mode)); }
  // "Class: message" of a GetNewsCount call, or "= result".
  std::string CountOutcome() {
    try {
      return "= " + GetService()->GetNewsCount();
    } catch (const std::exception& e) {
      return std::string(ServiceErrorClass(e)) + ": " + e.what();
    }
  }

  std::unique_ptr<NewsdeskProcess> desk;
  std::unique_ptr<THTTPRIO> HTTPRIO1 = std::make_unique<THTTPRIO>();
};

TEST_F(ServiceEndToEnd, GetNewsCountGivesTheCursor) {
  EXPECT_EQ(GetService()->GetNewsCount(), "1200");
  Publish("741616810819", "x", "");
  EXPECT_EQ(GetService()->GetNewsCount(), "1201");
}

TEST_F(ServiceEndToEnd, GetNewsListGivesPublishedMessagesInOrder) {
  EXPECT_EQ(GetService()->GetNewsList(1200), "");
  EXPECT_EQ(Publish("741616810819", "\xE5\xA4\xA7\xE7\x9B\x98\xE9\xAB\x98\xE5\xBC\x80 & <up>", ""), "1200");
  EXPECT_EQ(Publish("797191167624", "members only", "1"), "1201");
  EXPECT_EQ(GetService()->GetNewsList(1200), "1200,741616810819,\xE5\xA4\xA7\xE7\x9B\x98\xE9\xAB\x98\xE5\xBC\x80 & <up>,");
  EXPECT_EQ(GetService()->GetNewsList(1201), "1201,797191167624,members only,1");
  EXPECT_EQ(GetService()->GetNewsList(1202), "");
  EXPECT_EQ(GetService()->GetNewsList(-5), "");
}

TEST_F(ServiceEndToEnd, UserLoginNowAnswers) {
  EXPECT_EQ(GetService()->UserLoginNow("alice", "secret", "WD-123"), "2");
  EXPECT_EQ(GetService()->UserLoginNow("", "secret", "WD-123"), "0");
  EXPECT_EQ(GetService()->UserLoginNow("alice", "", ""), "0");
  const std::string refusal = GetService()->UserLoginNow("alice", "wrong", "WD-123");
  EXPECT_FALSE(refusal.empty());
  EXPECT_NE(refusal, "0");
  EXPECT_NE(refusal, "2");
  EXPECT_GE(static_cast<unsigned char>(refusal[0]), 0xE0u) << refusal;  // Chinese text, as UTF-8
}

TEST_F(ServiceEndToEnd, UserExitNowReturnsAndIsLogged) {
  GetService()->UserExitNow("alice", "WD-123");
  GetService()->UserExitNow("", "");
  const auto lines = desk->LogLines();
  ASSERT_GE(lines.size(), 2u);
  const std::string& last = lines.back();
  EXPECT_NE(last.find("\"soapaction\":\"\\\"http://tempuri.org/UserExitNow\\\"\""), std::string::npos) << last;
  EXPECT_NE(last.find("\"op\":\"UserExitNow\""), std::string::npos) << last;
  EXPECT_NE(last.find("\"args\":{\"username\":\"\",\"ip\":\"\"}"), std::string::npos) << last;
  EXPECT_NE(last.find("\"user_agent\":\"Marovia SOAP 1.2\""), std::string::npos) << last;
}

TEST_F(ServiceEndToEnd, FailuresReachTheCallerWithTheirMessages) {
  const std::string url = Endpoint();
  struct Case {
    const char* mode;
    std::string outcome;  // exact, or a prefix when it ends in "..."
  };
  const Case cases[] = {
      {"status:404", "ESOAPHTTPException: Not Found (404) - '" + url + "'"},
      {"status:503", "ESOAPHTTPException: Service Unavailable (503) - '" + url + "'"},
      {"content-type:text/html",
       "ESOAPHTTPException: Received content of invalid Content-Type setting: text/html - SOAP expects \"text/xml\""},
      {"fault", "ERemotableException: ..."},
      {"garbage", "EDOMParseError: ..."},
      {"refuse", "ESOAPHTTPException: ..."},
      {"cut", "ESOAPHTTPException: transfer closed with ..."},
      {"huge:16777217", "ESOAPHTTPException: The reply is larger than 16777216 bytes - URL:" + url +
                            " - SOAPAction:http://tempuri.org/GetNewsCount"},
      {"none", "= 1200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SetFault(c.mode);
    const std::string outcome = CountOutcome();
    if (c.outcome.size() > 3 && c.outcome.substr(c.outcome.size() - 3) == "...") {
      EXPECT_EQ(outcome.substr(0, c.outcome.size() - 3), c.outcome.substr(0, c.outcome.size() - 3)) << outcome;
    } else {
      EXPECT_EQ(outcome, c.outcome);
    }
    // A transport error closes the connection; a reply that was read leaves it open.
    EXPECT_EQ(HTTPRIO1->HTTPWebNode().Connected(), outcome.rfind("ESOAPHTTPException", 0) != 0);
  }
}

}  // namespace
}  // namespace marovia
