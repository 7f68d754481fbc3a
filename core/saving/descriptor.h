// An open file's descriptor, closed on every path out of a scope, and the name under /proc by
// which the kernel reopens or links it.
#pragma once

#include <string>

namespace korvelin::saving {

class TDescriptor {
public:
    explicit TDescriptor(int fd = -1) : fd_(fd) {}
    TDescriptor(TDescriptor&& other) noexcept;
    TDescriptor& operator=(TDescriptor&& other) noexcept;
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    ~TDescriptor();
    int get() const { return fd_; }

private:
    int fd_;
};

std::string descriptorPath(int fd);

}  // namespace korvelin::saving
