/*
 * Places new capture files without ever replacing an existing one, using POSIX calls. claimNewFile
 * tries the bare name and then numbered variants, and creates each candidate with an exclusive
 * open, so the existence check and the creation are one atomic step. moveToNewFile first claims an
 * empty file that way and then renames the source over it. incomingFolder only builds a path
 * string and creates nothing.
 */
#include "camera/sdk/capturefiles.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace CameraApp {

namespace {
namespace fs = std::filesystem;

// The cap on variants tried, so a folder full of taken names ends the loop with failure.
constexpr int kMaxVariants = 100000;

fs::path variant(const fs::path &folder, const fs::path &name, int n)
{
    if (n == 0)
        return folder / name;
    // For example, "IMG.jpg" with n = 2 gives "IMG_2.jpg". A name with no extension just gets the
    // suffix.
    return folder / (name.stem().string() + "_" + std::to_string(n) + name.extension().string());
}
} // namespace

std::string claimNewFile(const std::string &folder, const std::string &name)
{
    // filename() drops any directory parts, so "../x.jpg" is claimed as "x.jpg" inside the folder.
    const fs::path bare = fs::path(name).filename();
    if (bare.empty() || bare == "." || bare == "..")
        return {};
    for (int n = 0; n < kMaxVariants; ++n) {
        const fs::path candidate = variant(fs::path(folder), bare, n);
        // With O_EXCL, the open fails with EEXIST when the name is already taken, and that moves
        // the loop on to the next variant.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return candidate.string();
        }
        // Any other error, such as a missing or read-only folder, ends at once, since later names
        // would fail the same way.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

std::string moveToNewFile(const std::string &from, const std::string &folder)
{
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(from), ec))
        return {};
    // The name is taken first, then the file renamed over that empty file of ours: nothing
    // else can be in its place at that moment.
    const std::string target = claimNewFile(folder, fs::path(from).filename().string());
    if (target.empty())
        return {};
    if (std::rename(from.c_str(), target.c_str()) != 0) {
        ::unlink(target.c_str());
        return {};
    }
    return target;
}

std::string incomingFolder(const std::string &saveFolder)
{
    if (saveFolder.empty())
        return {};
    std::string folder = saveFolder;
    // Trailing separators are trimmed before ".incoming" is appended, so "/photos/" gives
    // "/photos/.incoming".
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    return folder + "/.incoming";
}

} // namespace CameraApp
