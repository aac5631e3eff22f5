// The SOAP messages: request bytes of the four operations, and replies read into
// results or errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "service/errors.h"
#include "service/soap_contract.h"
#include "service/soap_converter.h"

namespace marovia {
namespace {

// Service namespace passed to encodeRequest in most cases; it becomes the value of the xmlns:NS1
// declaration on the operation element, as the expected strings below show.
const std::string kNs = "http://tempuri.org/";

// Fixed prologue every encoded request starts with, whatever the operation: the XML declaration,
// then the Envelope declaring the SOAP-ENV, xsd, xsi and SOAP-ENC prefixes, then the Body with its
// SOAP encoding style. The xsi and xsd prefixes declared here are the ones the parameters' type
// attributes refer to.
const std::string kHead =
    "<?xml version=\"1.0\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
    "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
// Closes the Body and then the Envelope; the operation element sits between kHead and kTail with
// nothing around it, not even whitespace.
const std::string kTail = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

// ---------------------------------------------------------------------------------
// Encoding

struct EncodeCase {
  // Returned by the naming lambda at the end of each instantiation, so it becomes the test's name
  // and must be unique in the suite and hold only letters, digits and underscores.
  const char* name;
  // Refers to one of the operation constants such as kUserLoginNow, so a case is valid only while
  // that constant lives, and the struct cannot be reassigned.
  const Operation& operation;
  // Arguments in the operation's parameter order: strings for the text parameters and std::int32_t
  // for GetNewsList's top.
  std::vector<Argument> args;
  std::string operationElement;  // between the Body's tags
};

class SoapConverterEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(SoapConverterEncode, WritesTheRequestByteForByte) {
  const EncodeCase& c = GetParam();
  // The whole request is compared, so a change to the prologue, the epilogue or any spacing fails
  // every case at once.
  EXPECT_EQ(encodeRequest(kNs, c.operation, c.args), kHead + c.operationElement + kTail);
}

// The cases cover each operation and the edges of its writing. Empty strings stay as a start and
// end tag pair, while GetNewsCount, having no parameters, is written self-closing. Ints are
// written in decimal with a sign, down to INT32_MIN. In text only &, < and > are escaped, while
// double quotes and apostrophes go as they are. UTF-8 bytes pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    FourOperations, SoapConverterEncode,
    ::testing::Values(
        EncodeCase{"UserLoginNowWorkedExample",
                   kUserLoginNow,
                   {"alice", "secret", "ABC123"},
                   "<NS1:UserLoginNow xmlns:NS1=\"http://tempuri.org/\">"
                   "<username xsi:type=\"xsd:string\">alice</username>"
                   "<password xsi:type=\"xsd:string\">secret</password>"
                   "<ip xsi:type=\"xsd:string\">ABC123</ip></NS1:UserLoginNow>"},
        EncodeCase{"UserExitNow",
                   kUserExitNow,
                   {"alice", "ABC123"},
                   "<NS1:UserExitNow xmlns:NS1=\"http://tempuri.org/\">"
                   "<username xsi:type=\"xsd:string\">alice</username>"
                   "<ip xsi:type=\"xsd:string\">ABC123</ip></NS1:UserExitNow>"},
        EncodeCase{"UserExitNowBeforeLoginKeepsEmptyElements",
                   kUserExitNow,
                   {"", ""},
                   "<NS1:UserExitNow xmlns:NS1=\"http://tempuri.org/\">"
                   "<username xsi:type=\"xsd:string\"></username>"
                   "<ip xsi:type=\"xsd:string\"></ip></NS1:UserExitNow>"},
        EncodeCase{"GetNewsList",
                   kGetNewsList,
                   {std::int32_t{1234}},
                   "<NS1:GetNewsList xmlns:NS1=\"http://tempuri.org/\"><top xsi:type=\"xsd:int\">1234</top>"
                   "</NS1:GetNewsList>"},
        EncodeCase{"GetNewsListNegative",
                   kGetNewsList,
                   {std::int32_t{-5}},
                   "<NS1:GetNewsList xmlns:NS1=\"http://tempuri.org/\"><top xsi:type=\"xsd:int\">-5</top>"
                   "</NS1:GetNewsList>"},
        EncodeCase{"GetNewsListZero",
                   kGetNewsList,
                   {std::int32_t{0}},
                   "<NS1:GetNewsList xmlns:NS1=\"http://tempuri.org/\"><top xsi:type=\"xsd:int\">0</top>"
                   "</NS1:GetNewsList>"},
        EncodeCase{"GetNewsListSmallest",
                   kGetNewsList,
                   {std::int32_t{INT32_MIN}},
                   "<NS1:GetNewsList xmlns:NS1=\"http://tempuri.org/\">"
                   "<top xsi:type=\"xsd:int\">-2147483648</top></NS1:GetNewsList>"},
        EncodeCase{"GetNewsCountHasNoChildren",
                   kGetNewsCount,
                   {},
                   "<NS1:GetNewsCount xmlns:NS1=\"http://tempuri.org/\"/>"},
        EncodeCase{"MarkupCharactersAreEscaped",
                   kUserLoginNow,
                   {"a>b", "p&w<rd\"'", "x"},
                   "<NS1:UserLoginNow xmlns:NS1=\"http://tempuri.org/\">"
                   "<username xsi:type=\"xsd:string\">a&gt;b</username>"
                   "<password xsi:type=\"xsd:string\">p&amp;w&lt;rd\"'</password>"
                   "<ip xsi:type=\"xsd:string\">x</ip></NS1:UserLoginNow>"},
        EncodeCase{"ChineseGoesAsUtf8Bytes",
                   kUserLoginNow,
                   {"\xE5\xBC\xA0\xE4\xB8\x89", "", ""},
                   "<NS1:UserLoginNow xmlns:NS1=\"http://tempuri.org/\">"
                   "<username xsi:type=\"xsd:string\">\xE5\xBC\xA0\xE4\xB8\x89</username>"
                   "<password xsi:type=\"xsd:string\"></password>"
                   "<ip xsi:type=\"xsd:string\"></ip></NS1:UserLoginNow>"}),
    [](const ::testing::TestParamInfo<EncodeCase>& p) { return std::string(p.param.name); });

// The service namespace is written as an attribute value, so & < > and the double quote in it
// become references, as the second call shows.
TEST(SoapConverterEncodeOptions, ServiceNamespaceGoesOnTheOperationElement) {
  EXPECT_EQ(encodeRequest("urn:news-service/", kGetNewsCount, {}),
            kHead + "<NS1:GetNewsCount xmlns:NS1=\"urn:news-service/\"/>" + kTail);
  EXPECT_EQ(encodeRequest("urn:a&b\"<c>", kGetNewsCount, {}),
            kHead + "<NS1:GetNewsCount xmlns:NS1=\"urn:a&amp;b&quot;&lt;c&gt;\"/>" + kTail);
  // A parameter's type names the nearest declarations of the schema namespaces: the
  // operation element's own when the service namespace is one of them.
  const std::vector<Argument> seven{std::int32_t{7}};
  // With the xsi namespace as the service namespace, NS1 is bound to it on the operation element,
  // so top's type attribute is written as NS1:type. With the xsd namespace, as in the next call,
  // the attribute keeps xsi but its value becomes NS1:int.
  EXPECT_EQ(encodeRequest(kXmlSchemaInstanceNs, kGetNewsList, seven),
            kHead +
                "<NS1:GetNewsList xmlns:NS1=\"http://www.w3.org/2001/XMLSchema-instance\">"
                "<top NS1:type=\"xsd:int\">7</top></NS1:GetNewsList>" +
                kTail);
  EXPECT_EQ(encodeRequest(kXmlSchemaNs, kGetNewsList, seven),
            kHead +
                "<NS1:GetNewsList xmlns:NS1=\"http://www.w3.org/2001/XMLSchema\">"
                "<top xsi:type=\"NS1:int\">7</top></NS1:GetNewsList>" +
                kTail);
}

// The argument count must match the operation: UserExitNow takes two arguments and GetNewsCount
// none, so a single argument is refused for both with an Exception.
TEST(SoapConverterEncodeOptions, WrongArgumentCountIsRefused) {
  const std::vector<Argument> one{"alice"};
  EXPECT_THROW(encodeRequest(kNs, kUserExitNow, one), Exception);
  EXPECT_THROW(encodeRequest(kNs, kGetNewsCount, one), Exception);
}

// Text that XML 1.0 cannot hold (most C0 controls, U+FFFE/U+FFFF, bytes that are not
// UTF-8) is refused before anything is sent instead of going out as a malformed
// request; every other character goes as itself, a carriage return as a reference.
TEST(SoapConverterEncodeOptions, TextWithoutAnXmlFormIsRefused) {
  // Each pair is a password and how the message names what is wrong with it. A character XML
  // cannot hold is named by its code point, as U+ and four hex digits. A byte sequence that is not
  // UTF-8 is named by a byte, here always the first byte of the failing sequence.
  const std::pair<std::string, std::string> refused[] = {
      {"a\x01z", "U+0001"},       {"\x08", "U+0008"},
      {"\x0B", "U+000B"},         {"\x0C", "U+000C"},
      {"x\x1F", "U+001F"},        {"\xEF\xBF\xBE", "U+FFFE"},
      {"\xEF\xBF\xBF", "U+FFFF"}, {"a\xFFz", "byte 0xFF"},
      {"\xC0\x80", "byte 0xC0"},  {"\xED\xA0\x80", "byte 0xED"},
      {"\xE4\xB8", "byte 0xE4"},  {"\xF4\x90\x80\x80", "byte 0xF4"},
  };
  // SCOPED_TRACE tags any failure with the case's name, and ADD_FAILURE is non-fatal, so every row
  // is still tried after one of them encodes.
  for (const auto& [text, named] : refused) {
    SCOPED_TRACE(named);
    try {
      const std::vector<Argument> args{"alice", text, "ip"};
      encodeRequest(kNs, kUserLoginNow, args);
      ADD_FAILURE() << "encoded";
    } catch (const Exception& e) {
      // The message names the operation, the parameter and what it holds; for the first row it
      // reads UserLoginNow: password holds U+0001, which a SOAP request cannot carry.
      EXPECT_EQ(std::string(e.what()),
                "UserLoginNow: password holds " + named + ", which a SOAP request cannot carry");
    }
  }
  // Characters that stay legal: tab, newline, 0x7F and multibyte UTF-8 sequences of two, three and
  // four bytes that XML allows. All of them are expected back byte for byte inside the username
  // element.
  const std::string writable = "\t\n\x7F\xC2\x80\xC2\x9F\xEF\xBF\xBD\xF0\xA0\x80\x80";
  // The carriage return goes last and is expected as &#13;, because XML line-end handling would
  // turn a raw one in element text into a line feed for whoever reads the request.
  const std::string withReturn = writable + "\r";
  // UserExitNow gets the text as username and an empty ip, which is written as an empty start and
  // end tag pair.
  const std::vector<Argument> args{withReturn, ""};
  EXPECT_EQ(encodeRequest(kNs, kUserExitNow, args),
            kHead + "<NS1:UserExitNow xmlns:NS1=\"http://tempuri.org/\"><username xsi:type=\"xsd:string\">" +
                writable + "&#13;</username><ip xsi:type=\"xsd:string\"></ip></NS1:UserExitNow>" + kTail);
}

// ---------------------------------------------------------------------------------
// Decoding

// "= result" or "Class: message" of decoding reply as operation's.
std::string decoded(const Operation& operation, std::string_view reply) {
  // The "= " prefix keeps an empty result, which reads "= ", apart from any error, whose text
  // starts with the class name from serviceErrorClass.
  try {
    return "= " + decodeReply(operation, reply);
  } catch (const std::exception& e) {
    return std::string(serviceErrorClass(e)) + ": " + e.what();
  }
}

// Minimal envelope that declares only the SOAP-ENV prefix; a reply needs no xsi or xsd
// declarations to be read.
const std::string kEnv = "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">";
const std::string kEnd = "</SOAP-ENV:Envelope>";
// Puts content straight into a Body, for cases that need a Fault, an href target beside the
// response, or an empty Body.
std::string inBody(const std::string& content) {
  return kEnv + "<SOAP-ENV:Body>" + content + "</SOAP-ENV:Body>" + kEnd;
}
// Wraps children in a GetNewsCountResponse element, also for cases decoded as GetNewsList or
// UserExitNow, so the decoder does not match the response element's name against the operation.
std::string response(const std::string& children) {
  return inBody("<NS1:GetNewsCountResponse xmlns:NS1=\"http://tempuri.org/\">" + children +
                "</NS1:GetNewsCountResponse>");
}

struct DecodeCase {
  const char* name;
  // Like EncodeCase::operation, a reference to one of the operation constants.
  const Operation& operation;
  std::string reply;
  // What decoded should give: "= " and the result, or the error class, ": " and the message.
  std::string outcome;
};

class SoapConverterDecode : public ::testing::TestWithParam<DecodeCase> {};

// Beyond picking the result: an empty Body, no Body, or only a comment in the envelope gives an
// empty result. The Body is found by its local name alone. Header entries with mustUnderstand 0
// are skipped. A UserExitNow reply gives an empty result whatever it holds. Text declared as
// ISO-8859-1 comes back as UTF-8.
TEST_P(SoapConverterDecode, ReadsTheReply) {
  const DecodeCase& c = GetParam();
  // All four instantiations share this one check, so whether a case is a success, a SOAP fault, a
  // conversion error or a parse error is told only by its outcome string.
  EXPECT_EQ(decoded(c.operation, c.reply), c.outcome);
}

// Common start of the message when the document element is not the SOAP 1.1 Envelope. Each case
// appends the namespace, a colon, the local name found and " found", with nothing before the colon
// when the element has no namespace; the local name is compared case-sensitively.
const std::string kEnvelopeMismatch =
    "ESOAPDomConvertError: DocumentElement http://schemas.xmlsoap.org/soap/envelope/:Envelope expected, ";

// A sole child of the response element is the result, whatever its name or attributes. Among
// several children, one named return or result in any case is taken, and RESULT wins over a later
// return. Text made only of blanks becomes empty; any other text keeps its spaces, references are
// resolved, and child markup, comments and CDATA come back as written. An href of the form #id is
// looked up inside the response first, then in the Body, then in the Envelope; if nothing matches,
// the element's own content is used.
INSTANTIATE_TEST_SUITE_P(
    Success, SoapConverterDecode,
    ::testing::Values(
        DecodeCase{"WorkedExample", kGetNewsCount, response("<return>1234</return>"), "= 1234"},
        DecodeCase{"AnyNamesDeclarationAndXsiType", kGetNewsCount,
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n" + kEnv +
                       "<SOAP-ENV:Body><a:Whatever xmlns:a=\"urn:a\"><count xmlns:xsi="
                       "\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"xsd:int\">1234</count>"
                       "</a:Whatever></SOAP-ENV:Body>" +
                       kEnd,
                   "= 1234"},
        DecodeCase{
            "IndentedReply", kGetNewsCount,
            kEnv +
                "\n  <SOAP-ENV:Body>\n    <R>\n      <return>1234</return>\n    </R>\n  </SOAP-ENV:Body>\n" +
                kEnd,
            "= 1234"},
        DecodeCase{"ReturnAmongOthers", kGetNewsCount, response("<count>9</count><return>1234</return>"),
                   "= 1234"},
        DecodeCase{"ResultNameIgnoresCase", kGetNewsCount,
                   response("<a>1</a><RESULT>2</RESULT><return>3</return>"), "= 2"},
        DecodeCase{"EmptyElementForm", kGetNewsList, response("<return/>"), "= "},
        DecodeCase{"EmptyStartEnd", kGetNewsList, response("<return></return>"), "= "},
        DecodeCase{"OnlySpacesAreDropped", kGetNewsList, response("<return>  \r\n\t </return>"), "= "},
        DecodeCase{
            "NilIsEmptyLikeAnyEmptyElement", kGetNewsList,
            response("<return xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"true\"/>"),
            "= "},
        DecodeCase{"SpacesAroundTextStay", kGetNewsList, response("<return> 5,x </return>"), "=  5,x "},
        DecodeCase{"EntitiesAndCharacterReferencesResolved", kGetNewsList,
                   response("<return>a&amp;b&lt;&#20013;&#x6587;</return>"),
                   "= a&b<\xE4\xB8\xAD\xE6\x96\x87"},
        DecodeCase{"CdataGivesItsMarkup", kGetNewsList, response("<return><![CDATA[a<b]]></return>"),
                   "= <![CDATA[a<b]]>"},
        DecodeCase{"ChildElementsGiveTheirMarkup", kGetNewsList,
                   response("<return>x<b>\xE4\xB8\xAD &amp;</b><!--c--></return>"),
                   "= x<b>\xE4\xB8\xAD &amp;</b><!--c-->"},
        DecodeCase{"HrefToSiblingOfResponse", kGetNewsList,
                   inBody("<R><return href=\"#r1\"/></R><v id=\"r1\">from body</v>"), "= from body"},
        DecodeCase{"HrefToChildOfResponseComesFirst", kGetNewsList,
                   inBody("<R><return href=\"#r1\"/><x id=\"r1\">inner</x></R><v id=\"r1\">outer</v>"),
                   "= inner"},
        DecodeCase{
            "HrefLooksOutwardsToTheEnvelope", kGetNewsList,
            kEnv + "<SOAP-ENV:Body><R><return href=\"#r1\"/></R></SOAP-ENV:Body><v id=\"r1\">env</v>" + kEnd,
            "= env"},
        DecodeCase{"HrefNotFoundUsesTheElement", kGetNewsList,
                   response("<return href=\"#nope\">own</return>"), "= own"},
        DecodeCase{"IdWithoutHrefIsUsedAsIs", kGetNewsList, response("<return id=\"r1\">x</return>"), "= x"},
        DecodeCase{"EmptyBodyIsNoResult", kGetNewsCount, inBody(""), "= "},
        DecodeCase{"NoBodyIsNoResult", kGetNewsCount, kEnv + "<Other/>" + kEnd, "= "},
        DecodeCase{"CommentOnlyEnvelopeIsNoResult", kGetNewsCount, kEnv + "<!-- x -->" + kEnd, "= "},
        DecodeCase{"BodyRecognisedByLocalNameAlone", kGetNewsCount,
                   kEnv + "<x:Body xmlns:x=\"urn:other\"><R><return>7</return></R></x:Body>" + kEnd, "= 7"},
        DecodeCase{"HeaderEntryWithoutMustUnderstandIgnored", kGetNewsCount,
                   kEnv +
                       "<SOAP-ENV:Header><h SOAP-ENV:mustUnderstand=\"0\"/><k/></SOAP-ENV:Header>"
                       "<SOAP-ENV:Body><R><return>7</return></R></SOAP-ENV:Body>" +
                       kEnd,
                   "= 7"},
        DecodeCase{"UserExitNowIgnoresContent", kUserExitNow, response("<a>1</a><b>2</b>"), "= "},
        DecodeCase{"UserExitNowEmptyResponse", kUserExitNow,
                   inBody("<NS1:UserExitNowResponse xmlns:NS1=\"http://tempuri.org/\"/>"), "= "},
        DecodeCase{"DeclaredLatin1IsConverted", kGetNewsList,
                   "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + response("<return>caf\xE9</return>"),
                   "= caf\xC3\xA9"}),
    [](const ::testing::TestParamInfo<DecodeCase>& p) { return std::string(p.param.name); });

// A response element with several children but no return or result child, or with no child element
// at all, is refused with its own markup quoted. An Envelope without element children is refused,
// and so is a second Body or Header, unless a Fault in the first Body is met before it. A Fault
// gives its faultstring, matched in any case, with the last one counting, or empty text if there
// is none. Faultcode, faultstring and faultactor must each hold one text node, and a lone CDATA
// section counts as one. mustUnderstand set to 1 or true in any case, prefixed or not, raises a
// fault naming the header's local name.
INSTANTIATE_TEST_SUITE_P(
    Errors, SoapConverterDecode,
    ::testing::Values(
        DecodeCase{"NoResultElementAmongTwo", kGetNewsCount, response("<a>1</a><b>2</b>"),
                   "ESOAPDomConvertError: SOAP Response Packet: result element expected, received "
                   "\"<NS1:GetNewsCountResponse xmlns:NS1=\"http://tempuri.org/\"><a>1</a><b>2</b>"
                   "</NS1:GetNewsCountResponse>\""},
        DecodeCase{"ResponseWithoutChildren", kUserLoginNow,
                   inBody("<NS1:UserLoginNowResponse xmlns:NS1=\"http://tempuri.org/\"/>"),
                   "ESOAPDomConvertError: SOAP Response Packet: result element expected, received "
                   "\"<NS1:UserLoginNowResponse xmlns:NS1=\"http://tempuri.org/\"/>\""},
        DecodeCase{
            "ResponseWithTextOnly", kGetNewsList, inBody("<R>12</R>"),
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
                   kEnv +
                       "<SOAP-ENV:Body><SOAP-ENV:Fault><faultstring>first</faultstring></SOAP-ENV:Fault>"
                       "</SOAP-ENV:Body><SOAP-ENV:Body/>" +
                       kEnd,
                   "ERemotableException: first"},
        DecodeCase{
            "FaultWorkedExample", kGetNewsCount,
            inBody("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>No news</faultstring>"
                   "</SOAP-ENV:Fault>"),
            "ERemotableException: No news"},
        DecodeCase{"FaultInUserExitNow", kUserExitNow,
                   inBody("<SOAP-ENV:Fault><faultstring>bye failed</faultstring></SOAP-ENV:Fault>"),
                   "ERemotableException: bye failed"},
        DecodeCase{"FaultStringAnyCase", kGetNewsList,
                   inBody("<SOAP-ENV:Fault><FaultString>Server busy</FaultString></SOAP-ENV:Fault>"),
                   "ERemotableException: Server busy"},
        DecodeCase{
            "FaultStringLaterCounts", kGetNewsList,
            inBody(
                "<SOAP-ENV:Fault><faultstring>a</faultstring><faultstring>b</faultstring></SOAP-ENV:Fault>"),
            "ERemotableException: b"},
        DecodeCase{"FaultStringInCdata", kGetNewsList,
                   inBody("<SOAP-ENV:Fault><faultstring><![CDATA[x < y]]></faultstring></SOAP-ENV:Fault>"),
                   "ERemotableException: x < y"},
        DecodeCase{"FaultWithoutFaultString", kGetNewsList,
                   inBody("<SOAP-ENV:Fault><faultcode>c</faultcode></SOAP-ENV:Fault>"),
                   "ERemotableException: "},
        DecodeCase{"FaultRecognisedByLocalName", kGetNewsList,
                   inBody("<Fault><faultstring>plain</faultstring></Fault>"), "ERemotableException: plain"},
        DecodeCase{"FaultStringWithElement", kGetNewsList,
                   inBody("<SOAP-ENV:Fault><faultstring>a<b/></faultstring></SOAP-ENV:Fault>"),
                   "EXMLDocError: Element does not contain a single text node"},
        DecodeCase{
            "FaultCodeWithElement", kGetNewsList,
            inBody(
                "<SOAP-ENV:Fault><faultcode><q/></faultcode><faultstring>s</faultstring></SOAP-ENV:Fault>"),
            "EXMLDocError: Element does not contain a single text node"},
        DecodeCase{"FaultActorWithComment", kGetNewsList,
                   inBody("<SOAP-ENV:Fault><faultactor>a<!--x--></faultactor></SOAP-ENV:Fault>"),
                   "EXMLDocError: Element does not contain a single text node"},
        DecodeCase{
            "MustUnderstandOne", kGetNewsCount,
            kEnv +
                "<SOAP-ENV:Header><t:Session xmlns:t=\"urn:t\" SOAP-ENV:mustUnderstand=\"1\">x</t:Session>"
                "</SOAP-ENV:Header><SOAP-ENV:Body><R><return>1</return></R></SOAP-ENV:Body>" +
                kEnd,
            "ERemotableException: Soap header Session with attribute 'mustUnderstand' set to true was not "
            "handled"},
        DecodeCase{"MustUnderstandTrueAnyCaseUnprefixed", kGetNewsCount,
                   kEnv + "<SOAP-ENV:Header><Auth mustUnderstand=\"TRUE\"/></SOAP-ENV:Header>" + kEnd,
                   "ERemotableException: Soap header Auth with attribute 'mustUnderstand' set to true was "
                   "not handled"}),
    [](const ::testing::TestParamInfo<DecodeCase>& p) { return std::string(p.param.name); });

// Internal entities, expanded where XML expands them: in element text (as character
// data or as the markup they hold) and in attribute values (normalised as attribute
// values are).
INSTANTIATE_TEST_SUITE_P(
    Entities, SoapConverterDecode,
    ::testing::Values(
        DecodeCase{"InElementText", kGetNewsList,
                   "<!DOCTYPE r [<!ENTITY who \"alice\">]>" + response("<return>hi &who;!</return>"),
                   "= hi alice!"},
        DecodeCase{"NestedAndRepeated", kGetNewsList,
                   "<!DOCTYPE r [<!ENTITY a \"x\"><!ENTITY b \"&a;-&a;\"><!ENTITY c \"[&b;]\">]>" +
                       response("<return>&c;&a;</return>"),
                   "= [x-x]x"},
        DecodeCase{
            "DeclaredAfterTheEntityThatRefersToIt", kGetNewsList,
            "<!DOCTYPE r [<!ENTITY b \"&a;&a;\"><!ENTITY a \"x\">]>" + response("<return>&b;</return>"),
            "= xx"},
        DecodeCase{
            "ReferencesInTheReplacementTextResolved", kGetNewsList,
            "<!DOCTYPE r [<!ENTITY e \"&#38;#20013;&#38;amp;&#38;lt;\">]>" + response("<return>&e;</return>"),
            "= \xE4\xB8\xAD&<"},
        DecodeCase{"EmptyEntity", kGetNewsList,
                   "<!DOCTYPE r [<!ENTITY e \"\">]>" + response("<return>a&e;b</return>"), "= ab"},
        DecodeCase{"EntityOfBlanksIsDropped", kGetNewsList,
                   "<!DOCTYPE r [<!ENTITY sp \" \t \">]>" + response("<return>&sp;</return>"), "= "},
        DecodeCase{"TextAroundEntitiesIsOneText", kGetNewsList,
                   "<!DOCTYPE r [<!ENTITY msg \"No news\">]>" +
                       inBody("<SOAP-ENV:Fault><faultstring>[&msg;] &msg;</faultstring></SOAP-ENV:Fault>"),
                   "ERemotableException: [No news] No news"},
        DecodeCase{"MarkupBecomesElements", kGetNewsList,
                   "<!DOCTYPE r [<!ENTITY m \"<b>&a;</b>\"><!ENTITY a \"x\">]>" +
                       response("<return>p&m;q&m;</return>"),
                   "= p<b>x</b>q<b>x</b>"},
        DecodeCase{"ResultElementFromAnEntity", kGetNewsList,
                   "<!DOCTYPE r [<!ENTITY ret \"<return>7</return>\">]>" + response("<other>1</other>&ret;"),
                   "= 7"},
        DecodeCase{"InAttributeValue", kGetNewsList,
                   "<!DOCTYPE r [<!ENTITY id \"r1\">]>" +
                       inBody("<R><return href=\"#&id;\"/></R><v id=\"r1\">from body</v>"),
                   "= from body"},
        DecodeCase{"InAttributeValueWhiteSpaceIsASpace", kGetNewsList,
                   "<!DOCTYPE r [<!ENTITY sp \"a&#10;b\">]>" +
                       inBody("<R><return href=\"#&sp;\"/></R><v id=\"a b\">found</v>"),
                   "= found"},
        DecodeCase{
            "InAttributeValueCharacterReferenceStays", kGetNewsList,
            "<!DOCTYPE r [<!ENTITY lf \"a&#38;#10;b\">]>" +
                inBody("<R><return href=\"#&lf;\"/></R><v id=\"a b\">wrong</v><v id=\"a&#10;b\">found</v>"),
            "= found"},
        DecodeCase{"InMustUnderstand", kGetNewsCount,
                   "<!DOCTYPE r [<!ENTITY yes \"1\">]>" + kEnv +
                       "<SOAP-ENV:Header><Auth mustUnderstand=\"&yes;\"/></SOAP-ENV:Header>" + kEnd,
                   "ERemotableException: Soap header Auth with attribute 'mustUnderstand' set to true was "
                   "not handled"},
        DecodeCase{"Undeclared", kGetNewsList,
                   "<!DOCTYPE r [<!ENTITY % p SYSTEM \"p.dtd\"> %p;]>\n" + response("<return>&u;</return>"),
                   "EDOMParseError: Entity 'u' not defined\nLine: 2\n" +
                       response("<return>&u;</return>").substr(0, 40)},
        DecodeCase{
            "Loop", kGetNewsList,
            "<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]>\n" + response("<return>&a;</return>"),
            "EDOMParseError: Detected an entity reference loop\nLine: 2\n" +
                response("<return>&a;</return>").substr(0, 40)}),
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
                   "<?xml version=\"1.0\"?>\n<r>\n<x>\xE4\xB8\xAD\xE6\x96\x87 "
                   "0123456789012345678901234567890123456789<y></x>\n</r>",
                   "EDOMParseError: Opening and ending tag mismatch: y line 3 and x\nLine: 3\n"
                   "<x>\xE4\xB8\xAD\xE6\x96\x87 0123456789012345678901234567890123"},
        DecodeCase{"TruncatedReply", kGetNewsCount, kEnv + "<SOAP-ENV:Body><R><return>12",
                   "EDOMParseError: Premature end of data in tag return line 1\nLine: 1\n"
                   "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http:"},
        DecodeCase{"UndeclaredPrefix", kGetNewsCount,
                   "<SOAP-ENV:Envelope><SOAP-ENV:Body/></SOAP-ENV:Envelope>",
                   "EDOMParseError: Namespace prefix SOAP-ENV on Envelope is not defined\nLine: 1\n"
                   "<SOAP-ENV:Envelope><SOAP-ENV:Body/></SOA"}),
    [](const ::testing::TestParamInfo<DecodeCase>& p) { return std::string(p.param.name); });

