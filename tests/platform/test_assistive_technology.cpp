// Whether an assistive technology is active, asked of a session bus of the test's own
// (a dbus-daemon it starts) on which a stand-in of the desktop's accessibility service
// answers GetAll of org.a11y.Status, or answers nothing.
#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "platform/assistive_technology.h"

namespace marovia {
namespace {

namespace fs = std::filesystem;

// A session bus whose only activatable service is a stand-in accessibility bus that
// would leave a file behind if the bus ever started it.
class PrivateBus {
 public:
  // Each test gets its own daemon in a fresh directory under /tmp. The service file's Exec touches
  // startedMarker(), so that file can only appear if the bus activates org.a11y.Bus. The config
  // listens on a socket in the same directory and lets any client send, own names and eavesdrop.
  // If the daemon fails to start, m_address stays empty and the fixture's SetUp stops the test.
  PrivateBus() {
    char pattern[] = "/tmp/marovia-a11y-XXXXXX";
    // mkdtemp fills in the X's of pattern in place, and m_dir copies the result before the buffer
    // goes out of scope.
    m_dir = mkdtemp(pattern);
    fs::create_directory(m_dir / "services");
    std::ofstream(m_dir / "services" / "org.a11y.Bus.service")
        << "[D-BUS Service]\nName=org.a11y.Bus\nExec=/usr/bin/touch " << startedMarker().string() << "\n";
    std::ofstream(m_dir / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><auth>EXTERNAL</auth><listen>unix:dir="
        << m_dir.string() << "</listen><servicedir>" << (m_dir / "services").string()
        << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
           "</policy></busconfig>\n";
    // With --fork the popen'd command returns once the daemon has gone to the background. Both
    // print options write to fd 1, the address line first and then the pid line, and the two fgets
    // calls below read them in that order.
    const std::string command =
        "dbus-daemon --fork --print-address=1 --print-pid=1 --config-file=" + (m_dir / "bus.conf").string();
    FILE* out = popen(command.c_str(), "r");
    char line[512];
    if (out != nullptr && fgets(line, sizeof line, out) != nullptr)
      m_address = std::string(line, strcspn(line, "\n"));
    // atoi yields 0 on output it cannot parse, so the destructor's m_pid > 0 check then skips the
    // kill.
    if (out != nullptr && fgets(line, sizeof line, out) != nullptr) m_pid = atoi(line);
    if (out != nullptr) pclose(out);
  }
  ~PrivateBus() {
    if (m_pid > 0) kill(m_pid, SIGTERM);
    std::error_code ignored;  // the daemon may be removing its socket meanwhile
    fs::remove_all(m_dir, ignored);
  }
  const std::string& address() const { return m_address; }
  // The marker lies inside m_dir, so the destructor's remove_all also deletes it.
  fs::path startedMarker() const { return m_dir / "started"; }

 private:
  fs::path m_dir;
  std::string m_address;
  int m_pid = 0;
};

// The accessibility service's stand-in: owns org.a11y.Bus and answers GetAll of
// org.a11y.Status with `answer`, or, without one, never answers.
class StatusService {
 public:
  // The thread is declared last, so it starts only after m_answer, m_ready and m_stop exist. The
  // address is captured by value because the caller's string may go away. Waiting on m_ready means
  // a test calls only after the name request has been made or has failed.
  StatusService(const std::string& address, std::optional<AccessibilityStatus> answer)
      : m_answer(answer), m_thread([this, address] { run(address); }) {
    m_ready.get_future().wait();
  }
  // The loop looks at m_stop after each read_write, which blocks for up to 20 ms, so the join
  // waits about that long.
  ~StatusService() {
    m_stop = true;
    m_thread.join();
  }

 private:
  // Runs on the service thread. It connects, registers, requests the name, and then pumps messages
  // until stopped or disconnected.
  void run(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* c = dbus_connection_open_private(address.c_str(), &error);
    if (c != nullptr && dbus_bus_register(c, &error))
      // Taken over from the last test's stand-in, whose going the bus may not know yet.
      dbus_bus_request_name(
          c, "org.a11y.Bus",
          DBUS_NAME_FLAG_ALLOW_REPLACEMENT | DBUS_NAME_FLAG_REPLACE_EXISTING | DBUS_NAME_FLAG_DO_NOT_QUEUE,
          &error);
    // Failures to connect, register or own the name are not reported. The service then just
    // receives nothing sent to org.a11y.Bus.
    dbus_error_free(&error);
    // This is set before the early return, so the constructor is released even when no connection
    // was made.
    m_ready.set_value();
    if (c == nullptr) return;
    while (!m_stop && dbus_connection_read_write(c, 20)) {
      // Every popped message is unreffed, whether answered or not. With no m_answer, GetAll gets
      // no reply and the caller waits out its timeout; other calls and signals are dropped.
      while (DBusMessage* call = dbus_connection_pop_message(c)) {
        if (m_answer && dbus_message_is_method_call(call, DBUS_INTERFACE_PROPERTIES, "GetAll"))
          reply(c, call);
        dbus_message_unref(call);
      }
    }
    // libdbus requires a private connection to be closed before its last reference is dropped.
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }

