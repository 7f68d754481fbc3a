// Sets or unsets an environment variable for one scope and puts back what it was, so that a
// test that changes the locale leaves the next test the machine's own.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace korvelin::testing {

class TEnvironmentGuard {
public:
    explicit TEnvironmentGuard(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) {
            saved_ = value;
        }
    }
    TEnvironmentGuard(const char* name, const char* value) : TEnvironmentGuard(name) { set(value); }
    ~TEnvironmentGuard() { set(saved_ ? saved_->c_str() : nullptr); }
    TEnvironmentGuard(const TEnvironmentGuard&) = delete;
    TEnvironmentGuard& operator=(const TEnvironmentGuard&) = delete;

    // A null value unsets the variable.
    void set(const char* value) const {
        if (value != nullptr) {
            ::setenv(name_.c_str(), value, 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace korvelin::testing
