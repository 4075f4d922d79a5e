#pragma once
// Background work ends in one line on stderr at worst ("<what> failed: <reason>"); nothing
// escapes into the worker pool or stops the background loop.

#include <cstdio>
#include <exception>

namespace qv {

template <typename F> void guarded(const char* what, F&& work) {
    try {
        work();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s failed: %s\n", what, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s failed\n", what);
    }
}

} // namespace qv