// Besides the message, the exception carries faultcode (found here in upper case), faultactor, and
// faultdetail as the whole detail element's markup, including its own tags and the child's
// namespace declaration.
TEST(SoapConverterDecodeFault, CarriesCodeActorAndDetail) {
  const std::string reply = inBody(
      "<SOAP-ENV:Fault><FAULTCODE>SOAP-ENV:Server</FAULTCODE><faultstring>No news</faultstring>"
      "<faultactor>http://x/a</faultactor><detail><e:code xmlns:e=\"urn:e\">42</e:code></detail>"
      "</SOAP-ENV:Fault>");
  try {
    decodeReply(kGetNewsList, reply);
    FAIL() << "no error";
  } catch (const ERemotableException& e) {
    EXPECT_STREQ(e.what(), "No news");
    EXPECT_EQ(e.faultCode(), "SOAP-ENV:Server");
    EXPECT_EQ(e.faultActor(), "http://x/a");
    EXPECT_EQ(e.faultDetail(), "<detail><e:code xmlns:e=\"urn:e\">42</e:code></detail>");
  }
}

// A header with mustUnderstand true yields the fault code MustUnderstand, although the reply holds
// no faultcode element.
TEST(SoapConverterDecodeFault, MustUnderstandCarriesItsFaultCode) {
  const std::string reply =
      kEnv + "<SOAP-ENV:Header><h SOAP-ENV:mustUnderstand=\"true\"/></SOAP-ENV:Header>" + kEnd;
  try {
    decodeReply(kGetNewsList, reply);
    FAIL() << "no error";
  } catch (const ERemotableException& e) {
    EXPECT_EQ(e.faultCode(), "MustUnderstand");
  }
}

