// The libc functions a save calls, each passed on to libc's own unless a fault is planned.
#define _GNU_SOURCE
#include "syscall_faults.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

// Stands in front of libc's functions and decides, call by call, whether to pass the call on, fail
// it or pretend it worked. A wrapper first asks fault(), which counts and records the call, may
// run the plan's act, and returns 0 or the errno to fail with. After a 0 the wrapper applies the
// plan's lasting conditions, such as a missing /proc, and otherwise calls libc's own function,
// found through next(). The plan, counter and trace are plain statics without a lock, so counted
// calls should come from one thread. A test arms, runs the save, disarms, then reads the calls.
static struct TFaultPlan plan;
static int armed;
static int calls;
static const char* trace[FaultTraceSize];

// The plan is copied, but the strings and the function it points to are not, so they must outlive
// the armed period. The count restarts at 0, which hides the names left in the trace by an earlier
// run.
void FaultsArm(struct TFaultPlan newPlan) {
    plan = newPlan;
    calls = 0;
    armed = 1;
}

// Leaves the count and trace as they are, so both can be read until the next arming.
void FaultsDisarm(void) {
    armed = 0;
}

int FaultsCalls(void) {
    return calls;
}

// The index starts at 0 while failAt and actAt start at 1: the call to fail with failAt 3 is the
// one at index 2. An index at or past the count, or past the end of the trace, gives an empty
// string.
const char* FaultsCallName(int index) {
    return index < calls && index < FaultTraceSize ? trace[index] : "";
}

// 0 to go on to libc, or the errno the call fails with.
static int fault(const char* name) {
    if (!armed) {
        return 0;
    }
    // Calls beyond the trace's size are still counted, so failAt can name a call that has no entry
    // here.
    if (calls < FaultTraceSize) {
        trace[calls] = name;
    }
    ++calls;
    // Runs after the count has gone up and before any failure is decided, so act happens even when
    // this same call is about to fail. A call that matches both actAt and actBefore runs it once.
    if (plan.act != NULL &&
        (calls == plan.actAt ||
         (plan.actBefore != NULL &&
          (plan.actBefore[0] == '\0' || strcmp(name, plan.actBefore) == 0)))) {
        // While act runs, its own calls go to libc uncounted. Otherwise an empty actBefore would
        // make act's first wrapped call start act again, without end.
        armed = 0;
        plan.act();
        armed = 1;
    }
    // The count is at least 1 here, so a failAt of 0 matches no call.
    if (calls == plan.failAt) {
        if (plan.failWith == FaultKill) {
            // SIGKILL cannot be caught or blocked, so the process ends here and FaultKill is not
            // returned as an errno.
            raise(SIGKILL);
        }
        return plan.failWith;
    }
    // Tested after failAt, so on that one call failWith wins. With refused "fsync" and failAt 4,
    // an fsync that is the fourth call fails with failWith, the other fsyncs with refusedWith.
    if (plan.refused != NULL && strcmp(name, plan.refused) == 0) {
        return plan.refusedWith;
    }
    return 0;
}

