// The contract, its registration and the proxy factory: what goes on the wire for
// each operation through GetUserLoginSoap, and who owns which component.
#include <gtest/gtest.h>

#include <thread>

#include "service/THTTPRIO.h"
#include "service/UserLogin.h"
#include "service/errors.h"
#include "service/inv_registry.h"
#include "service_config.h"
#include "raw_responder.h"

namespace marovia {
namespace {

using testing::RawResponder;

// Registered once for the whole binary, as the program does at start.
class Registered : public ::testing::Environment {
 public:
  // A global environment's SetUp runs before any test in the binary, so every test below sees the
  // interface already registered with the default namespace.
  void SetUp() override { RegisterUserLoginSoap(); }
};
// gtest takes ownership of the environment. The pointer is kept only so the registration happens
// during static initialization.
const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new Registered);

const std::string kNs = config::kServiceNamespace;

// Wraps a response element in a SOAP 1.1 envelope and body, the shape of the replies the proxy
// decodes.
std::string Envelope(const std::string& response) {
  return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>" + response +
         "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Registering again with "urn:other/" leaves the first registration in place. The namespace stays
// the configured one, the action template stays namespace plus "%operationName%", and the style
// stays RPC/encoded (Document and Literal both false).
TEST(UserLoginRegistry, SecondRegistrationIsIgnored) {
  RegisterUserLoginSoap("urn:other/");
  const auto info = InvRegistry().GetInterfaceInfo(kUserLoginSoapName);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Namespace, kNs);
  EXPECT_EQ(info->SOAPAction, kNs + "%operationName%");
  EXPECT_EQ(info->WSDLEncoding, "utf-8");
  EXPECT_FALSE(info->Document);
  EXPECT_FALSE(info->Literal);
}

TEST(UserLoginRegistry, ActionIsNamespacePlusOperationName) {
  const auto info = InvRegistry().GetInterfaceInfo(kUserLoginSoapName);
  const char* names[] = {"UserLoginNow", "UserExitNow", "GetNewsList", "GetNewsCount"};
  // Indices 0 to 3 follow the contract's operation order. Each index gets the placeholder replaced
  // by its operation's name.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(SOAPActionOf(*info, i), kNs + names[i]);
}

TEST(UserLoginRegistry, OnlyTheFirstPlaceholderIsReplaced) {
  InterfaceInfo intf = UserLoginSoapInfo("urn:x/");
  intf.SOAPAction = "urn:%operationName%/%operationName%";
  // Only the first "%operationName%" is replaced: "urn:%operationName%/%operationName%" becomes
  // "urn:GetNewsCount/%operationName%".
  EXPECT_EQ(SOAPActionOf(intf, kGetNewsCount), "urn:GetNewsCount/%operationName%");
}

TEST(UserLoginRegistry, ReadersAndAWriterMayMeet) {
  // A registry of its own, so the writes below leave the global registration used by the other
  // tests alone.
  TInvokableClassRegistry registry;
  InterfaceInfo a = UserLoginSoapInfo("urn:a/");
  a.Name = "A";
  registry.RegisterInterface(a);
  // The reader looks A up 2000 times while the main thread adds 200 interfaces and rewrites A's
  // action. Every lookup has to find A. A failing ASSERT only returns from the lambda.
  std::thread reader([&registry] {
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(registry.GetInterfaceInfo("A"));
  });
  for (int i = 0; i < 200; ++i) {
    InterfaceInfo b = UserLoginSoapInfo("urn:b/");
    b.Name = "B" + std::to_string(i);
    // Each name B0 to B199 is new, so each registration reports success.
    EXPECT_TRUE(registry.RegisterInterface(b));
    registry.RegisterDefaultSOAPAction("A", "urn:" + std::to_string(i));
  }
  reader.join();
  // A is already present, so registering it again reports false.
  EXPECT_FALSE(registry.RegisterInterface(a));
  // The last action written, for i = 199, is the one kept.
  EXPECT_EQ(registry.GetInterfaceInfo("A")->SOAPAction, "urn:199");
}

TEST(UserLoginAddress, BaseAddressOfTheBuild) {
  // The base address is built from the configured host and port only. The service path is added by
  // the factory.
  EXPECT_EQ(ServiceBaseAddress(),
            std::string("http://") + config::kServiceHost + ":" + std::to_string(config::kServicePort));
}

// ---------------------------------------------------------------------------------
// The factory

TEST(GetUserLoginSoap, BindingTwiceReturnsTheSameProxyAndAddress) {
  THTTPRIO rio;
  const auto first = GetUserLoginSoap(false, "http://127.0.0.1:1/a", &rio);
  const auto second = GetUserLoginSoap(false, "http://127.0.0.1:1/a", &rio);
  // Binding the same component twice returns the same proxy. The address is set on the component
  // and on its web node alike.
  EXPECT_EQ(first, second);
  EXPECT_EQ(rio.URL(), "http://127.0.0.1:1/a");
  EXPECT_EQ(rio.HTTPWebNode().URL(), "http://127.0.0.1:1/a");
}

TEST(GetUserLoginSoap, EmptyAddressIsTheDefaultEndpoint) {
  THTTPRIO rio;
  GetUserLoginSoap(false, "", &rio);
  // An empty address falls back to the base address followed by "/webservice/UserLogin.asmx".
  EXPECT_EQ(rio.URL(), ServiceBaseAddress() + "/webservice/UserLogin.asmx");
}

TEST(GetUserLoginSoap, BindingClearsDocumentAndLiteralOnly) {
  THTTPRIO rio;
  // The component starts with kInitialConvertOptions. Document and literal options are added next,
  // and binding must remove exactly those two, bringing the options back to the initial set.
  EXPECT_EQ(rio.Converter().Options, kInitialConvertOptions);
  rio.Converter().Options.Include(TSOAPConvertOption::soDocument).Include(TSOAPConvertOption::soLiteralParams);
  GetUserLoginSoap(false, "http://127.0.0.1:1/a", &rio);
  EXPECT_EQ(rio.Converter().Options, kInitialConvertOptions);
  EXPECT_EQ(rio.HTTPWebNode().Name, "HTTPWebNode1");
  // Binding also names the web node and gives it the action template, which is resolved per
  // operation.
  EXPECT_EQ(rio.HTTPWebNode().SOAPAction, kNs + "%operationName%");
}

TEST(GetUserLoginSoap, UseWsdlIsRefusedClearly) {
  THTTPRIO rio;
  try {
    // Passing true for the WSDL flag is refused with an error whose message contains "not
    // supported".
    GetUserLoginSoap(true, "", &rio);
    FAIL() << "accepted";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("not supported"), std::string::npos) << e.what();
  }
}

