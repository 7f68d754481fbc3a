// Start-up as a user meets it: the time from starting a program to the first frame painted
// inside its main window, and the program's peak resident memory, for Korvelin against its
// main window's form alone and against an empty Qt main window of the same client size, run
// by turns on one X display.
//
//   startup_bench ROUNDS PROGRAM FORM FLOOR
//
// The frame is seen through the X DAMAGE extension: every new top-level window gets a damage
// object before it is mapped, and the clock stops at the first damage that reaches into the
// client area (the bottom 568 x 406 pixels, below the menu bar). Each program is then closed
// as a window manager would close it, and its peak memory taken from wait4.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spawn.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

constexpr int ClientWidth = 568;
constexpr int ClientHeight = 406;
// After the first frame the program is left to settle this long before it is closed, so that
// work it defers past the first frame counts in its memory.
constexpr int SettleMs = 150;
constexpr int TimeoutMs = 20000;

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "startup_bench: %s\n", message.c_str());
    std::exit(1);
}

// Windows of a program that is gone, and damage objects freed with them, are expected.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

struct TSample {
    double firstFrameMs;
    double peakMiB;
    // Of the time to the first frame: the program's threads on a processor, and waiting for
    // one, which is what other work on the machine costs it.
    double onCpuMs;
    double waitingMs;
};

// The time a process's threads have spent on a processor and waiting in the run queue, in
// milliseconds, as the scheduler counts them.
std::pair<double, double> schedulerTimes(pid_t pid) {
    double run = 0;
    double wait = 0;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream stat(task.path() / "schedstat");
        unsigned long long taskRun = 0;
        unsigned long long taskWait = 0;
        if (stat >> taskRun >> taskWait) {
            run += static_cast<double>(taskRun) / 1e6;
            wait += static_cast<double>(taskWait) / 1e6;
        }
    }
    return {run, wait};
}

class TDisplay {
public:
    TDisplay() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) {
            fail("cannot open the X display; run it through bench/startup.sh");
        }
        int error = 0;
        if (XDamageQueryExtension(display_, &damageEvent_, &error) == 0) {
            fail("the X server has no DAMAGE extension");
        }
        int major = 1;
        int minor = 1;
        XDamageQueryVersion(display_, &major, &minor);
        XSetErrorHandler(ignoreErrors);
        deleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
    }
    ~TDisplay() { XCloseDisplay(display_); }

    TSample run(const char* program) {
        drain();
        const double start = now();
        pid_t pid = 0;
        char* argv[] = {const_cast<char*>(program), nullptr};
        if (const int error = posix_spawn(&pid, program, nullptr, nullptr, argv, environ)) {
            fail(std::string("cannot start ") + program + ": " + std::strerror(error));
        }
        const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (exited < 0) {
            fail(std::string("pidfd_open: ") + std::strerror(errno));
        }

        Window window = None;
        std::optional<double> frame;
        std::pair<double, double> cpu;
        bool missed = false;
        bool closing = false;
        const double deadline = start + TimeoutMs;
        for (;;) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == CreateNotify && !event.xcreatewindow.override_redirect) {
                    missed |= !watch(event.xcreatewindow.window);
                } else if (event.type == damageEvent_ + XDamageNotify && !frame) {
                    const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
                    if (reachesClientArea(damage)) {
                        frame = now() - start;
                        cpu = schedulerTimes(pid);
                        window = damage.drawable;
                    }
                }
            }
            const double time = now();
            if (time >= deadline) {
                kill(pid, SIGKILL);
                fail(std::string(program) + (frame ? " did not close" : " showed no frame"));
            }
            const bool settling = frame && !closing;
            if (settling && time >= start + *frame + SettleMs) {
                close(window);
                closing = true;
            }
            const double until = frame && !closing ? start + *frame + SettleMs : deadline;
            pollfd fds[] = {{ConnectionNumber(display_), POLLIN, 0}, {exited, POLLIN, 0}};
            const int timeout = std::max(0, static_cast<int>(until - time) + 1);
            if (poll(fds, 2, timeout) < 0 && errno != EINTR) {
                fail(std::string("poll: ") + std::strerror(errno));
            }
            if ((fds[1].revents & POLLIN) != 0) {
                break;
            }
        }
        ::close(exited);
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            fail(std::string(program) + " did not exit cleanly");
        }
        if (!frame) {
            fail(std::string(program) + " exited before painting its window");
        }
        if (missed) {
            return run(program);  // a window was mapped before it could be watched: again
        }
        return {*frame, static_cast<double>(usage.ru_maxrss) / 1024.0, cpu.first, cpu.second};
    }