// The build asks for 64-bit file offsets and times, and glibc's headers then give some calls
// another name in libc (pread64, and on 32-bit machines __fstat64_time64): the definitions
// below take that name, and the call passed on must reach libc's function of the same name,
// whose arguments are laid out as the caller's are, not the one of the plain name.
_Static_assert(sizeof(off_t) == 8, "the build gives 64-bit file offsets");
// Names not in the table come back unchanged: "pread" gives "pread64", "close" stays "close".
static const char* libcName(const char* name) {
    static const char* const renamed[][2] = {
// (glibc 2.39 and later say 64-bit times on 64-bit machines too, where nothing is renamed.)
#if defined __USE_TIME_BITS64 && __TIMESIZE == 32
        {"fstat", "__fstat64_time64"},
        {"fstatat", "__fstatat64_time64"},
        {"lstat", "__lstat64_time64"},
        {"fcntl", "__fcntl_time64"},
        {"ioctl", "__ioctl_time64"},
#else
        {"fstat", "fstat64"},
        {"fstatat", "fstatat64"},
        {"lstat", "lstat64"},
        {"fcntl", "fcntl64"},
#endif
        {"pread", "pread64"},
        {"pwrite", "pwrite64"},
        {"ftruncate", "ftruncate64"},
        {"fallocate", "fallocate64"},
        {"fstatfs", "fstatfs64"},
        {"fstatvfs", "fstatvfs64"},
        {"open", "open64"},
        {"openat", "openat64"},
    };
    for (size_t i = 0; i < sizeof renamed / sizeof renamed[0]; ++i) {
        if (strcmp(renamed[i][0], name) == 0) {
            return renamed[i][1];
        }
    }
    return name;
}

// RTLD_NEXT starts the search after the object holding this code, so it finds libc's function and
// not the wrapper itself, which would call itself forever.
static void* next(const char* name) {
    void* const function = dlsym(RTLD_NEXT, libcName(name));
    if (function == NULL) {
        fprintf(stderr, "libc has no %s\n", libcName(name));
        abort();
    }
    return function;
}

// Takes the pointer's type from the function's declaration, so arguments and result are passed as
// the header declares them.
#define NEXT(name) ((__typeof__(&name))next(#name))

