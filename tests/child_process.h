// A piece of a test run in a child process, which sends back what it found as text: for a
// save that may freeze, kill itself on purpose or change the process (its user, its limits,
// its system calls) in ways the test must not inherit.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvelin::testing {

class TChildProcess {
public:
    // Forks; the child runs body, writes what it returns to the pipe and ends. Nothing else
    // of the test runs in the child, not even the destructors of what the test holds: an
    // exception body throws ends the child too, saying "exception: " and what it was.
    explicit TChildProcess(const std::function<std::string()>& body) {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(pipe[0]);
            toTest() = pipe[1];
            std::string said;
            try {
                said = body();
            } catch (const std::exception& error) {
                said = std::string("exception: ") + error.what();
            } catch (...) {
                said = "exception";
            }
            say(said);
            ::_exit(0);
        }
        ::close(pipe[1]);
        if (pid_ < 0) {
            ::close(pipe[0]);
            return;
        }
        fd_ = pipe[0];
    }
    // A child still running is killed.
    ~TChildProcess() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            reap();
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // In the child: says part of what it found at once, before its body returns (that it is
    // ready, say). It comes first in what wait() returns.
    static void say(std::string_view text) {
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t written = ::write(toTest(), text.data() + at, text.size() - at);
            if (written <= 0 && errno != EINTR) {
                break;
            }
            at += written > 0 ? static_cast<std::size_t>(written) : 0;
        }
    }

    // What the child has said by now, once it has said size bytes or ended, or patience ran
    // out; without waiting for it to end.
    std::string heardSoFar(std::size_t size, std::chrono::milliseconds patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (started() && said_.size() < size) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd said{fd_, POLLIN, 0};
            if (::poll(&said, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) {
                break;
            }
            char buffer[4096];
            const ssize_t length =
                ::read(fd_, buffer, std::min(sizeof buffer, size - said_.size()));
            if (length <= 0) {
                break;
            }
            said_.append(buffer, static_cast<std::size_t>(length));
        }
        return said_;
    }

    bool started() const { return fd_ >= 0; }
    pid_t pid() const { return pid_; }

    // Whether the child has ended, or begun to say what it found, by now.
    bool done() const {
        pollfd said{fd_, POLLIN, 0};
        return fd_ < 0 || ended_ || ::poll(&said, 1, 0) != 0;
    }

    // What the child said, once it has ended; nothing when it had not ended within patience
    // (it is killed then). While waiting, answers whenever `other` is readable by calling
    // `answer`.
    std::optional<std::string> wait(std::chrono::milliseconds patience, int other = -1,
                                    const std::function<void()>& answer = {}) {
        if (!started()) {
            return std::nullopt;
        }
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (bool open = true; open;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd waits[2] = {{fd_, POLLIN, 0}, {other, POLLIN, 0}};
            const int ready = ::poll(waits, other >= 0 ? 2 : 1,
                                     static_cast<int>(std::max<long long>(left.count(), 0)));
            if (ready < 0 && errno != EINTR) {
                break;
            }
            if (ready == 0) {
                ::kill(pid_, SIGKILL);
                reap();
                return std::nullopt;
            }
            if (other >= 0 && (waits[1].revents & POLLIN) != 0 && answer) {
                answer();
            }
            if ((waits[0].revents & (POLLIN | POLLHUP)) != 0) {
                char buffer[4096];
                const ssize_t length = ::read(fd_, buffer, sizeof buffer);
                open = length > 0 || (length < 0 && errno == EINTR);
                if (length > 0) {
                    said_.append(buffer, static_cast<std::size_t>(length));
                }
            }
        }
        reap();
        return said_;
    }

    // Whether the child ended by a signal (after wait).
    bool killed() const { return ended_ && WIFSIGNALED(status_); }

private:
    // The child's end of the pipe, in the child.
    static int& toTest() {
        static int fd = -1;
        return fd;
    }

    void reap() {
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        ended_ = true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    int status_ = 0;
    bool ended_ = false;
    std::string said_;
};

}  // namespace korvelin::testing
