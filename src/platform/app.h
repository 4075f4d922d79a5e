#pragma once
// The application handle: what the core needs of the shell that hosts it. Commands and tasks use
// it to tell the front end about changes, to find the owner's folders and to start background
// work. The shell provides the real one; tests provide their own.

#include <filesystem>
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv {

struct Folders {
    std::filesystem::path data;      // the application-data folder (owner-only)
    std::filesystem::path downloads; // the owner's Downloads folder
    std::filesystem::path desktop;   // the owner's Desktop folder
};

class App {
public:
    virtual ~App() = default;

    // Sends one event with its payload to every open front-end page.
    virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;

    // Runs `task` on the worker pool; nothing waits for it.
    virtual void spawn(std::function<void()> task) = 0;

    virtual const Folders& folders() const = 0;
    // The data folder alone; a shell that looks the owner's other folders up only when they are
    // first asked for answers this without that lookup.
    virtual const std::filesystem::path& data_folder() const { return folders().data; }
};

// Tells every page that stored data changed, so its lists load again.
inline void emit_data_changed(App& app) {
    app.emit("data-changed", nullptr);
}

} // namespace qv