// Parameters and arguments are parenthesised lists, pasted in as the declaration and the call. A
// planned failure returns before libc is reached, so a write made to fail has written nothing.
#define PASS(type, name, parameters, arguments)  \
    type name parameters {                       \
        const int error = fault(#name);          \
        if (error != 0) {                        \
            errno = error;                       \
            return -1;                           \
        }                                        \
        return NEXT(name) arguments;             \
    }

PASS(int, close, (int fd), (fd))
PASS(int, dup, (int fd), (fd))
PASS(ssize_t, write, (int fd, const void* data, size_t size), (fd, data, size))
PASS(ssize_t, pwrite, (int fd, const void* data, size_t size, off_t at), (fd, data, size, at))
PASS(ssize_t, pread, (int fd, void* data, size_t size, off_t at), (fd, data, size, at))
PASS(int, fsync, (int fd), (fd))
PASS(int, ftruncate, (int fd, off_t size), (fd, size))
PASS(int, fstat, (int fd, struct stat* status), (fd, status))
PASS(int, fstatat, (int directory, const char* path, struct stat* status, int flags),
     (directory, path, status, flags))
PASS(int, lstat, (const char* path, struct stat* status), (path, status))
PASS(int, fstatfs, (int fd, struct statfs* status), (fd, status))
PASS(int, fstatvfs, (int fd, struct statvfs* status), (fd, status))
PASS(int, renameat, (int from, const char* old, int to, const char* new),
     (from, old, to, new))
PASS(int, unlinkat, (int directory, const char* name, int flags), (directory, name, flags))
PASS(ssize_t, flistxattr, (int fd, char* names, size_t size), (fd, names, size))
PASS(ssize_t, fgetxattr, (int fd, const char* name, void* value, size_t size),
     (fd, name, value, size))

// Like PASS, but a success that changes nothing where the plan says the file system ignores
// this kind of change.
#define IGNORABLE(kind, type, name, parameters, arguments) \
    type name parameters {                                  \
        const int error = fault(#name);                     \
        if (error != 0) {                                   \
            errno = error;                                  \
            return -1;                                      \
        }                                                   \
        if (armed && (plan.ignores & (kind))) {             \
            return 0;                                       \
        }                                                   \
        return NEXT(name) arguments;                        \
    }

IGNORABLE(IgnoresMode, int, fchmod, (int fd, mode_t mode), (fd, mode))
IGNORABLE(IgnoresGroup, int, fchown, (int fd, uid_t owner, gid_t group), (fd, owner, group))
IGNORABLE(IgnoresAttributes, int, fsetxattr,
          (int fd, const char* name, const void* value, size_t size, int flags),
          (fd, name, value, size, flags))
IGNORABLE(IgnoresAttributes, int, fremovexattr, (int fd, const char* name), (fd, name))

// Whether path is in a /proc the plan says is not there.
static int withoutProc(const char* path) {
    // Matches by the path's text alone: "/proc/self/fd/5" is hidden, "/proc" without the final
    // slash is not.
    return armed && plan.withoutProc && path != NULL && strncmp(path, "/proc/", 6) == 0;
}

int renameat2(int from, const char* old, int to, const char* new, unsigned flags) {
    const int error = fault("renameat2");
    // The condition refuses the call whatever its flags. A planned errno takes precedence over
    // EINVAL, and the call has been counted either way.
    if (error != 0 || (armed && plan.withoutNoReplace)) {
        errno = error != 0 ? error : EINVAL;
        return -1;
    }
    return NEXT(renameat2)(from, old, to, new, flags);
}

int linkat(int from, const char* old, int to, const char* new, int flags) {
    const int error = fault("linkat");
    // Only the source path is tested, as when a file is linked by its descriptor's name under
    // /proc.
    if (error != 0 || withoutProc(old)) {
        errno = error != 0 ? error : ENOENT;
        return -1;
    }
    return NEXT(linkat)(from, old, to, new, flags);
}

ssize_t readlink(const char* path, char* buffer, size_t size) {
    const int error = fault("readlink");
    if (error != 0 || withoutProc(path)) {
        errno = error != 0 ? error : ENOENT;
        return -1;
    }
    return NEXT(readlink)(path, buffer, size);
}

int fallocate(int fd, int mode, off_t at, off_t size) {
    const int error = fault("fallocate");
    if (error != 0 || (armed && plan.withoutFallocate)) {
        errno = error != 0 ? error : EOPNOTSUPP;
        return -1;
    }
    return NEXT(fallocate)(fd, mode, at, size);
}

int flock(int fd, int operation) {
    const int error = fault("flock");
    if (error != 0 || (armed && plan.withoutLocks)) {
        errno = error != 0 ? error : ENOLCK;
        return -1;
    }
    return NEXT(flock)(fd, operation);
}

static mode_t modeOf(int flags, va_list arguments) {
    // A mode may be read only when the caller passed one. O_TMPFILE shares a bit with O_DIRECTORY,
    // so all its bits are compared: a plain O_DIRECTORY open carries no mode and gets 0.
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    const int error = fault("open");
    if (error != 0 || withoutProc(path)) {
        errno = error != 0 ? error : ENOENT;
        return -1;
    }
    return NEXT(open)(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    const int error = fault("openat");
    // Only O_TMPFILE opens are refused, so a caller can still create a named file instead.
    if (error != 0 || (armed && plan.withoutTmpfile && (flags & O_TMPFILE) == O_TMPFILE)) {
        errno = error != 0 ? error : EOPNOTSUPP;
        return -1;
    }
    if (withoutProc(path)) {
        errno = ENOENT;
        return -1;
    }
    return NEXT(openat)(directory, path, flags, mode);
}

int fcntl(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    const int error = fault("fcntl");
    if (error != 0) {
        errno = error;
        return -1;
    }
    return NEXT(fcntl)(fd, command, argument);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    const int error = fault("ioctl");
    if (error != 0) {
        errno = error;
        return -1;
    }
    // Only the two requests that set flags are swallowed. Requests that read them still reach
    // libc, so a caller reading back sees the old flags.
    if (armed && (plan.ignores & IgnoresFlags) &&
        (request == FS_IOC_SETFLAGS || request == FS_IOC_FSSETXATTR)) {
        return 0;
    }
    return NEXT(ioctl)(fd, request, argument);
}