// The encoding comes from the byte-order mark.
TEST(SoapConverterDecodeEncoding, Utf16ReplyIsRead) {
  // Builds a UTF-16 little-endian reply by hand: FF FE is the byte-order mark, each ASCII
  // character is followed by a zero byte, and the marker # is swapped for the two bytes of that
  // one character, low byte first.
  const std::string ascii = response("<return>#</return>");
  std::string utf16 = "\xFF\xFE";
  for (char ch : ascii) {
    if (ch == '#') {
      utf16 += "\x2D\x4E";  // U+4E2D
    } else {
      utf16 += ch;
      utf16 += '\0';
    }
  }
  // The result comes back as UTF-8: three bytes for that one character.
  EXPECT_EQ(decoded(kGetNewsList, utf16), "= \xE4\xB8\xAD");
}

// ---------------------------------------------------------------------------------
// What the parser never does

// Entities that stand for more than ten times the reply: a bomb of nested entities, and
// one flat entity referred to often enough; in element text or in an attribute value.
// The expansion is refused before it is made; its time and memory are measured in
// test_hostile_replies.cpp.
TEST(SoapConverterDecodeSafety, ExpansionPastTenTimesTheReplyIsRefused) {
  // a0 is 30 characters, and each of a1 to a12 holds ten references to the one before it. So a3
  // already stands for 30 000 characters and a12 for 30 million million, against a reply of about
  // a thousand characters.
  std::string bomb = "<!DOCTYPE r [<!ENTITY a0 \"lollollollollollollollollollol\">";
  for (int i = 1; i <= 12; ++i) {
    bomb += "<!ENTITY a" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) bomb += "&a" + std::to_string(i - 1) + ";";
    bomb += "\">";
  }
  bomb += "]>\n";
  // One entity of 1 000 characters, so only the number of references to it decides whether the
  // limit is passed.
  const std::string flat = "<!DOCTYPE r [<!ENTITY e \"" + std::string(1000, 'x') + "\">]>\n";
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "&e;";  // 20 000 characters from a reply of 1 300
  const std::string refused = "EDOMParseError: Entity expansion exceeds 10 times the reply's size\nLine: 2\n";
  // The fourth case takes the first 27 characters of twenty, which is nine references: 9 000
  // characters against a reply of about 1 290, whose limit is about 12 900. So it decodes in full.
  const std::pair<std::string, std::string> cases[] = {
      {bomb + response("<return>&a12;</return>"), refused},
      {bomb + response("<return href=\"&a3;\">x</return>"), refused},
      {flat + response("<return>" + twenty + "</return>"), refused},
      {flat + response("<return>" + twenty.substr(0, 27) + "</return>"), "= " + std::string(9000, 'x')},
      {flat + response("<return id=\"" + twenty + "\">x</return>"), refused},
  };
  for (const auto& [reply, outcome] : cases) {
    SCOPED_TRACE(reply.substr(reply.size() - 140));
    const std::string out = decoded(kGetNewsList, reply);
    // Only the start is compared, because a parse error ends with up to 40 characters of the
    // line's text, and these differ from case to case.
    EXPECT_EQ(out.substr(0, outcome.size()), outcome);
    // The length bound allows those 40 characters and nothing more, so no expanded text can hide
    // in a refusal message.
    EXPECT_LT(out.size(), outcome.size() + 41) << out.substr(0, 300);
  }
}

