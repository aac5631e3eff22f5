#pragma once
// What the client asks of the desktop's shell over the session bus, where a shell offers
// it. Nothing here waits: an answer, or its absence, comes back later.
#include <QObject>
#include <functional>

namespace marovia {

// Closes the overview a desktop's shell may show over the windows (GNOME Shell's
// activities overview, which ignores requests to activate a window while it is up). When
// there was one and it was asked to close, runs `then` on context's thread; where there
// is no such shell or no overview, nothing happens.
void leaveShellOverview(QObject* context, std::function<void()> then);

}  // namespace marovia
