/*
 * Hands a descriptor from object to object, -1 meaning none.
 */
#include "core/saving/descriptor.h"

#include <unistd.h>

#include <utility>

namespace korvelin::saving {

TDescriptor::TDescriptor(TDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TDescriptor& TDescriptor::operator=(TDescriptor&& other) noexcept {
    // The descriptor held before goes to other and is closed when other is destroyed.
    std::swap(fd_, other.fd_);
    return *this;
}

TDescriptor::~TDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string descriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace korvelin::saving
