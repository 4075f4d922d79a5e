#include "shell/program_files.h"

#include <cstdlib>

#include "platform/ascii.h"
#include "shell/updater.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Whether the package manager is putting files into `folder` now: dpkg unpacks each file under
// a name of its own beside it and renames it over the old one, so a start in that moment meets
// a new executable beside old modules.
bool update_being_installed(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.ends_with(".dpkg-new") || name.ends_with(".dpkg-tmp")) return true;
    }
    return false;
}

struct Sentences {
    const char* other_build;   // {file} is not of this program's build
    const char* damaged;       // {file} is empty or damaged
    const char* being_updated; // {detail}
    const char* reinstall;     // {detail}, then the command on a line of its own
    const char* install_again; // {detail}
};

constexpr Sentences k_english{
    "{file} is not of the build of this program",
    "{file} is empty or damaged",
    "Quorvane cannot start yet: an update is being installed ({detail}). Start Quorvane again "
    "once the update has finished.",
    "Quorvane cannot start: its program files do not belong together ({detail}). Reinstall the "
    "package to repair them:",
    "Quorvane cannot start: its program files do not belong together ({detail}). Install "
    "Quorvane again to repair them.",
};
constexpr Sentences k_dutch{
    "{file} hoort niet bij deze build van het programma",
    "{file} is leeg of beschadigd",
    "Quorvane kan nog niet starten: er wordt een update geïnstalleerd ({detail}). Start Quorvane "
    "opnieuw zodra de update klaar is.",
    "Quorvane kan niet starten: de programmabestanden horen niet bij elkaar ({detail}). "
    "Installeer het pakket opnieuw om ze te herstellen:",
    "Quorvane kan niet starten: de programmabestanden horen niet bij elkaar ({detail}). "
    "Installeer Quorvane opnieuw om ze te herstellen.",
};
constexpr Sentences k_spanish{
    "{file} no es de la compilación de este programa",
    "{file} está vacío o dañado",
    "Quorvane aún no puede iniciarse: se está instalando una actualización ({detail}). Vuelve a "
    "abrir Quorvane cuando la actualización haya terminado.",
    "Quorvane no puede iniciarse: sus archivos de programa no corresponden entre sí ({detail}). "
    "Reinstala el paquete para repararlos:",
    "Quorvane no puede iniciarse: sus archivos de programa no corresponden entre sí ({detail}). "
    "Vuelve a instalar Quorvane para repararlos.",
};

} // namespace

std::string_view desktop_language() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        const std::string_view locale = value;
        if (locale.starts_with("nl")) return "nl";
        if (locale.starts_with("es")) return "es";
        return "en";
    }
    return "en";
}

std::string foreign_module_advice(const ForeignModule& foreign, std::string_view language) {
    const Sentences& texts = language == "nl" ? k_dutch : language == "es" ? k_spanish : k_english;
    const std::string detail = replace_all(foreign.damaged ? texts.damaged : texts.other_build,
                                           "{file}", foreign.file.string());
    const fs::path folder = foreign.file.parent_path();
    if (update_being_installed(folder)) return replace_all(texts.being_updated, "{detail}", detail);
    if (installed_by_package_manager(folder))
        return replace_all(texts.reinstall, "{detail}", detail) + "\n" +
               package_reinstall_command(find_root_tools());
    return replace_all(texts.install_again, "{detail}", detail);
}

} // namespace qv
