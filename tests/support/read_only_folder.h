#pragma once

// Makes a folder read-only for the test process and the programs it starts afterwards, as a
// read-only mounted or permission-less folder is for a user: the superuser writes into folders
// without write permission all the same, so as root the folder gets a read-only bind mount in a
// mount namespace of the process's own.

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace testsupport {

// Puts this process in a mount namespace of its own (with private mounts), which the
// applications it starts from now on share. False where it may not.
inline bool ownMountNamespace() {
    static const bool own = ::unshare(CLONE_NEWNS) == 0 &&
                            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return own;
}

// Makes a folder read-only for this process and the applications it started since
// ownMountNamespace: a read-only bind mount there, else the permission taken away. Answers the
// reason a write into it then fails with, or empty when neither works here.
inline std::string makeReadOnly(const std::filesystem::path& folder) {
    if (::geteuid() != 0) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
        return "Permission denied";
    }
    if (!ownMountNamespace() ||
        ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return {};
    if (::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        ::umount2(folder.c_str(), MNT_DETACH);
        return {};
    }
    return "Read-only file system";
}

inline void makeWritable(const std::filesystem::path& folder) {
    if (::geteuid() != 0)
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
    else
        ::umount2(folder.c_str(), MNT_DETACH);
}

} // namespace testsupport
