#pragma once
// Files the program writes into the owner's folders: written whole under a name of their own
// and put in place by one rename, never through a link that someone put at a name.

#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace qv {

// Writes all of `bytes` to `fd`, going on after interruptions and short writes: 0, or the errno
// of the write that failed.
int write_fully(int fd, std::string_view bytes);

// Flushes the entry list of `folder` (the current folder when empty) to the disk, so that a file
// made or renamed into it survives a power cut: 0, or the errno of the open or flush that failed.
int sync_folder(const std::filesystem::path& folder);

// A new file beside `target`, named `prefix` + random letters + ".part" in the same folder.
// It is created with O_EXCL and O_NOFOLLOW (so no planted link or file is written through) and
// locked (flock) while it lives, and it takes the target's place only through `commit`; a file
// that is never committed is removed when the object goes.
class PartFile {
public:
    PartFile() = default;
    ~PartFile();
    PartFile(PartFile&& other) noexcept;
    PartFile& operator=(PartFile&&) = delete;
    PartFile(const PartFile&) = delete;

    // 0, or the errno of the failed creation. The file gets `mode` less the umask.
    int create(const std::filesystem::path& target, std::string_view prefix, unsigned mode = 0644);
    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }
    // Flushes the file to the disk, closes it and renames it over the target (a link at the
    // target's name is replaced, not followed), then flushes the folder: 0, or the errno.
    int commit();
    // As commit, but the file takes the target's name only while nothing is there (a link, not a
    // rename): EEXIST when something is, and the part file goes either way.
    int commit_new();

private:
    void discard();
    // Flushes the file to the disk and closes it: 0, or the errno of the step that failed.
    int flush_and_close();

    int fd_ = -1;
    std::filesystem::path path_;
    std::filesystem::path target_;
};

// Removes the part files `prefix` + ... + ".part" in `folder` that an earlier run left when it
// was stopped: regular files of this user that no living PartFile holds. Links and anything
// else at such names stay.
void remove_left_part_files(const std::filesystem::path& folder, std::string_view prefix);

// Puts `bytes` at `target` as a new file of `mode` (less the umask): written to a PartFile
// beside it (".<target's name>-" + random letters + ".part"), flushed to the disk and renamed
// over the target. A link at the target's name is replaced by the file, never followed; an
// earlier file there is untouched until the rename, and a failed write leaves it and removes the
// part file. The error is the system's message for the failed step.
Result<void> write_file_replacing(const std::filesystem::path& target, std::string_view bytes,
                                  unsigned mode = 0644);

// Makes `folder` and the folders above it where they are missing, as the folder the owner
// named it (`name`, "Downloads"): an owner's sentence that says which folder is wrong when one
// is a file or cannot be made.
Result<void> make_owner_folder(const std::filesystem::path& folder, std::string_view name);

} // namespace qv
