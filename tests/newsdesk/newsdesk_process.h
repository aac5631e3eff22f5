#pragma once
// newsdesk, the stand-in service of this build, as a child process for tests.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace marovia::test {

// Starts the newsdesk built with this tree, its standard output on a pipe.
// Stopped with SIGTERM, by its pid, at the latest when destroyed.
//
//   NewsdeskProcess service({"--listen", "127.0.0.1:0"});
//   const int port = service.ListeningPort();  // 0 when it did not start
class NewsdeskProcess {
public:
    // Throws std::runtime_error when the process cannot be started.
    explicit NewsdeskProcess(const std::vector<std::string>& arguments);
    ~NewsdeskProcess();
    NewsdeskProcess(const NewsdeskProcess&) = delete;
    NewsdeskProcess& operator=(const NewsdeskProcess&) = delete;

    // The first line the process prints, or what it printed before it closed
    // its output or `limit` passed.
    std::string FirstLine(std::chrono::milliseconds limit = std::chrono::seconds(10));

    // The port of the "newsdesk listening on HOST:PORT" line, or 0 when the
    // first line is not that line.
    int ListeningPort(std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Sends SIGTERM unless the process has ended, then waits as Wait does.
    int Stop(std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Waits up to `limit` for the process to end, then kills it. Returns its
    // exit code, or -1 when it died of a signal or had to be killed.
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    pid_t m_pid = -1;
    int m_exitCode = -1;
    int m_output = -1;  // read end of the pipe on its standard output
};

} // namespace marovia::test
