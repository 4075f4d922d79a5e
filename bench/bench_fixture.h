#pragma once
// What the store-backed benchmarks share: a data folder that goes when the program ends, a check
// that stops a benchmark whose fixture could not be built, and one small deterministic number
// generator, so every run measures the same file.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

#include "platform/app.h"
#include "platform/result.h"

namespace qv::bench {

class BenchFolder {
public:
    // The folder's name starts with "qv-bench-" and `what`.
    explicit BenchFolder(const char* what) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string("qv-bench-") + what + "-XXXXXX"))
                .string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

template <typename T> void must(const Result<T>& done) {
    if (!done.ok()) {
        std::fprintf(stderr, "building the fixture failed: %s\n", done.error().c_str());
        std::abort();
    }
}

// An application handle on a data folder that emits nothing and starts no task, for benches
// that open the store in their own process without the background loop.
class QuietApp final : public App {
public:
    explicit QuietApp(std::filesystem::path data) { folders_.data = std::move(data); }
    // Where the exports go; none until set.
    void set_desktop(std::filesystem::path desktop) { folders_.desktop = std::move(desktop); }
    void emit(std::string_view, const nlohmann::json&) override {}
    void spawn(std::function<void()>) override {}
    const Folders& folders() const override { return folders_; }

private:
    Folders folders_;
};

// A linear congruential generator; `next` gives 31 bits.
struct NumberStream {
    uint64_t state;
    uint64_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    }
};

} // namespace qv::bench