TEST(GetUserLoginSoap, BadAddressRaisesAndKeepsTheGivenComponent) {
  THTTPRIO rio;
  GetUserLoginSoap(false, "http://127.0.0.1:1/a", &rio);
  EXPECT_THROW(GetUserLoginSoap(false, "ftp://x/", &rio), ESOAPHTTPException);
  // A failed bind leaves the component with its previous address.
  EXPECT_EQ(rio.URL(), "http://127.0.0.1:1/a");
  EXPECT_THROW(GetUserLoginSoap(false, "ftp://x/"), ESOAPHTTPException);  // its own component is freed
}

// The proxy outlives the component it was bound to. The call then throws an Exception.
TEST(GetUserLoginSoap, ProxyOutlivingItsComponentRaises) {
  UserLoginSoapPtr proxy;
  {
    THTTPRIO rio;
    proxy = GetUserLoginSoap(false, "http://127.0.0.1:1/a", &rio);
  }
  EXPECT_THROW(proxy->GetNewsCount(), Exception);
}

class ProxyCall : public ::testing::Test {
 protected:
  // Returns the body of recorded request i: everything after the blank line that ends its headers.
  std::string Body(std::size_t i) const {
    const std::string request = server.Requests().at(i);
    return request.substr(request.find("\r\n\r\n") + 4);
  }
  // Returns the value of the named header in recorded request i, or "(none)" when the header is
  // absent. The +4 skips the CRLF, the colon and the space around the name.
  std::string Header(std::size_t i, const std::string& name) const {
    const std::string request = server.Requests().at(i);
    const std::size_t at = request.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "(none)";
    const std::size_t start = at + name.size() + 4;
    return request.substr(start, request.find("\r\n", start) - start);
  }
  RawResponder server;
  THTTPRIO rio;
};

