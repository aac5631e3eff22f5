// The converter: request bytes of the four operations, replies read into results or
// errors, and Invoke driving a (fake) web node.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "service/UserLogin.h"
#include "service/errors.h"
#include "service/inv_registry.h"
#include "service/soap_converter.h"
#include "service/web_node.h"

namespace marovia {
namespace {

const std::string kNs = "http://tempuri.org/";
const InterfaceInfo& Contract() {
  static const InterfaceInfo info = UserLoginSoapInfo(kNs);
  return info;
}

const std::string kHead =
    "<?xml version=\"1.0\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
    "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
const std::string kTail = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

// ---------------------------------------------------------------------------------
// Encoding

struct EncodeCase {
  const char* name;
  int method;
  std::vector<Argument> args;
  std::string operationElement;  // between the Body's tags
};

class SoapConverterEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(SoapConverterEncode, WritesTheRequestByteForByte) {
  const EncodeCase& c = GetParam();
  EXPECT_EQ(SoapConverter().Encode(Contract(), c.method, c.args), kHead + c.operationElement + kTail);
}

INSTANTIATE_TEST_SUITE_P(
    FourOperations, SoapConverterEncode,
    ::testing::Values(
        EncodeCase{"UserLoginNowWorkedExample", kUserLoginNow, {"alice", "secret", "ABC123"},
                   "<NS1:UserLoginNow xmlns:NS1=\"http://tempuri.org/\">"
                   "<username xsi:type=\"xsd:string\">alice</username>"
                   "<password xsi:type=\"xsd:string\">secret</password>"
                   "<ip xsi:type=\"xsd:string\">ABC123</ip></NS1:UserLoginNow>"},
        EncodeCase{"UserExitNow", kUserExitNow, {"alice", "ABC123"},
                   "<NS1:UserExitNow xmlns:NS1=\"http://tempuri.org/\">"
                   "<username xsi:type=\"xsd:string\">alice</username>"
                   "<ip xsi:type=\"xsd:string\">ABC123</ip></NS1:UserExitNow>"},
        EncodeCase{"UserExitNowBeforeLoginKeepsEmptyElements", kUserExitNow, {"", ""},
                   "<NS1:UserExitNow xmlns:NS1=\"http://tempuri.org/\">"
                   "<username xsi:type=\"xsd:string\"></username>"
                   "<ip xsi:type=\"xsd:string\"></ip></NS1:UserExitNow>"},
        EncodeCase{"GetNewsList", kGetNewsList, {std::int32_t{1234}},
                   "<NS1:GetNewsList xmlns:NS1=\"http://tempuri.org/\"><top xsi:type=\"xsd:int\">1234</top>"
                   "</NS1:GetNewsList>"},
        EncodeCase{"GetNewsListNegative", kGetNewsList, {std::int32_t{-5}},
                   "<NS1:GetNewsList xmlns:NS1=\"http://tempuri.org/\"><top xsi:type=\"xsd:int\">-5</top>"
                   "</NS1:GetNewsList>"},
        EncodeCase{"GetNewsListZero", kGetNewsList, {std::int32_t{0}},
                   "<NS1:GetNewsList xmlns:NS1=\"http://tempuri.org/\"><top xsi:type=\"xsd:int\">0</top>"
                   "</NS1:GetNewsList>"},
        EncodeCase{"GetNewsListSmallest", kGetNewsList, {std::int32_t{INT32_MIN}},
                   "<NS1:GetNewsList xmlns:NS1=\"http://tempuri.org/\">"
                   "<top xsi:type=\"xsd:int\">-2147483648</top></NS1:GetNewsList>"},
        EncodeCase{"GetNewsCountHasNoChildren", kGetNewsCount, {},
                   "<NS1:GetNewsCount xmlns:NS1=\"http://tempuri.org/\"/>"},
        EncodeCase{"MarkupCharactersAreEscaped", kUserLoginNow, {"a>b", "p&w<rd\"'", "x"},
                   "<NS1:UserLoginNow xmlns:NS1=\"http://tempuri.org/\">"
                   "<username xsi:type=\"xsd:string\">a&gt;b</username>"
                   "<password xsi:type=\"xsd:string\">p&amp;w&lt;rd\"'</password>"
                   "<ip xsi:type=\"xsd:string\">x</ip></NS1:UserLoginNow>"},
        EncodeCase{"ChineseGoesAsUtf8Bytes", kUserLoginNow, {"\xE5\xBC\xA0\xE4\xB8\x89", "", ""},
                   "<NS1:UserLoginNow xmlns:NS1=\"http://tempuri.org/\">"
                   "<username xsi:type=\"xsd:string\">\xE5\xBC\xA0\xE4\xB8\x89</username>"
                   "<password xsi:type=\"xsd:string\"></password>"
                   "<ip xsi:type=\"xsd:string\"></ip></NS1:UserLoginNow>"}),
    [](const ::testing::TestParamInfo<EncodeCase>& p) { return std::string(p.param.name); });

TEST(SoapConverterEncodeOptions, SendUntypedLeavesOutXsiType) {
  SoapConverter converter;
  converter.Options.Include(TSOAPConvertOption::soSendUntyped);
  EXPECT_EQ(converter.Encode(Contract(), kGetNewsList, {std::int32_t{7}}),
            kHead + "<NS1:GetNewsList xmlns:NS1=\"http://tempuri.org/\"><top>7</top></NS1:GetNewsList>" + kTail);
}

TEST(SoapConverterEncodeOptions, ServiceNamespaceGoesOnTheOperationElement) {
  const InterfaceInfo other = UserLoginSoapInfo("urn:news-service/");
  EXPECT_EQ(SoapConverter().Encode(other, kGetNewsCount, {}),
            kHead + "<NS1:GetNewsCount xmlns:NS1=\"urn:news-service/\"/>" + kTail);
  // A parameter's xsi:type takes the prefix of the nearest declaration of the instance
  // namespace: the operation element's own when the service namespace is that one.
  const InterfaceInfo xsi = UserLoginSoapInfo(kXmlSchemaInstanceNs);
  EXPECT_EQ(SoapConverter().Encode(xsi, kGetNewsList, {std::int32_t{7}}),
            kHead + "<NS1:GetNewsList xmlns:NS1=\"http://www.w3.org/2001/XMLSchema-instance\">"
                    "<top NS1:type=\"xsd:int\">7</top></NS1:GetNewsList>" + kTail);
}

TEST(SoapConverterEncodeOptions, WrongArgumentCountIsRefused) {
  EXPECT_THROW(SoapConverter().Encode(Contract(), kUserExitNow, {"alice"}), Exception);
  EXPECT_THROW(SoapConverter().Encode(Contract(), kGetNewsCount, {"x"}), Exception);
}

// Text that XML 1.0 cannot hold (most C0 controls, U+FFFE/U+FFFF, bytes that are not
// UTF-8) is refused before anything is sent instead of going out as a malformed
// request; every other character goes as itself, a carriage return as a reference.
TEST(SoapConverterEncodeOptions, TextWithoutAnXmlFormIsRefused) {
  const std::pair<std::string, std::string> refused[] = {
      {"a\x01z", "U+0001"},         {"\x08", "U+0008"},          {"\x0B", "U+000B"},
      {"\x0C", "U+000C"},           {"x\x1F", "U+001F"},         {"\xEF\xBF\xBE", "U+FFFE"},
      {"\xEF\xBF\xBF", "U+FFFF"},   {"a\xFFz", "byte 0xFF"},     {"\xC0\x80", "byte 0xC0"},
      {"\xED\xA0\x80", "byte 0xED"}, {"\xE4\xB8", "byte 0xE4"},   {"\xF4\x90\x80\x80", "byte 0xF4"},
  };
  for (const auto& [text, named] : refused) {
    SCOPED_TRACE(named);
    try {
      SoapConverter().Encode(Contract(), kUserLoginNow, {"alice", text, "ip"});
      ADD_FAILURE() << "encoded";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), "UserLoginNow: password holds " + named + ", which a SOAP request cannot carry");
    }
  }
  const std::string writable = "\t\n\x7F\xC2\x80\xC2\x9F\xEF\xBF\xBD\xF0\xA0\x80\x80";
  EXPECT_EQ(SoapConverter().Encode(Contract(), kUserExitNow, {writable + "\r", ""}),
            kHead + "<NS1:UserExitNow xmlns:NS1=\"http://tempuri.org/\"><username xsi:type=\"xsd:string\">" +
                writable + "&#13;</username><ip xsi:type=\"xsd:string\"></ip></NS1:UserExitNow>" + kTail);
}

