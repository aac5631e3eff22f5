#pragma once
// TForm1: the main window. A toolbar of four buttons over six tabs: five news channels
// and the quotes page. It holds what the windows share: the message cursor, the
// session, the alert sound and the poller's timer. It loads the channels two seconds
// after start-up, refreshes the current channel on request and, when it closes, stops
// its browsers and timers and logs the session out.
#include <QWidget>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "alerts/Unit5.h"
#include "alerts/message_poller.h"
#include "runtime/tick_timer.h"
#include "browser/web_browser.h"
#include "platform/sound_player.h"
#include "service/THTTPRIO.h"

class QDialog;
class QStatusBar;
class QTabWidget;
class QToolButton;

namespace marovia {

class TForm1 final : public QWidget, public IPollerHost, public IPopupHost {
 public:
  static constexpr int kClientWidth = 805;
  static constexpr int kClientHeight = 567;

  // serviceBase is "http://host:port"; views come from browsers; alerts play on sound.
  TForm1(std::string serviceBase, BrowserFactory browsers, SoundPlayer& sound);
  ~TForm1() override;

  // Handlers.
  void FormCreate();
  void FormClose();
  void Timer1Timer();
  void Timer2Timer();
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();

  void LoadChannels();
  void PollNews();
  UserLoginSoapPtr GetService() override;

  // The view of a page of PageControl1 (0 to 5).
  IWebBrowser& PageBrowser(int pageIndex) const;
  // The window BitBtn2 shows modally (the login window).
  void SetLoginWindow(QDialog* window) { m_loginWindow = window; }
  const std::string& ServiceBase() const { return m_serviceBase; }

  // State shared with the other windows.
  std::string NewsTop;
  std::string SessionUser;
  std::string MachineId;
  std::vector<std::string> NewsFields;
  std::span<const std::byte> SoundData;  // empty: no alert sound

  QWidget* ToolBar1;
  QToolButton* BitBtn1;
  QToolButton* BitBtn2;
  QToolButton* BitBtn4;
  QToolButton* BitBtn3;
  QTabWidget* PageControl1;
  QStatusBar* StatusBar1;
  IWebBrowser* WebBrowser1;
  IWebBrowser* WebBrowser2;
  IWebBrowser* WebBrowser5;
  IWebBrowser* WebBrowser6;
  IWebBrowser* WebBrowser3;
  IWebBrowser* EmbeddedWB1;
  std::unique_ptr<THTTPRIO> HTTPRIO1;
  TickTimer* Timer1;  // the message poller: 2000 ms, off at creation
  TickTimer* Timer2;  // the channel loader: 2000 ms, on at creation

  // IPollerHost and IPopupHost.
  TickTimer& PollerTimer() override { return *Timer1; }
  void PlayAlert() override;
  void RestoreMainWindow() override;
  void ShowChannel(std::string_view channelId) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildToolBar();
  void BuildPages(const BrowserFactory& browsers);
  void LoadSound();

  std::string m_serviceBase;
  SoundPlayer& m_sound;
  QByteArray m_soundCopy;  // the sound's bytes when the resource is stored compressed
  QDialog* m_loginWindow = nullptr;
  std::vector<IWebBrowser*> m_pages;
};

// The process-wide reference to the main window.
extern TForm1* Form1;

}  // namespace marovia
