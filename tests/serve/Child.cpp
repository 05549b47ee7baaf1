/*
 * Starts a program with its standard output and error joined in one pipe, and gathers the text
 * while a test waits. The constructor forks, and the parent keeps the read end, set to
 * non-blocking. Pump does all the reading; Output, WaitForLine and Reap go through it, which also
 * keeps the pipe from filling up during those waits. _code stays empty until the child has been
 * reaped, and Reap, Stop and the destructor look at it before they touch the process id.
 */
#include "tests/serve/Child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace ServeTest {

using Clock = std::chrono::steady_clock;

Child::Child(const std::string& program, const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> copy;
    copy.push_back(program);
    copy.insert(copy.end(), args.begin(), args.end());
    // The pointers are taken after copy is complete, since adding a string later could move the
    // others.
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    _pid = fork();
    if (_pid < 0) throw std::runtime_error("fork failed");
    if (_pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers
        // inherited from the parent.
        _exit(127);
    }
    // While the parent held this write end open, read would not report the end of the output.
    close(fds[1]);
    _fd = fds[0];
    fcntl(_fd, F_SETFL, O_NONBLOCK);
}

Child::~Child() {
    if (!_code && _pid > 0) {
        kill(_pid, SIGKILL);
        waitpid(_pid, nullptr, 0);
    }
    if (_fd >= 0) close(_fd);
}

bool Child::Pump(int timeoutMs) {
    if (_fd < 0) return false;
    pollfd p{_fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return true;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(_fd, buffer, sizeof buffer);
        if (n > 0) {
            _output.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) {
            close(_fd);
            _fd = -1;
            return false;
        }
        return true;  // EAGAIN: nothing more for now
    }
}

const std::string& Child::Output() {
    Pump(0);  // reads all that is there now
    return _output;
}

std::optional<std::string> Child::WaitForLine(std::string_view part, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        const bool open = Pump(50);
        size_t at = _output.find(part);
        if (at != std::string::npos) {
            size_t begin = _output.rfind('\n', at);
            begin = begin == std::string::npos ? 0 : begin + 1;
            size_t end = _output.find('\n', at);
            // A line is returned once its newline is there or the output has closed. Otherwise a
            // port such as 8080 could be cut to 80.
            if (end != std::string::npos || !open) return _output.substr(begin, end == std::string::npos ? end : end - begin);
        }
        if (!open || Clock::now() > deadline) return std::nullopt;
    }
}

int Child::Reap(double seconds) {
    if (_code) return *_code;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        Pump(20);
        int status = 0;
        if (waitpid(_pid, &status, WNOHANG) == _pid) {
            // Collects what the child wrote between the last Pump and its end.
            Output();
            _code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return *_code;
        }
        if (Clock::now() > deadline) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
            _code = -1;
            _output += "\n[test] the child did not end in time and was killed\n";
            return -1;
        }
    }
}

int Child::Stop(int signal, double seconds) {
    // The id of a reaped child may already belong to another process, so no signal is sent then.
    if (!_code) kill(_pid, signal);
    return Reap(seconds);
}

int Child::Wait(double seconds) { return Reap(seconds); }

int PortOf(std::string_view line) {
    constexpr std::string_view kHost = "http://127.0.0.1:";
    size_t at = line.find(kHost);
    if (at == std::string_view::npos) return 0;
    int port = 0;
    for (size_t i = at + kHost.size(); i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        port = port * 10 + (line[i] - '0');
    return port;
}

}  // namespace ServeTest
