/*
 * Checks two things the program settles from its surroundings: the language it takes from the
 * desktop's locale variables, and the advice it gives when a module file does not fit the program.
 * Both tests walk a table of cases and compare the whole answer. The language cases change the
 * environment of the test process itself, so a guard object saves the variables first and restores
 * them at the end. The advice cases each lay out a small folder on disk, since a file beside the
 * module decides which advice is expected.
 */
#include "shell/program_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fakes/temp_folder.h"
#include "shell/updater.h"

namespace qv {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

// Sets the locale variables for one case and puts the earlier values back.
class LocaleVariables {
public:
    LocaleVariables() {
        // A variable that is not set gets no entry, so the destructor can leave it unset rather
        // than set to an empty text. The values are copied into strings because a later setenv may
        // invalidate the pointer from getenv.
        for (const char* name : k_names)
            if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
    }
    ~LocaleVariables() {
        // Clears all three first: a variable that a case set but that was absent before has no
        // entry in saved_ to overwrite it.
        for (const char* name : k_names) ::unsetenv(name);
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    // A null pointer unsets the variable, while "" sets it to an empty value; the cases need both
    // states.
    void set(const char* all, const char* messages, const char* lang) {
        const char* values[] = {all, messages, lang};
        for (int i = 0; i < 3; ++i) {
            if (values[i])
                ::setenv(k_names[i], values[i], 1);
            else
                ::unsetenv(k_names[i]);
        }
    }

private:
    // The order must match that of the values array in set(), which pairs the two by index.
    static constexpr const char* k_names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST(ProgramFiles, TheDesktopLanguageIsTheOneItsMessagesAreIn) {
    struct Case {
        const char *all, *messages, *lang, *language;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "en"},
        {nullptr, nullptr, "nl_NL.UTF-8", "nl"},
        {nullptr, nullptr, "es_ES.UTF-8", "es"},
        {nullptr, nullptr, "de_DE.UTF-8", "en"},
        {nullptr, nullptr, "C.UTF-8", "en"},
        {nullptr, "es_MX.UTF-8", "nl_BE.UTF-8", "es"}, // LC_MESSAGES before LANG
        {"C", "nl_NL.UTF-8", "nl_NL.UTF-8", "en"},     // LC_ALL before both
        {"", "", "nl_NL.UTF-8", "nl"},                 // empty ones do not count
    };
    // Made once outside the loop, so it holds the values from before the first case.
    LocaleVariables variables;
    for (const Case& c : cases) {
        variables.set(c.all, c.messages, c.lang);
        EXPECT_EQ(desktop_language(), c.language)
            << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

TEST(ProgramFiles, ForeignModuleAdviceFitsWhatWasFound) {
    const std::string reinstall = package_reinstall_command(find_root_tools());
    struct Case {
        const char* what;
        bool damaged;
        const char* beside; // a file beside the modules, or nullptr
        const char* language;
        std::string advice; // with {file} for the module's path
    };
    // The file beside the module picks the remedy and the damaged flag only the reason in
    // brackets: a damaged module beside quorvane.dpkg-new still gets the advice to wait.
    const Case cases[] = {
        {"a package's module of another build", false, "installed-by", "en",
         "Quorvane cannot start: its program files do not belong together ({file} is not of the "
         "build of this program). Reinstall the package to repair them:\n" +
             reinstall},
        {"a package's empty module", true, "installed-by", "en",
         "Quorvane cannot start: its program files do not belong together ({file} is empty or "
         "damaged). Reinstall the package to repair them:\n" +
             reinstall},
        {"dpkg unpacking", false, "quorvane.dpkg-new", "en",
         "Quorvane cannot start yet: an update is being installed ({file} is not of the build of "
         "this program). Start Quorvane again once the update has finished."},
        {"dpkg unpacking, a package's folder", false, "quorvane_pdf.so.dpkg-tmp", "en",
         "Quorvane cannot start yet: an update is being installed ({file} is not of the build of "
         "this program). Start Quorvane again once the update has finished."},
        {"a home install", true, nullptr, "en",
         "Quorvane cannot start: its program files do not belong together ({file} is empty or "
         "damaged). Install Quorvane again to repair them."},
        {"in Dutch", false, "installed-by", "nl",
         "Quorvane kan niet starten: de programmabestanden horen niet bij elkaar ({file} hoort "
         "niet bij deze build van het programma). Installeer het pakket opnieuw om ze te "
         "herstellen:\n" +
             reinstall},
        {"in Spanish", true, nullptr, "es",
         "Quorvane no puede iniciarse: sus archivos de programa no corresponden entre sí ({file} "
         "está vacío o dañado). Vuelve a instalar Quorvane para repararlos."},
        {"an update in Spanish", false, "quorvane.dpkg-new", "es",
         "Quorvane aún no puede iniciarse: se está instalando una actualización ({file} no es de "
         "la compilación de este programa). Vuelve a abrir Quorvane cuando la actualización haya "
         "terminado."},
        {"an update in Dutch", true, "quorvane.dpkg-new", "nl",
         "Quorvane kan nog niet starten: er wordt een update geïnstalleerd ({file} is leeg of "
         "beschadigd). Start Quorvane opnieuw zodra de update klaar is."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that a quorvane.dpkg-new from one case cannot turn the
        // next into an update.
        TempFolder folder;
        const fs::path module = folder.path() / "quorvane_pdf.so";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the advice is asked for.
        std::ofstream(module).put('x');
        if (c.beside) std::ofstream(folder.path() / c.beside).put('x');
        std::string expected = c.advice;
        // 6 is the length of "{file}"; an advice without that mark would make replace throw, as
        // find then returns npos.
        expected.replace(expected.find("{file}"), 6, module.string());
        EXPECT_EQ(foreign_module_advice({module, c.damaged}, c.language), expected);
    }
}

} // namespace
} // namespace qv
