#include "order/DbfFile.h"

#include "common/LocalFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kassa {

namespace dbf {

namespace {

// The images of the files open in this process, found by device and inode so that two spellings
// of one path, or a link to it, still share one image. Never destroyed: tables that outlive the
// static objects still remove themselves at exit.
struct ImageRegistry
{
    // Recursive: the last owner of an image may let it go while the registry is locked.
    std::recursive_mutex mutex;
    std::map<FileKey, std::weak_ptr<DbfImage>> images;
};

ImageRegistry &registry()
{
    static auto *const instance = new ImageRegistry;
    return *instance;
}

std::shared_ptr<DbfImage> loadImage(const std::filesystem::path &path, DbfAccess access)
{
    auto image = std::make_shared<DbfImage>();
    image->fd =
        ::open(path.c_str(), (access == DbfAccess::ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (image->fd < 0)
        throw ioError("Не удалось открыть таблицу", path);
    image->writable = access == DbfAccess::ReadWrite;
    struct stat st = {};
    if (::fstat(image->fd, &st) != 0)
        throw ioError("Не удалось прочитать таблицу", path);
    image->key = {st.st_dev, st.st_ino};

    const auto size = static_cast<uint64_t>(st.st_size);
    if (size < DbfHeaderLength)
        throw notOurTable(path, "файл короче заголовка");
    std::string header(DbfHeaderLength, '\0');
    readAt(image->fd, 0, header.data(), header.size(), path);
    const uint32_t count = checkedRecordCount(header, size, path);

    image->reserve(count);
    for (uint32_t first = 0; first < count; first += BlockRecords) {
        const uint32_t n = std::min(BlockRecords, count - first);
        readAt(image->fd, recordOffset(first), image->at(first), std::size_t(n) * DbfRecordLength,
               path);
    }
    image->count = count;
    for (uint32_t i = 0; i < count; ++i)
        image->live += !image->deleted(i);
    return image;
}

} // namespace

std::system_error ioError(const std::string &what, const std::filesystem::path &path)
{
    return std::system_error(errno, std::generic_category(), what + " " + path.string());
}

uint64_t recordOffset(uint32_t index)
{
    return DbfHeaderLength + uint64_t(index) * DbfRecordLength;
}

void readAt(int fd, uint64_t offset, char *data, std::size_t size,
            const std::filesystem::path &path)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ioError("Не удалось прочитать таблицу", path);
        if (n == 0)
            throw DbfError("Таблица " + path.string() + " обрывается раньше, чем указано в " +
                           "заголовке");
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
}

void writeAt(int fd, uint64_t offset, std::vector<iovec> pieces, const std::filesystem::path &path)
{
    std::size_t first = 0;
    while (first < pieces.size()) {
        const int n = static_cast<int>(std::min<std::size_t>(pieces.size() - first, IOV_MAX));
        const ssize_t written = ::pwritev(fd, &pieces[first], n, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw ioError("Не удалось записать таблицу", path);
        offset += static_cast<uint64_t>(written);
        for (auto left = static_cast<std::size_t>(written); left > 0;) {
            iovec &piece = pieces[first];
            if (left < piece.iov_len) {
                piece.iov_base = static_cast<char *>(piece.iov_base) + left;
                piece.iov_len -= left;
                break;
            }
            left -= piece.iov_len;
            ++first;
        }
    }
}

void writeAt(int fd, uint64_t offset, const char *data, std::size_t size,
             const std::filesystem::path &path)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw ioError("Не удалось записать таблицу", path);
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
}

void writeCount(int fd, uint32_t count, const std::filesystem::path &path)
{
    const char le[4] = {char(count & 0xFF), char(count >> 8 & 0xFF), char(count >> 16 & 0xFF),
                        char(count >> 24 & 0xFF)};
    writeAt(fd, CountOffset, le, sizeof le, path);
}

DbfImage::~DbfImage()
{
    if (registered) {
        ImageRegistry &r = registry();
        const std::lock_guard lock(r.mutex);
        // Another table may have opened the file again in the meantime, with a new image.
        const auto it = r.images.find(key);
        if (it != r.images.end() && it->second.expired())
            r.images.erase(it);
    }
    if (fd >= 0)
        ::close(fd);
}

std::shared_ptr<DbfImage> openImage(const std::filesystem::path &path, DbfAccess access)
{
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0)
        throw ioError("Не удалось открыть таблицу", path);
    ImageRegistry &r = registry();
    const std::lock_guard lock(r.mutex);
    if (const auto it = r.images.find({st.st_dev, st.st_ino}); it != r.images.end()) {
        auto image = it->second.lock();
        // A file removed while its tables were open may have left its inode to a new one.
        struct stat own = {};
        if (image && ::fstat(image->fd, &own) == 0 && own.st_nlink > 0) {
            // Only read-only tables had the file open so far: writing needs a descriptor that
            // may write.
            if (access == DbfAccess::ReadWrite && !image->writable) {
                const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
                if (fd < 0)
                    throw ioError("Не удалось открыть таблицу", path);
                ::close(image->fd);
                image->fd = fd;
                image->writable = true;
            }
            return image;
        }
    }
    auto image = loadImage(path, access);
    r.images[image->key] = image;
    image->registered = true;
    return image;
}

} // namespace dbf

using namespace dbf;

void writeEmptyDbf(const std::filesystem::path &path)
{
    // Rewritten in place, not replaced: tables open on the file must see it empty.
    const int fd = openOwnFile(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0)
        throw ioError("Не удалось создать файл", path);
    const auto fail = [&] {
        const auto error = ioError("Не удалось записать файл", path);
        ::close(fd);
        return error;
    };
    const auto &image = EmptyDbfImage();
    std::size_t done = 0;
    while (done < image.size()) {
        const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw fail();
        done += static_cast<std::size_t>(n);
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        throw fail();
    if (::close(fd) != 0)
        throw ioError("Не удалось записать файл", path);

    // Tables still open on the file see it empty, as they would if they read the disk.
    ImageRegistry &r = registry();
    const std::lock_guard lock(r.mutex);
    if (const auto it = r.images.find({st.st_dev, st.st_ino}); it != r.images.end()) {
        if (const auto open = it->second.lock()) {
            open->count = 0;
            open->live = 0;
            open->fullNames.clear();
        }
    }
}

} // namespace kassa
