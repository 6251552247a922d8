// Copying a found file's bytes out of its source.
//
// Raw drives only allow whole sectors at sector boundaries, so every read
// starts on a sector boundary and asks for whole sectors. Reads are
// positional and each thread copies through a buffer of its own: a preview
// and a recovery may copy from the same handle at the same time. Sectors that
// cannot be read are written as zeros and counted: most of a photo is better
// than none.
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <new>
#include <system_error>
#include <unistd.h>

#include "cdr/cdr_info_win.h"

namespace {

const uint64_t sector = 512;
const uint64_t copy_buffer_size = 1048576;

thread_local std::string t_last_error;
thread_local uint64_t t_last_unreadable = 0;

// One buffer per thread, kept for the thread's life: copies on two threads
// never share one, and a recovery of thousands of small files does not map
// and fault in a fresh megabyte for each.
uint8_t* thread_copy_buffer()
{
    thread_local std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[copy_buffer_size]);
    return buffer.get();
}

std::string error_text(int error)
{
    return std::generic_category().message(error);
}

int32_t fail(const std::string& reason)
{
    t_last_error = reason;
    return 0;
}

uint64_t round_up_to_sector(uint64_t bytes)
{
    return (bytes + sector - 1) / sector * sector;
}

bool write_all(int fd, const uint8_t* bytes, uint64_t count)
{
    while (count > 0) {
        ssize_t written = ::write(fd, bytes, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        count -= static_cast<uint64_t>(written);
    }
    return true;
}

struct copy_job {
    int fd;
    const std::string& path;
    found_file* found;
    read_handle source;
    scan_callback check;
};

int32_t check_before_write(const copy_job& job, uint64_t done)
{
    if (!job.check)
        return 0;
    const uint64_t length = job.found->length;
    return job.check(static_cast<uint32_t>(length), static_cast<uint32_t>(length >> 32),
                     static_cast<uint32_t>(done), static_cast<uint32_t>(done >> 32), job.found, nullptr);
}

int32_t copy_range(const copy_job& job)
{
    const uint64_t length = job.found->length;
    uint8_t* buffer = thread_copy_buffer();
    if (!buffer)
        return fail("not enough memory to copy " + job.found->name);

    // The first read is the one sector holding the file's first byte; the
    // ones after it start on the sector boundaries that follow.
    damage_map damage;
    salvage_reader reader(job.source, damage);
    uint64_t head = job.found->offset % sector;
    uint64_t at = job.found->offset - head;
    uint64_t done = 0;
    while (done < length) {
        uint64_t ask = head ? sector : std::min(copy_buffer_size, round_up_to_sector(length - done));
        uint64_t got = reader.read(buffer, ask, at);
        if (int lost = damage.lost())
            return fail("the source went away while copying " + job.found->name + ": " + error_text(lost));
        uint64_t usable = got > head ? got - head : 0;
        uint64_t n = std::min(usable, length - done);
        if (n == 0)
            break;
        if (check_before_write(job, done + n) == scan_stop)
            return fail("the copy was cancelled");
        if (!write_all(job.fd, buffer + head, n))
            return fail("cannot write " + job.path + ": " + error_text(errno));
        done += n;
        if (got < ask)
            break;  // the source ended inside this read
        at += ask;
        head = 0;
    }
    if (done < length)
        return fail("the source ends before the end of " + job.found->name + " (" + std::to_string(done) + " of " +
                    std::to_string(length) + " bytes copied)");
    const uint64_t unreadable = damage.overlap(job.found->offset, length);
    // A file of nothing but zeros is no recovered file.
    if (length > 0 && unreadable == length)
        return fail("no byte of " + job.found->name + " can be read from the source");
    t_last_unreadable = unreadable;
    return 1;
}

} // namespace

int32_t recover_file(CdrInfoWin*, found_file* found, const char* path, read_handle partition_holder,
                     scan_callback scan_func, void*)
{
    t_last_error.clear();
    t_last_unreadable = 0;
    if (!found || !path || !*path)
        return fail("no file or no destination to copy to");
    const std::string destination = path;
    if (partition_holder == no_handle)
        return fail("the source of " + found->name + " cannot be read");

    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail("cannot create " + destination + ": " + error_text(errno));
    int32_t result = copy_range({fd, destination, found, partition_holder, scan_func});
    // A full disk may only show when the file is closed.
    if (::close(fd) != 0 && result == 1)
        return fail("cannot write " + destination + ": " + error_text(errno));
    return result;
}

std::string recover_last_error()
{
    return t_last_error;
}

uint64_t recover_last_unreadable()
{
    return t_last_unreadable;
}
