#pragma once
// Fakes of the browser views and the platform layer, for the window tests.
#include <QWidget>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "browser/web_browser.h"
#include "platform/clock.h"
#include "platform/sound_player.h"
#include "platform/work_area.h"

namespace marovia::testing {

// Every request made of any recording view, in order: "WebBrowser1 Navigate ADDRESS",
// "WebBrowser5 Refresh", "EmbeddedWB1 Stop".
class BrowserLog {
 public:
  std::vector<std::string> calls;
  // The next Navigate/Refresh/Stop of a view with this name fails (once per entry).
  std::vector<std::string> refuseNext;
  void Clear() { calls.clear(); }
};

class RecordingBrowser final : public QWidget, public IWebBrowser {
 public:
  RecordingBrowser(BrowserLog& log, const QString& name, QWidget* parent);
  void Navigate(const QString& address) override;
  void Refresh() override;
  void Stop() override;
  QWidget* Widget() override { return this; }

 private:
  void Record(const std::string& what);
  BrowserLog& m_log;
};

BrowserFactory RecordingBrowsers(BrowserLog& log);

class RecordingSoundPlayer final : public SoundPlayer {
 public:
  void playAsync(std::span<const std::byte> image) override { plays.push_back(image.size()); }
  std::vector<std::size_t> plays;  // size of each image played
};

class ManualClock final : public Clock {
 public:
  std::chrono::milliseconds Now() const override { return now; }
  void Advance(std::chrono::milliseconds by) { now += by; }
  std::chrono::milliseconds now{std::chrono::hours(24 * 365 * 50)};
};

class FixedWorkArea final : public WorkAreaSource {
 public:
  explicit FixedWorkArea(WorkArea initial) : area(initial) {}
  WorkArea Get() const override { return area; }
  WorkArea area;
};

}  // namespace marovia::testing
