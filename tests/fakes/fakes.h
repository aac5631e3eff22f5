#pragma once
// Fakes of the browser views and the platform layer, for the window tests.
#include <QWidget>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "browser/browser_view.h"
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
  void clear() { calls.clear(); }
};

class RecordingBrowser final : public QWidget, public BrowserView {
 public:
  RecordingBrowser(BrowserLog& log, const QString& name, QWidget* parent);
  void navigate(const QString& address) override;
  void refresh() override;
  void stop() override;
  QWidget* widget() override { return this; }
  void setNoticeHandler(NoticeHandler handler) override { notice = std::move(handler); }
  NoticeHandler notice;  // what the window asked to be told

 private:
  void record(const std::string& what);
  BrowserLog& m_log;
};

BrowserFactory recordingBrowsers(BrowserLog& log);

class RecordingSoundPlayer final : public SoundPlayer {
 public:
  void playAsync(std::span<const std::byte> image) override { plays.push_back(image.size()); }
  std::vector<std::size_t> plays;  // size of each image played
};

class ManualClock final : public Clock {
 public:
  std::chrono::milliseconds now() const override { return time; }
  void advance(std::chrono::milliseconds by) { time += by; }
  std::chrono::milliseconds time{std::chrono::hours(24 * 365 * 50)};
};

class FixedWorkArea final : public WorkAreaSource {
 public:
  explicit FixedWorkArea(WorkArea initial) : area(initial) {}
  WorkArea current() const override { return area; }
  WorkArea area;
};

}  // namespace marovia::testing