TEST_F(ProxyCall, EachOperationSendsItsRequestAndActionAndReadsItsAnswer) {
  struct Case {
    const char* op;
    std::function<std::string(UserLoginSoap&)> call;
    std::vector<Argument> args;
    std::string answer;
  };
  // The cases follow the contract's operation order. Index i is passed to the converter below as
  // the operation index.
  const Case cases[] = {
      {"UserLoginNow", [](UserLoginSoap& s) { return s.UserLoginNow("alice", "s&cret", "ABC123"); },
       {"alice", "s&cret", "ABC123"}, "2"},
      {"UserExitNow", [](UserLoginSoap& s) { s.UserExitNow("alice", "ABC123"); return std::string("(none)"); },
       {"alice", "ABC123"}, "(none)"},
      {"GetNewsList", [](UserLoginSoap& s) { return s.GetNewsList(-5); }, {std::int32_t{-5}}, "5,x,y,"},
      {"GetNewsCount", [](UserLoginSoap& s) { return s.GetNewsCount(); }, {}, "1234"},
  };
  const auto intf = InvRegistry().GetInterfaceInfo(kUserLoginSoapName);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.op);
    server.AnswerWith(RawResponder::Reply(
        200, "OK", "text/xml",
        Envelope("<NS1:" + std::string(c.op) + "Response xmlns:NS1=\"" + kNs + "\"><return>" +
                 (c.answer == "(none)" ? "ignored" : c.answer) + "</return><x/></NS1:" + c.op + "Response>")));
    const auto service = GetUserLoginSoap(false, server.Url(), &rio);  // before every call, as the windows do
    EXPECT_EQ(c.call(*service), c.answer);
    EXPECT_EQ(Header(i, "SOAPAction"), "\"" + kNs + c.op + "\"");
    // The body must equal the converter's own encoding of operation i with these arguments.
    EXPECT_EQ(Body(i), SoapConverter().Encode(*intf, static_cast<int>(i), c.args));
  }
  // Each rebinding sets the address again, and setting it closes the kept connection, so the same
  // component still opens four.
  EXPECT_EQ(server.Connections(), 4);  // each call on a new connection
}

TEST_F(ProxyCall, FactoryMadeComponentLivesWithItsProxy) {
  server.AnswerWith(RawResponder::Reply(200, "OK", "text/xml", Envelope("<R><return>9</return></R>")));
  // With no component given, the factory makes one whose lifetime is tied to the proxy. Both calls
  // then go over the one connection it keeps.
  const auto service = GetUserLoginSoap(false, server.Url());
  EXPECT_EQ(service->GetNewsCount(), "9");
  EXPECT_EQ(service->GetNewsCount(), "9");
  EXPECT_EQ(server.Connections(), 1);  // the address is set once: one connection kept
}

TEST_F(ProxyCall, ReleasingTheProxyKeepsTheWindowsComponent) {
  server.AnswerWith(RawResponder::Reply(200, "OK", "text/xml", Envelope("<R><return>9</return></R>")));
  // The first proxy is dropped at once, but the component stays usable for the next binding and
  // keeps its address.
  GetUserLoginSoap(false, server.Url(), &rio)->GetNewsCount();
  EXPECT_EQ(GetUserLoginSoap(false, server.Url(), &rio)->GetNewsCount(), "9");
  EXPECT_EQ(rio.URL(), server.Url());
}

}  // namespace
}  // namespace marovia
