#pragma once
// A program run as a child process for a test, its standard output and error read into one text.
// Every wait is bounded; the destructor kills and reaps a child that is still running.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ServeTest {

class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& args);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The first line that contains `part`, waiting up to `seconds` for it; none when it never came
    // or the child ended without writing it.
    std::optional<std::string> WaitForLine(std::string_view part, double seconds = 30);
    // Everything written so far.
    const std::string& Output();
    // Sends `signal` and waits up to `seconds`: the exit code, 128 + the signal for a child that
    // a signal ended, -1 when it did not end in time (it is killed then).
    int Stop(int signal, double seconds = 30);
    // Waits up to `seconds` for the child to end by itself; -1 when it did not (it is killed then).
    int Wait(double seconds = 60);

private:
    bool Pump(int timeoutMs);  // false once the output is closed
    int Reap(double seconds);

    pid_t _pid = -1;
    int _fd = -1;
    std::string _output;
    std::optional<int> _code;
};

// "kelo-serve ... listening on http://127.0.0.1:PORT/" → PORT; 0 when the line has none.
int PortOf(std::string_view line);

}  // namespace ServeTest