  // Builds an a{sv} reply holding two boolean variants, IsEnabled and ScreenReaderEnabled,
  // whatever interface GetAll asked about. The flush sends the reply before the next read_write
  // wait.
  void reply(DBusConnection* c, DBusMessage* call) {
    DBusMessage* answer = dbus_message_new_method_return(call);
    DBusMessageIter top, dict;
    dbus_message_iter_init_append(answer, &top);
    dbus_message_iter_open_container(&top, DBUS_TYPE_ARRAY, "{sv}", &dict);
    const std::pair<const char*, bool> properties[] = {
        {"IsEnabled", m_answer->isEnabled}, {"ScreenReaderEnabled", m_answer->screenReaderEnabled}};
    for (const auto& [name, value] : properties) {
      DBusMessageIter entry, variant;
      dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
      // append_basic for a string takes the address of the char pointer, hence &name.
      dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &name);
      dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "b", &variant);
      // DBUS_TYPE_BOOLEAN must be given a dbus_bool_t, not a C++ bool.
      const dbus_bool_t b = value ? TRUE : FALSE;
      dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &b);
      dbus_message_iter_close_container(&entry, &variant);
      dbus_message_iter_close_container(&dict, &entry);
    }
    dbus_message_iter_close_container(&top, &dict);
    dbus_connection_send(c, answer, nullptr);
    dbus_connection_flush(c);
    dbus_message_unref(answer);
  }

  std::optional<AccessibilityStatus> m_answer;
  std::promise<void> m_ready;
  // Atomic because the destructor writes it on the test thread while run reads it on the service
  // thread.
  std::atomic<bool> m_stop = false;
  std::thread m_thread;
};

// Sets an environment variable for one test, or unsets it, and puts it back.
class ScopedEnv {
 public:
  // Only the name pointer is kept, so it must outlive the object; every caller here passes a
  // literal. The old value is copied before it is changed.
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = getenv(name)) m_old = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // Objects for the same variable unwind in reverse order. In QtsSwitchNeedsNoBus, alwaysOn
    // first restores the unset state left by noAlwaysOn, and the fixture's noAlwaysOn then
    // restores the original value.
    if (m_old) {
      setenv(m_name, m_old->c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

// Members are built in order, so bus exists before sessionBus reads its address; swapping them
// would export an empty address. Destruction restores the environment before the daemon is killed.
class AssistiveTechnologyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start"; }
  PrivateBus bus;
  ScopedEnv noAlwaysOn{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", nullptr};
  // setenv copies the value, so the c_str pointer only has to live through construction.
  ScopedEnv sessionBus{"DBUS_SESSION_BUS_ADDRESS", bus.address().c_str()};
};

TEST_F(AssistiveTechnologyTest, ActiveWhenTheServiceSaysEitherProperty) {
  const struct {
    AccessibilityStatus status;
    bool active;
  } cases[] = {{{false, false}, false}, {{true, false}, true}, {{false, true}, true}, {{true, true}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "IsEnabled " << c.status.isEnabled << ", ScreenReaderEnabled "
                                      << c.status.screenReaderEnabled);
    const StatusService service(bus.address(), c.status);
    // readAccessibilityStatus is given the address directly. assistiveTechnologyActive is expected
    // to reach the same bus through DBUS_SESSION_BUS_ADDRESS.
    EXPECT_EQ(readAccessibilityStatus(bus.address(), 2000), c.status);
    EXPECT_EQ(assistiveTechnologyActive(), c.active);
  }
}

TEST_F(AssistiveTechnologyTest, NoServiceRunningIsNotActiveAndIsNotStarted) {
  EXPECT_EQ(readAccessibilityStatus(bus.address(), 2000), std::nullopt);
  EXPECT_FALSE(assistiveTechnologyActive());
  // Only the activatable service file offers org.a11y.Bus here. A missing marker after the wait
  // shows the queries did not trigger activation.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // an activation would have run by now
  EXPECT_FALSE(fs::exists(bus.startedMarker()));
}

TEST_F(AssistiveTechnologyTest, AServiceThatDoesNotAnswerCostsNoMoreThanTheTimeout) {
  const StatusService silent(bus.address(), std::nullopt);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(assistiveTechnologyActive());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(kAccessibilityStatusTimeoutMs - 10));
  EXPECT_LT(took, std::chrono::milliseconds(kAccessibilityStatusTimeoutMs + 200));
}

TEST_F(AssistiveTechnologyTest, QtsSwitchNeedsNoBus) {
  const ScopedEnv alwaysOn("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  const ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  const ScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
  // Qt's switch alone decides here: neither a bus address nor a runtime directory is set.
  EXPECT_TRUE(assistiveTechnologyActive());
}

TEST_F(AssistiveTechnologyTest, NoSessionBusIsNotActive) {
  const ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  const ScopedEnv runtime("XDG_RUNTIME_DIR", "/nonexistent");
  // With the address unset and XDG_RUNTIME_DIR naming a directory that does not exist, no address
  // is expected and nothing is active.
  EXPECT_EQ(sessionBusAddress(), std::nullopt);
  EXPECT_FALSE(assistiveTechnologyActive());
}

}  // namespace
}  // namespace marovia
