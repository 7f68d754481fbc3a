/*
 * Tries the lock over and over without blocking, so that the wait has an end.
 */
#include "core/saving/lock.h"

#include <sys/file.h>
#include <time.h>

#include <cerrno>

namespace korvelin::saving {

TStatus lockForSave(int fd) {
    // 250 tries, each followed by 20 ms of sleep, make five seconds.
    for (int attempt = 0; attempt < 250; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return std::nullopt;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return std::nullopt;
        }
        const timespec pause{0, 20'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return openingFailed(EWOULDBLOCK);
}

}  // namespace korvelin::saving
