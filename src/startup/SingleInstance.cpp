/*
 * Claims the marker by taking a non-blocking exclusive flock on "<name>.lock" in the folder. The
 * open descriptor holds the lock until the destructor closes it.
 */
#include "startup/SingleInstance.h"

#include "common/LocalFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kassa {

SingleInstance::SingleInstance(std::string name, const std::filesystem::path &folder)
{
    const std::filesystem::path file = folder / (name + ".lock");
    fd_ = openOwnFile(file, O_RDWR | O_CREAT);
    if (fd_ < 0)
        return;
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // Only EWOULDBLOCK means another copy; any other failure leaves otherCopy_ false.
        otherCopy_ = errno == EWOULDBLOCK;
        ::close(fd_);
        fd_ = -1;
    }
}

SingleInstance::~SingleInstance()
{
    if (fd_ >= 0)
        ::close(fd_); // releases the lock
}

} // namespace kassa
