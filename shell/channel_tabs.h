#pragma once
// The six tabs of the main window: five news channels and the quotes page, one view
// each, in the order of the channel table. It loads the channels, opens a session's
// pages, reloads a channel and stops them all.
#include <QTabWidget>
#include <string>
#include <string_view>
#include <vector>

#include "browser/browser_view.h"

namespace marovia {

struct Session;

class ChannelTabs final : public QTabWidget {
  Q_OBJECT

 public:
  // serviceBase is "http://host:port"; the views come from browsers.
  ChannelTabs(std::string serviceBase, const BrowserFactory& browsers, QWidget* parent);

  // The first navigation of all six views. A view that refuses throws and leaves the
  // rest undone.
  void loadChannels();
  // The five channel pages of the subscriber; the quotes page stays.
  void openSession(const Session& session);
  // Reloads the channel with this id and makes its tab current; an unknown id does
  // nothing.
  void openChannel(std::string_view channelId);
  // Reloads the current tab's page; nothing for the quotes tab.
  void refreshCurrent();
  // Stops the five channel views.
  void stopChannels();

  BrowserView& view(int page) const;

 signals:
  // A view has a sentence for the status bar.
  void notice(const QString& sentence);

 private:
  std::string m_serviceBase;
  std::vector<BrowserView*> m_views;  // by page
};

}  // namespace marovia
