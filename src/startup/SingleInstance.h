// The single-instance marker: an exclusive lock on a file named after the marker in the
// program folder, the resource two copies would fight over (its local tables and files). The kernel drops the lock with its process, so a copy that was killed never
// blocks the next start.
#pragma once

#include <filesystem>
#include <string>

namespace kassa {

inline constexpr const char *SingleInstanceName = "one_inst_memfile_ovisto";

class SingleInstance
{
public:
    // Tries to claim the marker in `folder`.
    SingleInstance(std::string name, const std::filesystem::path &folder);
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // False only when another running copy holds the marker. A marker that cannot be created
    // at all lets start-up go on, as the program has always done.
    bool otherCopyRunning() const { return otherCopy_; }

private:
    int fd_ = -1;
    bool otherCopy_ = false;
};

} // namespace kassa