// Writes a marker into a new temporary file and points external entities, a parameter entity and
// an external DTD at it through a file URL; the marker must appear in no outcome.
TEST(SoapConverterDecodeSafety, ExternalEntityFileIsNeverRead) {
  // mkstemp needs a writable array ending in six X characters; it replaces them to form a unique
  // name, then creates and opens the file.
  char path[] = "/tmp/marovia-xxe-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  // These six characters are the marker that the loop below looks for in every outcome.
  ASSERT_EQ(::write(fd, "SECRET", 6), 6);
  ::close(fd);
  const std::string file = std::string("file://") + path;
  // A reference to an external entity is an error, in element text (also by way of an
  // internal entity) and in an attribute value; an external DTD or parameter entity is
  // not read and the reply parses. Nothing of the file appears.
  const std::string external = "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + file + "\"><!ENTITY y \"a&x;\">]>\n";
  const std::string notLoaded = "EDOMParseError: Entity 'x' is external and is not loaded\nLine: 2\n";
  // The first three rows refer to x directly, through y, and in an attribute, and all are refused.
  // The last two only declare a parameter entity or an external subset, which is not fetched, so
  // each reply decodes to its own result, 1.
  const std::pair<std::string, std::string> cases[] = {
      {external + response("<return>&x;</return>"), notLoaded},
      {external + response("<return>&y;</return>"), notLoaded},
      {external + response("<return href=\"&x;\">1</return>"), notLoaded},
      {"<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + file + "\"> %p;]>" + response("<return>1</return>"), "= 1"},
      {"<!DOCTYPE r SYSTEM \"" + file + "\">" + response("<return>1</return>"), "= 1"},
  };
  for (const auto& [reply, outcome] : cases) {
    SCOPED_TRACE(reply);
    const std::string out = decoded(kGetNewsList, reply);
    EXPECT_EQ(out.substr(0, outcome.size()), outcome);
    // Checked for every row, refused or decoded, so neither a message nor a result may carry the
    // file's content.
    EXPECT_EQ(out.find("SECRET"), std::string::npos);
  }
  ::unlink(path);
}

}  // namespace
}  // namespace marovia