// ---------------------------------------------------------------------------------
// Decoding

// "= result" or "Class: message" of decoding reply as operation method.
std::string Outcome(int method, std::string_view reply) {
  try {
    return "= " + SoapConverter().Decode(Contract(), method, reply);
  } catch (const std::exception& e) {
    return std::string(ServiceErrorClass(e)) + ": " + e.what();
  }
}

const std::string kEnv = "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">";
const std::string kEnd = "</SOAP-ENV:Envelope>";
std::string InBody(const std::string& content) {
  return kEnv + "<SOAP-ENV:Body>" + content + "</SOAP-ENV:Body>" + kEnd;
}
std::string Response(const std::string& children) {
  return InBody("<NS1:GetNewsCountResponse xmlns:NS1=\"http://tempuri.org/\">" + children +
                "</NS1:GetNewsCountResponse>");
}

struct DecodeCase {
  const char* name;
  int method;
  std::string reply;
  std::string outcome;
};

class SoapConverterDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(SoapConverterDecode, ReadsTheReply) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(Outcome(c.method, c.reply), c.outcome);
}

const std::string kEnvelopeMismatch =
    "ESOAPDomConvertError: DocumentElement http://schemas.xmlsoap.org/soap/envelope/:Envelope expected, ";

INSTANTIATE_TEST_SUITE_P(
    Success, SoapConverterDecode,
    ::testing::Values(
        DecodeCase{"WorkedExample", kGetNewsCount, Response("<return>1234</return>"), "= 1234"},
        DecodeCase{"AnyNamesDeclarationAndXsiType", kGetNewsCount,
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n" + kEnv +
                       "<SOAP-ENV:Body><a:Whatever xmlns:a=\"urn:a\"><count xmlns:xsi="
                       "\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"xsd:int\">1234</count>"
                       "</a:Whatever></SOAP-ENV:Body>" + kEnd,
                   "= 1234"},
        DecodeCase{"IndentedReply", kGetNewsCount,
                   kEnv + "\n  <SOAP-ENV:Body>\n    <R>\n      <return>1234</return>\n    </R>\n  </SOAP-ENV:Body>\n" + kEnd,
                   "= 1234"},
        DecodeCase{"ReturnAmongOthers", kGetNewsCount, Response("<count>9</count><return>1234</return>"),
                   "= 1234"},
        DecodeCase{"ResultNameIgnoresCase", kGetNewsCount, Response("<a>1</a><RESULT>2</RESULT><return>3</return>"),
                   "= 2"},
        DecodeCase{"EmptyElementForm", kGetNewsList, Response("<return/>"), "= "},
        DecodeCase{"EmptyStartEnd", kGetNewsList, Response("<return></return>"), "= "},
        DecodeCase{"OnlySpacesAreDropped", kGetNewsList, Response("<return>  \r\n\t </return>"), "= "},
        DecodeCase{"NilIsEmptyLikeAnyEmptyElement", kGetNewsList,
                   Response("<return xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"true\"/>"),
                   "= "},
        DecodeCase{"SpacesAroundTextStay", kGetNewsList, Response("<return> 5,x </return>"), "=  5,x "},
        DecodeCase{"EntitiesAndCharacterReferencesResolved", kGetNewsList,
                   Response("<return>a&amp;b&lt;&#20013;&#x6587;</return>"), "= a&b<\xE4\xB8\xAD\xE6\x96\x87"},
        DecodeCase{"CdataGivesItsMarkup", kGetNewsList, Response("<return><![CDATA[a<b]]></return>"),
                   "= <![CDATA[a<b]]>"},
        DecodeCase{"ChildElementsGiveTheirMarkup", kGetNewsList,
                   Response("<return>x<b>\xE4\xB8\xAD &amp;</b><!--c--></return>"),
                   "= x<b>\xE4\xB8\xAD &amp;</b><!--c-->"},
        DecodeCase{"HrefToSiblingOfResponse", kGetNewsList,
                   InBody("<R><return href=\"#r1\"/></R><v id=\"r1\">from body</v>"), "= from body"},
        DecodeCase{"HrefToChildOfResponseComesFirst", kGetNewsList,
                   InBody("<R><return href=\"#r1\"/><x id=\"r1\">inner</x></R><v id=\"r1\">outer</v>"),
                   "= inner"},
        DecodeCase{"HrefLooksOutwardsToTheEnvelope", kGetNewsList,
                   kEnv + "<SOAP-ENV:Body><R><return href=\"#r1\"/></R></SOAP-ENV:Body><v id=\"r1\">env</v>" + kEnd,
                   "= env"},
        DecodeCase{"HrefNotFoundUsesTheElement", kGetNewsList, Response("<return href=\"#nope\">own</return>"),
                   "= own"},
        DecodeCase{"IdWithoutHrefIsUsedAsIs", kGetNewsList, Response("<return id=\"r1\">x</return>"), "= x"},
        DecodeCase{"EmptyBodyIsNoResult", kGetNewsCount, InBody(""), "= "},
        DecodeCase{"NoBodyIsNoResult", kGetNewsCount, kEnv + "<Other/>" + kEnd, "= "},
        DecodeCase{"CommentOnlyEnvelopeIsNoResult", kGetNewsCount, kEnv + "<!-- x -->" + kEnd, "= "},
        DecodeCase{"BodyRecognisedByLocalNameAlone", kGetNewsCount,
                   kEnv + "<x:Body xmlns:x=\"urn:other\"><R><return>7</return></R></x:Body>" + kEnd, "= 7"},
        DecodeCase{"HeaderEntryWithoutMustUnderstandIgnored", kGetNewsCount,
                   kEnv + "<SOAP-ENV:Header><h SOAP-ENV:mustUnderstand=\"0\"/><k/></SOAP-ENV:Header>"
                          "<SOAP-ENV:Body><R><return>7</return></R></SOAP-ENV:Body>" + kEnd,
                   "= 7"},
        DecodeCase{"UserExitNowIgnoresContent", kUserExitNow, Response("<a>1</a><b>2</b>"), "= "},
        DecodeCase{"UserExitNowEmptyResponse", kUserExitNow,
                   InBody("<NS1:UserExitNowResponse xmlns:NS1=\"http://tempuri.org/\"/>"), "= "},
        DecodeCase{"DeclaredLatin1IsConverted", kGetNewsList,
                   "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + Response("<return>caf\xE9</return>"),
                   "= caf\xC3\xA9"}),
    [](const ::testing::TestParamInfo<DecodeCase>& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Errors, SoapConverterDecode,
    ::testing::Values(
        DecodeCase{"NoResultElementAmongTwo", kGetNewsCount, Response("<a>1</a><b>2</b>"),
                   "ESOAPDomConvertError: SOAP Response Packet: result element expected, received "
                   "\"<NS1:GetNewsCountResponse xmlns:NS1=\"http://tempuri.org/\"><a>1</a><b>2</b>"
                   "</NS1:GetNewsCountResponse>\""},
        DecodeCase{"ResponseWithoutChildren", kUserLoginNow,
                   InBody("<NS1:UserLoginNowResponse xmlns:NS1=\"http://tempuri.org/\"/>"),
                   "ESOAPDomConvertError: SOAP Response Packet: result element expected, received "
                   "\"<NS1:UserLoginNowResponse xmlns:NS1=\"http://tempuri.org/\"/>\""},
        DecodeCase{"ResponseWithTextOnly", kGetNewsList, InBody("<R>12</R>"),
                   "ESOAPDomConvertError: SOAP Response Packet: result element expected, received \"<R>12</R>\""},
        DecodeCase{"Soap12Envelope", kGetNewsCount,
                   "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body/></e:Envelope>",
                   kEnvelopeMismatch + "http://www.w3.org/2003/05/soap-envelope:Envelope found"},
        DecodeCase{"EnvelopeWithoutNamespace", kGetNewsCount, "<Envelope><Body/></Envelope>",
                   kEnvelopeMismatch + ":Envelope found"},
        DecodeCase{"OtherDocumentElement", kGetNewsCount, "<html><body>Hello</body></html>",
                   kEnvelopeMismatch + ":html found"},
        DecodeCase{"EnvelopeNameIsCaseSensitive", kGetNewsCount,
                   "<s:envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"/>",
                   kEnvelopeMismatch + "http://schemas.xmlsoap.org/soap/envelope/:envelope found"},
        DecodeCase{"EmptyEnvelope", kGetNewsCount, kEnv + kEnd, "ESOAPDomConvertError: Invalid SOAP request"},
        DecodeCase{"EnvelopeOfBlanksOnly", kGetNewsCount, kEnv + "\n   \n" + kEnd,
                   "ESOAPDomConvertError: Invalid SOAP request"},
        DecodeCase{"SecondBody", kGetNewsCount,
                   kEnv + "<SOAP-ENV:Body><R><return>1</return></R></SOAP-ENV:Body><SOAP-ENV:Body/>" + kEnd,
                   "ESOAPDomConvertError: Invalid SOAP response"},
        DecodeCase{"SecondHeader", kGetNewsCount,
                   kEnv + "<SOAP-ENV:Header/><SOAP-ENV:Header/><SOAP-ENV:Body/>" + kEnd,
                   "ESOAPDomConvertError: Invalid SOAP response"},
        DecodeCase{"FaultBeforeSecondBodyWins", kGetNewsCount,
                   kEnv + "<SOAP-ENV:Body><SOAP-ENV:Fault><faultstring>first</faultstring></SOAP-ENV:Fault>"
                          "</SOAP-ENV:Body><SOAP-ENV:Body/>" + kEnd,
                   "ERemotableException: first"},
        DecodeCase{"FaultWorkedExample", kGetNewsCount,
                   InBody("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>No news</faultstring>"
                          "</SOAP-ENV:Fault>"),
                   "ERemotableException: No news"},
        DecodeCase{"FaultInUserExitNow", kUserExitNow,
                   InBody("<SOAP-ENV:Fault><faultstring>bye failed</faultstring></SOAP-ENV:Fault>"),
                   "ERemotableException: bye failed"},
        DecodeCase{"FaultStringAnyCase", kGetNewsList,
                   InBody("<SOAP-ENV:Fault><FaultString>Server busy</FaultString></SOAP-ENV:Fault>"),
                   "ERemotableException: Server busy"},
        DecodeCase{"FaultStringLaterCounts", kGetNewsList,
                   InBody("<SOAP-ENV:Fault><faultstring>a</faultstring><faultstring>b</faultstring></SOAP-ENV:Fault>"),
                   "ERemotableException: b"},
        DecodeCase{"FaultStringInCdata", kGetNewsList,
                   InBody("<SOAP-ENV:Fault><faultstring><![CDATA[x < y]]></faultstring></SOAP-ENV:Fault>"),
                   "ERemotableException: x < y"},
        DecodeCase{"FaultWithoutFaultString", kGetNewsList,
                   InBody("<SOAP-ENV:Fault><faultcode>c</faultcode></SOAP-ENV:Fault>"), "ERemotableException: "},
        DecodeCase{"FaultRecognisedByLocalName", kGetNewsList, InBody("<Fault><faultstring>plain</faultstring></Fault>"),
                   "ERemotableException: plain"},
        DecodeCase{"FaultStringWithElement", kGetNewsList,
                   InBody("<SOAP-ENV:Fault><faultstring>a<b/></faultstring></SOAP-ENV:Fault>"),
                   "EXMLDocError: Element does not contain a single text node"},
        DecodeCase{"FaultCodeWithElement", kGetNewsList,
                   InBody("<SOAP-ENV:Fault><faultcode><q/></faultcode><faultstring>s</faultstring></SOAP-ENV:Fault>"),
                   "EXMLDocError: Element does not contain a single text node"},
        DecodeCase{"FaultActorWithComment", kGetNewsList,
                   InBody("<SOAP-ENV:Fault><faultactor>a<!--x--></faultactor></SOAP-ENV:Fault>"),
                   "EXMLDocError: Element does not contain a single text node"},
        DecodeCase{"MustUnderstandOne", kGetNewsCount,
                   kEnv + "<SOAP-ENV:Header><t:Session xmlns:t=\"urn:t\" SOAP-ENV:mustUnderstand=\"1\">x</t:Session>"
                          "</SOAP-ENV:Header><SOAP-ENV:Body><R><return>1</return></R></SOAP-ENV:Body>" + kEnd,
                   "ERemotableException: Soap header Session with attribute 'mustUnderstand' set to true was not handled"},
        DecodeCase{"MustUnderstandTrueAnyCaseUnprefixed", kGetNewsCount,
                   kEnv + "<SOAP-ENV:Header><Auth mustUnderstand=\"TRUE\"/></SOAP-ENV:Header>" + kEnd,
                   "ERemotableException: Soap header Auth with attribute 'mustUnderstand' set to true was not handled"}),
    [](const ::testing::TestParamInfo<DecodeCase>& p) { return std::string(p.param.name); });

// Replies that are not well-formed: the parser's reason, the line and the first 40
// characters of the line's text.
INSTANTIATE_TEST_SUITE_P(
    NotWellFormed, SoapConverterDecode,
    ::testing::Values(
        DecodeCase{"EmptyReply", kGetNewsCount, "", "EDOMParseError: Document is empty\nLine: 1\n"},
        DecodeCase{"MismatchedTag", kGetNewsCount, "<a><b></a>",
                   "EDOMParseError: Opening and ending tag mismatch: b line 1 and a\nLine: 1\n<a><b></a>"},
        DecodeCase{"PlainText", kGetNewsCount, "Service Unavailable",
                   "EDOMParseError: Start tag expected, '<' not found\nLine: 1\nService Unavailable"},
        DecodeCase{"LongLineCutAtFortyCharacters", kGetNewsCount,
                   "<?xml version=\"1.0\"?>\n<r>\n<x>\xE4\xB8\xAD\xE6\x96\x87 0123456789012345678901234567890123456789<y></x>\n</r>",
                   "EDOMParseError: Opening and ending tag mismatch: y line 3 and x\nLine: 3\n"
                   "<x>\xE4\xB8\xAD\xE6\x96\x87 0123456789012345678901234567890123"},
        DecodeCase{"TruncatedReply", kGetNewsCount, kEnv + "<SOAP-ENV:Body><R><return>12",
                   "EDOMParseError: Premature end of data in tag return line 1\nLine: 1\n"
                   "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http:"},
        DecodeCase{"UndeclaredPrefix", kGetNewsCount, "<SOAP-ENV:Envelope><SOAP-ENV:Body/></SOAP-ENV:Envelope>",
                   "EDOMParseError: Namespace prefix SOAP-ENV on Envelope is not defined\nLine: 1\n"
                   "<SOAP-ENV:Envelope><SOAP-ENV:Body/></SOA"}),
    [](const ::testing::TestParamInfo<DecodeCase>& p) { return std::string(p.param.name); });

TEST(SoapConverterDecodeFault, CarriesCodeActorAndDetail) {
  const std::string reply = InBody(
      "<SOAP-ENV:Fault><FAULTCODE>SOAP-ENV:Server</FAULTCODE><faultstring>No news</faultstring>"
      "<faultactor>http://x/a</faultactor><detail><e:code xmlns:e=\"urn:e\">42</e:code></detail>"
      "</SOAP-ENV:Fault>");
  try {
    SoapConverter().Decode(Contract(), kGetNewsList, reply);
    FAIL() << "no error";
  } catch (const ERemotableException& e) {
    EXPECT_STREQ(e.what(), "No news");
    EXPECT_EQ(e.FaultCode, "SOAP-ENV:Server");
    EXPECT_EQ(e.FaultActor, "http://x/a");
    EXPECT_EQ(e.FaultDetail, "<detail><e:code xmlns:e=\"urn:e\">42</e:code></detail>");
  }
}

TEST(SoapConverterDecodeFault, MustUnderstandCarriesItsFaultCode) {
  const std::string reply = kEnv + "<SOAP-ENV:Header><h SOAP-ENV:mustUnderstand=\"true\"/></SOAP-ENV:Header>" + kEnd;
  try {
    SoapConverter().Decode(Contract(), kGetNewsList, reply);
    FAIL() << "no error";
  } catch (const ERemotableException& e) {
    EXPECT_EQ(e.FaultCode, "MustUnderstand");
  }
}

// The encoding comes from the byte-order mark.
TEST(SoapConverterDecodeEncoding, Utf16ReplyIsRead) {
  const std::string ascii = Response("<return>#</return>");
  std::string utf16 = "\xFF\xFE";
  for (char ch : ascii) {
    if (ch == '#') {
      utf16 += "\x2D\x4E";  // U+4E2D
    } else {
      utf16 += ch;
      utf16 += '\0';
    }
  }
  EXPECT_EQ(Outcome(kGetNewsList, utf16), "= \xE4\xB8\xAD");
}

// ---------------------------------------------------------------------------------
// What the parser never does

TEST(SoapConverterDecodeSafety, EntityExpansionBombFailsQuickly) {
  std::string dtd = "<!DOCTYPE r [<!ENTITY a0 \"lollollollollollollollollollol\">";
  for (int i = 1; i <= 12; ++i) {
    dtd += "<!ENTITY a" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) dtd += "&a" + std::to_string(i - 1) + ";";
    dtd += "\">";
  }
  dtd += "]>";
  const auto start = std::chrono::steady_clock::now();
  const std::string outcome = Outcome(kGetNewsList, dtd + Response("<return>&a12;</return>"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(outcome.rfind("EDOMParseError: ", 0), 0u) << outcome;
  EXPECT_LT(outcome.size(), 200u);
}

TEST(SoapConverterDecodeSafety, ExternalEntityFileIsNeverRead) {
  char path[] = "/tmp/marovia-xxe-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "SECRET", 6), 6);
  ::close(fd);
  const std::string file = std::string("file://") + path;
  // Each reply parses; the entity stays a reference and nothing of the file appears.
  const std::pair<std::string, std::string> cases[] = {
      {"<!DOCTYPE r [<!ENTITY x SYSTEM \"" + file + "\">]>" + Response("<return>&x;</return>"), "= &x;"},
      {"<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + file + "\"> %p;]>" + Response("<return>1</return>"), "= 1"},
      {"<!DOCTYPE r SYSTEM \"" + file + "\">" + Response("<return>1</return>"), "= 1"},
  };
  for (const auto& [reply, outcome] : cases) {
    SCOPED_TRACE(reply);
    EXPECT_EQ(Outcome(kGetNewsList, reply), outcome);
  }
  ::unlink(path);
}

// ---------------------------------------------------------------------------------
// Invoke with a fake node

class FakeNode : public IWebNode {
 public:
  void PrepareCall(const InterfaceInfo& intf, int methodIndex) override {
    calls.push_back("PrepareCall " + SOAPActionOf(intf, methodIndex));
  }
  void Execute(std::string_view request, std::string& reply) override {
    calls.push_back("Execute");
    sent = std::string(request);
    if (failure) std::rethrow_exception(failure);
    reply += answer;
  }
  std::string MimeBoundary() const override { return boundary; }

  std::vector<std::string> calls;
  std::string sent;
  std::string answer;
  std::string boundary;
  std::exception_ptr failure;
};

TEST(SoapConverterInvoke, EncodesPreparesExecutesAndDecodes) {
  FakeNode node;
  node.answer = Response("<return>100,741616810819,Market opens,</return>");
  EXPECT_EQ(SoapConverter().Invoke(node, Contract(), kGetNewsList, {std::int32_t{100}}),
            "100,741616810819,Market opens,");
  EXPECT_EQ(node.calls, (std::vector<std::string>{"PrepareCall http://tempuri.org/GetNewsList", "Execute"}));
  EXPECT_EQ(node.sent, SoapConverter().Encode(Contract(), kGetNewsList, {std::int32_t{100}}));
}

TEST(SoapConverterInvoke, TransportErrorGoesOnUnchanged) {
  FakeNode node;
  node.failure = std::make_exception_ptr(ESOAPHTTPException("Not Found (404) - 'u'", 404));
  try {
    SoapConverter().Invoke(node, Contract(), kGetNewsCount, {});
    FAIL() << "no error";
  } catch (const ESOAPHTTPException& e) {
    EXPECT_STREQ(e.what(), "Not Found (404) - 'u'");
    EXPECT_EQ(e.StatusCode, 404);
  }
}

std::string Multipart(const std::string& boundary, const std::vector<std::pair<std::string, std::string>>& parts) {
  std::string out = "preamble\r\n";
  for (const auto& [type, body] : parts) {
    out += "--" + boundary + "\r\nContent-Type: " + type + "\r\nContent-ID: <p>\r\n\r\n" + body + "\r\n";
  }
  return out + "--" + boundary + "--\r\n";
}

TEST(SoapConverterInvoke, MultipartReplyDecodesItsSoapPart) {
  struct Case {
    const char* name;
    std::string boundary;  // as the node reports it
    std::string reply;
    std::string outcome;
  };
  const std::string soap = Response("<return>77</return>");
  const Case cases[] = {
      {"SoapPartFirst", "MIME_boundary",
       Multipart("MIME_boundary", {{"text/xml; charset=utf-8", soap}, {"image/png", "\x89PNG"}}), "= 77"},
      {"SoapPartAfterAnAttachment", "b1", Multipart("b1", {{"application/octet-stream", "--b"}, {"text/xml", soap}}),
       "= 77"},
      {"QuotedBoundary", "\"q=b\"", Multipart("q=b", {{"text/xml", soap}}), "= 77"},
      {"BoundaryMissing", "zz", Multipart("b1", {{"text/xml", soap}}),
       "ESOAPDomConvertError: Invalid multipart reply: no part delimited by \"zz\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeNode node;
    node.answer = c.reply;
    node.boundary = c.boundary;
    std::string outcome;
    try {
      outcome = "= " + SoapConverter().Invoke(node, Contract(), kGetNewsCount, {});
    } catch (const std::exception& e) {
      outcome = std::string(ServiceErrorClass(e)) + ": " + e.what();
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

}  // namespace
}  // namespace marovia
