#pragma once
// An environment override for the life of one object: it points an outside service at a local
// fake for one test.

#include <cstdlib>
#include <optional>
#include <string>

namespace qv::testing {

// Sets an environment variable for the life of the object, then puts back what it was (unset
// when it was unset): a PATH left unset, or set to nothing, would hide every program from the
// tests that run later in the same process.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* before = std::getenv(name)) before_ = before;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (before_)
            ::setenv(name_, before_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> before_;
};

} // namespace qv::testing
