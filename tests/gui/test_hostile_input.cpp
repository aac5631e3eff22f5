// Hostile input at the login window against the stand-in service: user names made of
// every character from U+0001 to U+00FF, Chinese (one character outside the BMP among
// it), a name of 10 000 characters, and a password full of XML markup. What the
// service received must parse and carry exactly what was entered; the five per-user
// page addresses must be valid URLs whose username decodes to the name.
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <algorithm>

#include "core/channels.h"
#include "windows_fixture.h"

namespace marovia::testing {
namespace {

const QString kPassword = QStringLiteral("<p>&amp;\"q'<![CDATA[x]]>]]>&#1;");

QString Range(char32_t first, char32_t last) {
  QString text;
  for (char32_t c = first; c <= last; ++c) text += QChar(c);
  return text;
}

// Every character up to U+00FF that has a printed form: U+0020-U+007E, U+00A0-U+00FF.
QString PrintableLatin1() { return Range(0x20, 0x7E) + Range(0xA0, 0xFF); }

// Characters typed one key press each, as a keyboard or input method delivers them
// (a character outside the BMP comes as its two UTF-16 units in one event).
void TypeInto(QLineEdit* edit, const QString& text) {
  edit->clear();
  for (qsizetype i = 0; i < text.size(); ++i) {
    const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
    i += n - 1;
  }
}

// The text put on the clipboard and pasted with Ctrl+V.
void PasteInto(QLineEdit* edit, const QString& text) {
  edit->clear();
  QGuiApplication::clipboard()->setText(text);
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

// The query value of key in address, percent-decoded as UTF-8 bytes; "<missing>" when
// the query has no such key.
QByteArray QueryValue(const QString& address, const QByteArray& key) {
  const QByteArray query = QUrl(address, QUrl::StrictMode).query(QUrl::FullyEncoded).toLatin1();
  for (const QByteArray& item : query.split('&')) {
    if (item.startsWith(key + '=')) return QByteArray::fromPercentEncoding(item.mid(key.size() + 1));
  }
  return "<missing>";
}

class HostileInputTest : public WindowsFixture {
 protected:
  HostileInputTest() {
    useNewsdesk();
    login().show();
  }
  QLineEdit* userName() { return child<QLineEdit>(login(), "Edit1"); }
  QLineEdit* password() { return child<QLineEdit>(login(), "Edit2"); }
  QPushButton* loginButton() { return child<QPushButton>(login(), "Button1"); }

  // The requests newsdesk logged, each as its JSON object.
  std::vector<QJsonObject> Logins() const {
    std::vector<QJsonObject> logins;
    for (const std::string& line : newsdesk->LogLinesWith({"\"op\":\"UserLoginNow\""})) {
      QJsonParseError error{};
      const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
      EXPECT_EQ(error.error, QJsonParseError::NoError) << line.substr(0, 200);
      logins.push_back(doc.object());
    }
    return logins;
  }

  // Runs the set-up tick and checks the five page addresses it navigated to.
  void ExpectPageAddressesCarry(const QString& name) {
    browsers.clear();
    account().setUpSession();
    ASSERT_EQ(browsers.calls.size(), kNavigationOrder.size());
    for (std::size_t i = 0; i < kNavigationOrder.size(); ++i) {
      const Channel& channel = kChannels[static_cast<std::size_t>(kNavigationOrder[i])];
      const std::string prefix = std::string(channel.browser) + " Navigate ";
      ASSERT_EQ(browsers.calls[i].rfind(prefix, 0), 0u) << browsers.calls[i].substr(0, 100);
      const std::string address = browsers.calls[i].substr(prefix.size());
      SCOPED_TRACE(std::string(channel.browser));
      // Nothing but printable ASCII without blanks: every other byte is percent-encoded.
      EXPECT_TRUE(std::all_of(address.begin(), address.end(), [](char c) { return c > 0x20 && c < 0x7F; }));
      const QString text = QString::fromStdString(address);
      const QUrl url(text, QUrl::StrictMode);
      EXPECT_TRUE(url.isValid()) << url.errorString().toStdString();
      EXPECT_EQ(url.scheme(), QStringLiteral("http"));
      EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
      EXPECT_EQ(url.port(), newsdesk->Port());
      EXPECT_EQ(url.path(), QStringLiteral("/user/NewsList.aspx"));
      EXPECT_EQ(QueryValue(text, "nid"),
                QByteArray(channel.nid.data(), static_cast<qsizetype>(channel.nid.size())));
      EXPECT_TRUE(QueryValue(text, "username") == name.toUtf8()) << "username decodes differently";
      EXPECT_EQ(QueryValue(text, "ip"), QByteArray(kMachineId));
    }
    EXPECT_TRUE(account().session().user == name.toStdString()) << "session user differs";
  }
};

// What the window's edits take, found on this Qt: pasting keeps every character,
// control characters included; key presses whose text is a control character
// (U+0001-U+001F, U+007F-U+009F) insert nothing; the default maximum length of 32 767
// UTF-16 units cuts longer names.
TEST_F(HostileInputTest, EditsKeepPastedTextAndDropTypedControlCharacters) {
  const QString all = Range(0x01, 0xFF);
  PasteInto(userName(), all);
  EXPECT_TRUE(userName()->text() == all);

  QString dropped;
  for (char32_t c = 0x01; c <= 0xFF; ++c) {
    TypeInto(userName(), QString(QChar(c)));
    if (userName()->text().isEmpty()) dropped += QChar(c);
  }
  EXPECT_TRUE(dropped == Range(0x01, 0x1F) + Range(0x7F, 0x9F)) << dropped.toStdString();

  EXPECT_EQ(userName()->maxLength(), 32767);
  PasteInto(userName(), QString(40000, QChar(u'名')));
  EXPECT_EQ(userName()->text().size(), 32767);
}

TEST_F(HostileInputTest, LoginCarriesExactlyTheTextsAndAddressesDecodeToTheName) {
  QString tenThousand;
  const QString latin1 = PrintableLatin1();
  for (int i = 0; tenThousand.size() < 10000; ++i) {
    tenThousand +=
        i % 2 == 0 ? latin1.at(i / 2 % latin1.size()) : QChar(static_cast<char16_t>(0x4E00 + i % 20000));
  }
  ASSERT_EQ(tenThousand.size(), 10000);
  struct Case {
    const char* name;
    QString user;
    bool paste;  // else typed key by key
  };
  const Case cases[] = {
      {"PrintableLatin1Typed", PrintableLatin1(), false},
      {"TabLineBreaksAndC1ControlsPasted",
       QStringLiteral("a\tb\nc\rd") + Range(0x7F, 0x9F) + PrintableLatin1(), true},
      {"ChineseTyped", QStringLiteral("张三 李四·王五 \U00020000龍"), false},
      {"TenThousandCharactersPasted", tenThousand, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.paste)
      PasteInto(userName(), c.user);
    else
      TypeInto(userName(), c.user);
    TypeInto(password(), kPassword);
    ASSERT_TRUE(userName()->text() == c.user);
    ASSERT_TRUE(password()->text() == kPassword);
    const std::size_t before = Logins().size();
    information.clear();
    QTest::mouseClick(loginButton(), Qt::LeftButton);
    ASSERT_TRUE(settle());

    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(information.size(), 1u);  // the service's refusal of an unknown user
    const std::vector<QJsonObject> logins = Logins();
    ASSERT_EQ(logins.size(), before + 1);
    const QJsonObject& request = logins.back();
    EXPECT_FALSE(request.contains("error")) << request.value("error").toString().toStdString();
    const QJsonObject args = request.value("args").toObject();
    EXPECT_EQ(args.keys(), (QStringList{"ip", "password", "username"}));
    EXPECT_TRUE(args.value("username").toString() == c.user) << "username differs";
    EXPECT_TRUE(args.value("password").toString() == kPassword) << "password differs";
    EXPECT_EQ(args.value("ip").toString(), QString::fromLatin1(kMachineId));

    ExpectPageAddressesCarry(c.user);
    login().show();
  }
}

// A pasted name with a character that XML cannot hold at all (a C0 control other than
// tab, line feed and carriage return) ends the login with the error report before
// anything is sent; the page addresses still carry it, percent-encoded.
TEST_F(HostileInputTest, NameWithoutAnXmlFormIsRefusedBeforeAnythingIsSent) {
  std::vector<std::pair<QString, std::string>> cases;
  for (const QChar c : Range(0x01, 0x08) + Range(0x0B, 0x0C) + Range(0x0E, 0x1F)) {
    cases.emplace_back(QStringLiteral("a") + c + QStringLiteral("z"),
                       QString::asprintf("U+%04X", static_cast<unsigned>(c.unicode())).toStdString());
  }
  cases.emplace_back(Range(0x01, 0xFF), "U+0001");
  for (const auto& [user, named] : cases) {
    SCOPED_TRACE(named);
    PasteInto(userName(), user);
    TypeInto(password(), kPassword);
    ASSERT_TRUE(userName()->text() == user);
    const std::size_t logLines = newsdesk->LogLines().size();
    errors.clear();
    QTest::mouseClick(loginButton(), Qt::LeftButton);
    ASSERT_TRUE(settle());

    EXPECT_EQ(errors, std::vector<std::string>{"UserLoginNow: username holds " + named +
                                               ", which a SOAP request cannot carry."});
    EXPECT_EQ(newsdesk->LogLines().size(), logLines);
    EXPECT_TRUE(login().isVisible());
    EXPECT_FALSE(account().isSettingUpSession());

    ExpectPageAddressesCarry(user);
    login().show();
  }
}

}  // namespace
}  // namespace marovia::testing
