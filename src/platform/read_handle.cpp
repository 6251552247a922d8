#include "platform/read_handle.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads on any thread may be inside the observer when it is taken away:
// taking it away waits for them, so its context is never used after.
std::atomic<read_observer> g_observer{nullptr};
void* g_observer_context = nullptr;
std::shared_mutex g_observer_mutex;
bool g_direct_files = false;

void observe(read_handle handle, uint64_t position, size_t length)
{
    if (!g_observer.load(std::memory_order_acquire))
        return;
    std::shared_lock<std::shared_mutex> lock(g_observer_mutex);
    if (read_observer observer = g_observer.load())
        observer(handle, position, length, g_observer_context);
}

// One loop for every read form: `offset` < 0 reads at the file position.
// Sets `error` to the errno that stopped it, 0 at the end of the source.
uint64_t read_until_error(read_handle handle, void* buffer, size_t length, int64_t offset, int* error)
{
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    *error = 0;
    while (done < length) {
        size_t want = length - done;
        if (want > SSIZE_MAX)
            want = SSIZE_MAX;
        ssize_t got = offset < 0 ? ::read(handle, out + done, want)
                                 : ::pread(handle, out + done, want, offset + static_cast<int64_t>(done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            *error = errno != 0 ? errno : EIO;
            break;
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

} // namespace

read_handle handle_open(const std::string& path)
{
    if (path.empty())
        return no_handle;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_LARGEFILE);
    return fd < 0 ? no_handle : fd;
}

read_handle handle_reopen(read_handle handle)
{
    if (handle == no_handle)
        return no_handle;
    // Through the descriptor, not the path: the same file even when it was
    // renamed or removed since.
    return handle_open("/proc/self/fd/" + std::to_string(handle));
}

void handle_close(read_handle handle)
{
    if (handle != no_handle)
        ::close(handle);
}

bool handle_seek(read_handle handle, uint64_t offset)
{
    if (handle == no_handle || offset > static_cast<uint64_t>(INT64_MAX))
        return false;
    return ::lseek(handle, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

uint64_t handle_tell(read_handle handle)
{
    off_t at = handle == no_handle ? -1 : ::lseek(handle, 0, SEEK_CUR);
    return at < 0 ? UINT64_MAX : static_cast<uint64_t>(at);
}

uint64_t handle_read_at(read_handle handle, void* buffer, size_t length, uint64_t offset, int* error)
{
    if (handle == no_handle || offset > static_cast<uint64_t>(INT64_MAX)) {
        *error = EBADF;
        return 0;
    }
    observe(handle, offset, length);
    return read_until_error(handle, buffer, length, static_cast<int64_t>(offset), error);
}

void handle_drop_cache(read_handle handle, uint64_t offset, uint64_t length)
{
    if (handle != no_handle && offset <= static_cast<uint64_t>(INT64_MAX) && length <= static_cast<uint64_t>(INT64_MAX))
        ::posix_fadvise(handle, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
}

bool handle_is_drive(read_handle handle)
{
    struct stat st {};
    return handle != no_handle && ::fstat(handle, &st) == 0 && S_ISBLK(st.st_mode);
}

read_handle handle_open_direct(read_handle handle, uint64_t* alignment)
{
    struct stat st {};
    if (handle == no_handle || ::fstat(handle, &st) != 0)
        return no_handle;
    const bool drive = S_ISBLK(st.st_mode);
    if (!drive && !(S_ISREG(st.st_mode) && g_direct_files))
        return no_handle;
    // Opening the handle's own /proc entry reaches the same device or file,
    // whatever path it was opened by.
    std::string self = "/proc/self/fd/" + std::to_string(handle);
    int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_LARGEFILE | O_DIRECT);
    if (fd < 0)
        return no_handle;
    int logical = 0;
    // A file system's own limits are not asked for: a page is enough for any.
    *alignment = drive && ::ioctl(fd, BLKSSZGET, &logical) == 0 && logical >= 512 ? static_cast<uint64_t>(logical)
                                                                                  : 4096;
    return fd;
}

void set_direct_reads_for_files(bool on)
{
    g_direct_files = on;
}

uint8_t* read_memory_new(uint64_t bytes)
{
    // Large pages are 2 MiB on the machines this runs on; aligning a big
    // buffer to them lets the system back it with them. A small buffer only
    // needs the page alignment direct reads ask for: aligning it to 2 MiB
    // would cost every small scan (and every fuzzing run) 2 MiB it never uses.
    constexpr uint64_t large_page = 2u << 20;
    constexpr uint64_t page = 4096;
    const uint64_t alignment = bytes >= large_page ? large_page : page;
    void* memory = nullptr;
    if (bytes == 0 || bytes > SIZE_MAX - large_page || ::posix_memalign(&memory, alignment, bytes) != 0)
        return nullptr;
    if (bytes >= large_page)
        ::madvise(memory, bytes - bytes % large_page, MADV_HUGEPAGE);
    return static_cast<uint8_t*>(memory);
}

void read_memory_free(uint8_t* memory)
{
    std::free(memory);
}

namespace {

uint64_t page_bytes()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<uint64_t>(page) : 4096;
}

uint64_t room_bytes(uint64_t length)
{
    const uint64_t page = page_bytes();
    return (length + page - 1) / page * page + page;
}

} // namespace

uint8_t* map_room_new(uint64_t length)
{
    if (length == 0 || length > SIZE_MAX / 2)
        return nullptr;
    void* room = ::mmap(nullptr, room_bytes(length), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return room == MAP_FAILED ? nullptr : static_cast<uint8_t*>(room);
}

void map_room_free(uint8_t* room, uint64_t length)
{
    if (room)
        ::munmap(room, room_bytes(length));
}

bool map_room_clear(uint8_t* room, uint64_t length)
{
    return ::mmap(room, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED;
}

bool handle_map_into(read_handle handle, uint64_t offset, uint64_t length, uint8_t* room)
{
#ifdef MADV_POPULATE_READ
    const uint64_t page = page_bytes();
    struct stat st {};
    if (handle == no_handle || length == 0 || offset % page != 0 || reinterpret_cast<uintptr_t>(room) % page != 0 ||
        ::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        offset > static_cast<uint64_t>(st.st_size) || length > static_cast<uint64_t>(st.st_size) - offset)
        return false;
    observe(handle, offset, length);
    const uint64_t pages = (length + page - 1) / page * page;
    // A page that cannot be read makes the populating fail, where touching
    // it would kill the process.
    return ::mmap(room, pages, PROT_READ, MAP_SHARED | MAP_FIXED, handle, static_cast<off_t>(offset)) != MAP_FAILED &&
           ::madvise(room, pages, MADV_POPULATE_READ) == 0;
#else
    (void)handle;
    (void)offset;
    (void)length;
    (void)room;
    return false;
#endif
}

bool handle_size(read_handle handle, uint64_t* size)
{
    struct stat st {};
    if (handle == no_handle || ::fstat(handle, &st) != 0)
        return false;
    if (S_ISBLK(st.st_mode)) {
        uint64_t bytes = 0;
        if (::ioctl(handle, BLKGETSIZE64, &bytes) != 0)
            return false;
        *size = bytes;
        return true;
    }
    if (!S_ISREG(st.st_mode))
        return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

void set_read_observer(read_observer observer, void* context)
{
    std::unique_lock<std::shared_mutex> lock(g_observer_mutex);
    g_observer_context = context;
    g_observer = observer;
}
