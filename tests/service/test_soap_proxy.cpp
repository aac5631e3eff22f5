// The proxy with a fake transport: what it hands the transport for each operation, and
// how the transport's reply or error reaches the caller.
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "service/errors.h"
#include "service/soap_contract.h"
#include "service/soap_converter.h"
#include "service/soap_proxy.h"

namespace marovia {
namespace {

// The namespace every proxy in this file is built with, except in BoundToItsNamespace; each
// expected action and request below is derived from it.
const std::string kNs = "http://tempuri.org/";

// Wraps the given content in a SOAP 1.1 envelope and body, the shape the proxy decodes. Each fake
// reply here is built with it, and the proxy only reads the return element inside.
std::string inBody(const std::string& content) {
  return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>" +
         content + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// A transport that sends nothing: it records each exchange, then either rethrows the stored
// failure or returns the stored reply.
class FakeTransport : public SoapTransport {
 public:
  SoapReply exchange(std::string_view action, std::string_view request) override {
    exchanges.emplace_back(action, request);
    // Recording comes before the rethrow, so a failing exchange still shows the action and request
    // the proxy handed over.
    if (failure) std::rethrow_exception(failure);
    return reply;
  }

  std::vector<std::pair<std::string, std::string>> exchanges;  // action, request
  SoapReply reply;
  // When non-null, every exchange throws this exception after recording. When null, the exchange
  // returns reply.
  std::exception_ptr failure;
};

TEST(SoapProxy, EachOperationGoesWithItsActionAndRequest) {
  struct Case {
    const Operation& operation;
    std::vector<Argument> args;
    std::string result;
  };
  // The UserExitNow case expects an empty result even though its reply carries "ignored" in the
  // return element. This shows the proxy does not read a return value for that operation.
  const Case cases[] = {
      {kUserLoginNow, {"alice", "s&cret", "ABC123"}, "2"},
      {kUserExitNow, {"alice", "ABC123"}, ""},  // no result: the return element is not read
      {kGetNewsList, {std::int32_t{100}}, "7"},
      {kGetNewsCount, {}, "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation.name);
    FakeTransport transport;
    transport.reply.body =
        inBody("<R><return>" + (c.result.empty() ? "ignored" : c.result) + "</return></R>");
    SoapProxy proxy(kNs, transport);
    EXPECT_EQ(proxy.call(c.operation, c.args), c.result);
    ASSERT_EQ(transport.exchanges.size(), 1u);
    // The action is the namespace joined directly to the operation name, with no separator added:
    // kNs followed by "GetNewsCount", for example.
    EXPECT_EQ(transport.exchanges[0].first, kNs + std::string(c.operation.name));
    // The request must match encodeRequest byte for byte, so the proxy's body is exactly what that
    // function produces for this namespace, operation and arguments.
    EXPECT_EQ(transport.exchanges[0].second, encodeRequest(kNs, c.operation, c.args));
  }
}

TEST(SoapProxy, BoundToItsNamespace) {
  FakeTransport transport;
  transport.reply.body = inBody("<R><return>1</return></R>");
  SoapProxy proxy("urn:news/", transport);
  // Two calls, with the second one checked, show the namespace stays bound to the proxy rather
  // than being used only once.
  proxy.call(kGetNewsCount, {});
  proxy.call(kGetNewsCount, {});
  ASSERT_EQ(transport.exchanges.size(), 2u);
  EXPECT_EQ(transport.exchanges[1].first, "urn:news/GetNewsCount");
  EXPECT_EQ(transport.exchanges[1].second, encodeRequest("urn:news/", kGetNewsCount, {}));
}

TEST(SoapProxy, UnwritableArgumentIsRefusedBeforeAnythingIsSent) {
  FakeTransport transport;
  SoapProxy proxy(kNs, transport);
  // The "\x01" control byte cannot be written into the XML request, so encoding throws.
  const std::vector<Argument> args{"alice", "\x01", "ip"};
  EXPECT_THROW(proxy.call(kUserLoginNow, args), Exception);
  // No exchange was recorded, so the argument is checked before the transport is reached.
  EXPECT_TRUE(transport.exchanges.empty());
}

TEST(SoapProxy, TransportErrorGoesOnUnchanged) {
  FakeTransport transport;
  // The exception is rethrown by the transport. The catch below expects the same type, message and
  // status code, not a wrapped error.
  transport.failure = std::make_exception_ptr(ESOAPHTTPException("Not Found (404) - 'u'", 404));
  try {
    SoapProxy(kNs, transport).call(kGetNewsCount, {});
    FAIL() << "no error";
  } catch (const ESOAPHTTPException& e) {
    EXPECT_STREQ(e.what(), "Not Found (404) - 'u'");
    EXPECT_EQ(e.statusCode(), 404);
  }
}

// Builds a multipart body: a preamble, then each part opened by "--" plus the boundary, with its
// Content-Type, a Content-ID and a blank line before the body. The closing delimiter is the
// boundary followed by "--".
std::string multipart(const std::string& boundary,
                      const std::vector<std::pair<std::string, std::string>>& parts) {
  std::string out = "preamble\r\n";
  for (const auto& [type, body] : parts) {
    out += "--" + boundary + "\r\nContent-Type: " + type + "\r\nContent-ID: <p>\r\n\r\n" + body + "\r\n";
  }
  return out + "--" + boundary + "--\r\n";
}

TEST(SoapProxy, MultipartReplyDecodesItsSoapPart) {
  struct Case {
    const char* name;
    // This may be quoted, as a Content-Type parameter can be. The body itself always uses the bare
    // boundary.
    std::string boundary;  // as the transport reports it
    std::string reply;
    std::string outcome;
  };
  const std::string soap = inBody("<R><return>77</return></R>");
  // SoapPartAfterAnAttachment puts "--b" in the attachment; that is shorter than the delimiter
  // "--b1", so the SOAP part after it must still be found. QuotedBoundary reports "\"q=b\"" while
  // the body uses q=b, so the quotes must be dropped. BoundaryMissing reports a boundary the body
  // never uses.
  const Case cases[] = {
      {"SoapPartFirst", "MIME_boundary",
       multipart("MIME_boundary", {{"text/xml; charset=utf-8", soap}, {"image/png", "\x89PNG"}}), "= 77"},
      {"SoapPartAfterAnAttachment", "b1",
       multipart("b1", {{"application/octet-stream", "--b"}, {"text/xml", soap}}), "= 77"},
      {"QuotedBoundary", "\"q=b\"", multipart("q=b", {{"text/xml", soap}}), "= 77"},
      {"BoundaryMissing", "zz", multipart("b1", {{"text/xml", soap}}),
       "ESOAPDomConvertError: Invalid multipart reply: no part delimited by \"zz\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTransport transport;
    transport.reply = {c.reply, c.boundary};
    std::string outcome;
    try {
      outcome = "= " + SoapProxy(kNs, transport).call(kGetNewsCount, {});
    } catch (const std::exception& e) {
      // serviceErrorClass supplies the class name, so failures compare as "Class: message" strings
      // next to the "= value" successes.
      outcome = std::string(serviceErrorClass(e)) + ": " + e.what();
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

}  // namespace
}  // namespace marovia
