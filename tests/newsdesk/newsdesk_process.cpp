/*
 * Runs the newsdesk binary as a child process with its standard output on a pipe, so a test can
 * read the line announcing its port. Stop sends SIGTERM, then Wait reaps the child and kills it
 * once the time limit passes. The destructor stops the child and closes the pipe's read end.
 */
#include "newsdesk_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace marovia::test {
namespace {

using namespace std::chrono_literals;

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

} // namespace

NewsdeskProcess::NewsdeskProcess(const std::vector<std::string>& arguments) {
    int ends[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the dup2 action below gives the child its
    // own stdout copy of the write end.
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    m_output = ends[0];

    std::vector<std::string> argv{NEWSDESK_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    // These pointers point into the strings of argv, so argv must outlive the posix_spawn call.
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    int spawned = 0;
    {
        SpawnActions spawn;
        posix_spawn_file_actions_adddup2(&spawn.actions, ends[1], STDOUT_FILENO);
        spawned = posix_spawn(&m_pid, NEWSDESK_PATH, &spawn.actions, nullptr, pointers.data(), environ);
    }
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(m_output);
        throw std::runtime_error("cannot start " NEWSDESK_PATH);
    }
}

NewsdeskProcess::~NewsdeskProcess() {
    Stop();
    ::close(m_output);
}

std::string NewsdeskProcess::FirstLine(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string text;
    // Keeps reading until a newline arrives, the pipe reaches end of file, or the deadline passes;
    // bytes after the first newline are dropped.
    while (text.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{m_output, POLLIN, 0};
        if (left <= 0ms || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[256];
        const ssize_t got = ::read(m_output, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    // If no newline arrived, everything read so far is returned.
    return text.substr(0, text.find('\n'));
}

int NewsdeskProcess::ListeningPort(std::chrono::milliseconds limit) {
    const std::string line = FirstLine(limit);
    const std::string prefix = "newsdesk listening on ";
    const auto colon = line.rfind(':');
    if (!line.starts_with(prefix) || colon == std::string::npos) return 0;
    try {
        return std::stoi(line.substr(colon + 1));
    } catch (const std::exception&) {
        return 0;
    }
}

int NewsdeskProcess::Stop(std::chrono::milliseconds limit) {
    if (m_pid <= 0) return m_exitCode;
    ::kill(m_pid, SIGTERM);
    return Wait(limit);
}

int NewsdeskProcess::Wait(std::chrono::milliseconds limit) {
    if (m_pid <= 0) return m_exitCode;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    bool killed = false;
    // Checks every 5 ms without blocking; past the deadline the child is killed and reaped with a
    // blocking wait.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            killed = true;
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    // Clearing m_pid makes later Stop or Wait calls return the stored exit code without sending a
    // signal.
    m_pid = -1;
    // A child that was killed here, or that was ended by a signal, gives -1.
    m_exitCode = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m_exitCode;
}

} // namespace marovia::test
