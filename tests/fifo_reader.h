// Another program waiting to read a FIFO: a child process blocked in its open until a writer
// comes, which then reads what is written. Killed when the test ends, however it ends.
#pragma once

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/child_process.h"
#include "tests/file_snapshot.h"

namespace korvelin::testing {

class TFifoReader {
public:
    explicit TFifoReader(const std::filesystem::path& fifo)
        : child_([fifo]() -> std::string {
              char message[64] = {};
              const int fd = ::open(fifo.c_str(), O_RDONLY);  // waits for a writer
              const ssize_t length = fd >= 0 ? ::read(fd, message, sizeof message) : -1;
              return length > 0 ? std::string(message, static_cast<std::size_t>(length)) : "";
          }) {}

    // Whether it still waits in its open, met by no writer: only its state in /proc tells.
    bool waitsInOpen() const {
        return child_.started() && readBytes("/proc/" + std::to_string(child_.pid()) + "/syscall")
                                           .rfind(std::to_string(SYS_openat) + " ", 0) == 0;
    }

    // Whether it has come to wait in its open within a second.
    bool cameToWait() const {
        for (int look = 0; look < 1000 && !waitsInOpen(); ++look) {
            ::usleep(1000);
        }
        return waitsInOpen();
    }

    // What it read, once a writer came and went; nothing when it had not ended in time.
    std::optional<std::string> heard() { return child_.wait(std::chrono::seconds(10)); }

private:
    TChildProcess child_;
};

}  // namespace korvelin::testing