private:
    // Watches a new top-level window for damage; false when it is already mapped, and so
    // may have been drawn before the watch began.
    bool watch(Window window) {
        XDamageCreate(display_, window, XDamageReportRawRectangles);
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, window, &attributes) == 0) {
            return true;  // gone already
        }
        return attributes.map_state == IsUnmapped;
    }

    static bool reachesClientArea(const XDamageNotifyEvent& damage) {
        const int height = damage.geometry.height;
        if (damage.geometry.width != ClientWidth || height < ClientHeight) {
            return false;
        }
        const int clientTop = height - ClientHeight;
        return damage.area.y + damage.area.height > clientTop && damage.area.width > 0 &&
               damage.area.height > 0;
    }

    void close(Window window) {
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = window;
        message.xclient.message_type = protocols_;
        message.xclient.format = 32;
        message.xclient.data.l[0] = static_cast<long>(deleteWindow_);
        message.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &message);
        XFlush(display_);
    }

    void drain() {
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
        }
    }

    Display* display_;
    int damageEvent_ = 0;
    Atom deleteWindow_ = None;
    Atom protocols_ = None;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: %s ROUNDS PROGRAM FORM FLOOR\n", argv[0]);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    constexpr int Count = 3;
    const char* programs[Count] = {argv[2], argv[3], argv[4]};
    const char* names[Count] = {"program", "form", "floor"};
    TDisplay display;
    for (const char* program : programs) {  // warm the caches, not counted
        display.run(program);
        display.run(program);
    }
    std::vector<double> frames[Count];
    std::vector<double> memory[Count];
    std::vector<double> onCpu[Count];
    std::vector<double> waiting[Count];
    for (int round = 0; round < rounds; ++round) {
        TSample samples[Count];
        // Which goes first turns round, so that none always meets the machine as another
        // left it.
        for (int k = 0; k < Count; ++k) {
            const int which = (round + k) % Count;
            samples[which] = display.run(programs[which]);
        }
        std::printf("round %2d:", round + 1);
        for (int which = 0; which < Count; ++which) {
            const TSample& sample = samples[which];
            frames[which].push_back(sample.firstFrameMs);
            memory[which].push_back(sample.peakMiB);
            onCpu[which].push_back(sample.onCpuMs);
            waiting[which].push_back(sample.waitingMs);
            std::printf("%s %6.1f ms %5.1f MiB (cpu %5.1f, waited %5.1f)", which == 0 ? "" : " |",
                        sample.firstFrameMs, sample.peakMiB, sample.onCpuMs, sample.waitingMs);
        }
        std::printf("\n");
    }
    double frame[Count];
    double peak[Count];
    double cpu[Count];
    for (int which = 0; which < Count; ++which) {
        frame[which] = median(frames[which]);
        peak[which] = median(memory[which]);
        cpu[which] = median(onCpu[which]);
        std::printf(
            "%-8s first frame %6.1f ms  peak memory %5.1f MiB  (of the time: on a processor "
            "%5.1f ms, waiting for one %5.1f ms)  %s\n",
            names[which], frame[which], peak[which], cpu[which], median(waiting[which]),
            programs[which]);
    }
    const std::pair<int, int> ratios[] = {{0, 2}, {0, 1}, {1, 2}};
    for (const auto& [over, under] : ratios) {
        std::printf("%s/%s first frame %.3f  peak memory %.3f  (time on a processor %.3f)\n",
                    names[over], names[under], frame[over] / frame[under], peak[over] / peak[under],
                    cpu[over] / cpu[under]);
    }
    std::printf(
        "medians of %d rounds; the goals, program/floor: first frame at most 1.15, "
        "memory at most 1.10\n",
        rounds);
    return 0;
}
