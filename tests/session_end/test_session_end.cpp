// The end of the desktop session, through a real session manager: a save of the session
// leaves the client running with its windows open; the session manager's Die ends it
// at once, with status 0 and without its main window's close handler (which would log
// out).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <string>

#include "session_manager.h"

namespace marovia::testing {
namespace {

constexpr const char* kCloseHandler = "close handler";

class SessionEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display = std::make_unique<VirtualDisplay>(); }
  static void TearDownTestSuite() { display.reset(); }

  // The client is up, registered, and has answered the first save the manager sends
  // every new client.
  void SetUp() override {
    ASSERT_NE(display, nullptr);
    manager.startClient(MAROVIA_SESSION_CLIENT, display->name());
    ASSERT_TRUE(manager.serveUntil([this] {
      return manager.exited() || (manager.savesDone() == 1 && contains(manager.output(), "ready\n"));
    })) << manager.output();
    ASSERT_FALSE(manager.exited()) << manager.output();
  }

  static bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  // The client's event loop still runs: a line sent now comes back.
  bool answers(const std::string& line) {
    manager.tell(line);
    return manager.serveUntil([&] { return manager.exited() || contains(manager.output(), line + "\n"); }) &&
           !manager.exited();
  }

  static std::unique_ptr<VirtualDisplay> display;
  SessionManager manager;
};

std::unique_ptr<VirtualDisplay> SessionEnd::display;

TEST_F(SessionEnd, SavingTheSessionLeavesTheClientRunningWithItsWindowsOpen) {
  struct Case {
    const char* name;
    SaveType type;
    bool shutdown;  // then cancelled
  };
  int saves = manager.savesDone();
  for (const Case c :
       {Case{"checkpoint-both", SaveType::Both, false}, Case{"checkpoint-global", SaveType::Global, false},
        Case{"cancelled-logout-both", SaveType::Both, true},
        Case{"cancelled-logout-global", SaveType::Global, true}}) {
    SCOPED_TRACE(c.name);
    manager.saveYourself(c.type, c.shutdown);
    ASSERT_TRUE(manager.serveUntil([&] { return manager.exited() || manager.savesDone() == saves + 1; }));
    ++saves;
    if (c.shutdown) {
      manager.shutdownCancelled();
    } else {
      manager.saveComplete();
    }
    ASSERT_TRUE(answers(c.name)) << manager.output();
  }
  EXPECT_FALSE(contains(manager.output(), kCloseHandler)) << manager.output();
}

TEST_F(SessionEnd, DieAfterTheLogoutSaveEndsTheClientWithoutItsCloseHandler) {
  manager.saveYourself(SaveType::Both, true);
  ASSERT_TRUE(manager.serveUntil([&] { return manager.exited() || manager.savesDone() == 2; }));
  ASSERT_TRUE(answers("saved")) << manager.output();
  manager.die();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(manager.serveUntil([&] { return manager.exited(); })) << manager.output();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(WIFEXITED(manager.waitStatus()));
  EXPECT_EQ(WEXITSTATUS(manager.waitStatus()), 0);
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_FALSE(contains(manager.output(), kCloseHandler)) << manager.output();
}

}  // namespace
}  // namespace marovia::testing
