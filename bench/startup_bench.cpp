// Start-up as a user meets it: the time from starting a program to the first frame painted
// inside its main window, and the program's peak resident memory, for Korvelin against an
// empty Qt main window of the same client size, run alternately on one X display.
//
//   startup_bench PAIRS PROGRAM FLOOR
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
    if (argc != 4 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: %s PAIRS PROGRAM FLOOR\n", argv[0]);
        return 2;
    }
    const int pairs = std::atoi(argv[1]);
    const char* programs[2] = {argv[2], argv[3]};
    TDisplay display;
    for (const char* program : programs) {  // warm the caches, not counted
        display.run(program);
        display.run(program);
    }
    std::vector<double> frames[2];
    std::vector<double> memory[2];
    std::vector<double> onCpu[2];
    std::vector<double> waiting[2];
    for (int pair = 0; pair < pairs; ++pair) {
        TSample samples[2];
        // Which goes first alternates, so that neither always meets the machine as the
        // other left it.
        for (int k = 0; k < 2; ++k) {
            const int which = (pair + k) % 2;
            samples[which] = display.run(programs[which]);
        }
        for (int which = 0; which < 2; ++which) {
            frames[which].push_back(samples[which].firstFrameMs);
            memory[which].push_back(samples[which].peakMiB);
            onCpu[which].push_back(samples[which].onCpuMs);
            waiting[which].push_back(samples[which].waitingMs);
        }
        std::printf(
            "pair %2d: %6.1f ms %5.1f MiB (cpu %5.1f, waited %5.1f) | %6.1f ms %5.1f MiB "
            "(cpu %5.1f, waited %5.1f)\n",
            pair + 1, samples[0].firstFrameMs, samples[0].peakMiB, samples[0].onCpuMs,
            samples[0].waitingMs, samples[1].firstFrameMs, samples[1].peakMiB, samples[1].onCpuMs,
            samples[1].waitingMs);
    }
    const char* names[2] = {"program", "floor"};
    double medians[2][4];
    for (int which = 0; which < 2; ++which) {
        medians[which][0] = median(frames[which]);
        medians[which][1] = median(memory[which]);
        medians[which][2] = median(onCpu[which]);
        medians[which][3] = median(waiting[which]);
        std::printf(
            "%-8s first frame %6.1f ms  peak memory %5.1f MiB  (of the time: on a processor "
            "%5.1f ms, waiting for one %5.1f ms)  %s\n",
            names[which], medians[which][0], medians[which][1], medians[which][2],
            medians[which][3], programs[which]);
    }
    std::printf("ratio    first frame %.3f  peak memory %.3f  (time on a processor %.3f)\n",
                medians[0][0] / medians[1][0], medians[0][1] / medians[1][1],
                medians[0][2] / medians[1][2]);
    std::printf("medians of %d pairs; the goals: first frame at most 1.15, memory at most 1.10\n",
                pairs);
    return 0;
}
