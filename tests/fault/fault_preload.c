// A failing disk for tests, made at the system-call boundary.
//
// Preloaded (LD_PRELOAD) into a program under test, this library wraps the
// read calls. Reads of one named file or block device go wrong the way a
// failing card does; every other read passes through untouched. It is
// configured by environment variables, read again whenever they change, so a
// test in the same process can switch faults on and off between cases:
//
//   NORVANE_FAULT_PATH    the file or device to break (matched by identity)
//   NORVANE_FAULT_EIO     bad byte ranges "start+length,start+length,...";
//                         a read touching one fails with EIO
//   NORVANE_FAULT_PULL_AT byte offset: the first read touching it "pulls the
//                         card", and from then on every read of the source
//                         fails (NORVANE_FAULT_PULL_ERRNO: ENODEV (default),
//                         ENXIO or EIO)
//   NORVANE_FAULT_BLOCK   "start+length:seconds": a read touching that range
//                         waits that long before it is made (a stuck drive)
//   NORVANE_FAULT_LOG     file to which every read of the source appends a
//                         line "offset length result"
//   NORVANE_FAULT_NO_DIRECT  when set, a read through a descriptor opened
//                         with O_DIRECT fails with EINVAL (a device that will
//                         not be read past the system's cache)
//
// Mapping the source into memory is refused (ENODEV), so that its bytes are
// only ever had through the read calls, where the faults are.
//
// Numbers take an optional K, M or G suffix (powers of 1024).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#define MAX_RANGES 32

struct range {
    uint64_t start;
    uint64_t length;
};

struct fault_config {
    char key[4096];  // the environment the config was made from
    int active;
    dev_t dev;
    ino_t ino;
    dev_t rdev;  // for a block device: the device it names
    int is_block;
    struct range bad[MAX_RANGES];
    int bad_count;
    int has_pull;
    uint64_t pull_at;
    int pull_errno;
    int has_block;
    struct range block;
    unsigned block_seconds;
    char log[1024];
    int no_direct;
};

static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static struct fault_config g_config;
static int g_pulled;

static const char* env_or_empty(const char* name)
{
    const char* value = getenv(name);
    return value ? value : "";
}

static uint64_t parse_number(const char* text, char** end)
{
    uint64_t value = strtoull(text, end, 10);
    switch (**end) {
    case 'K': value <<= 10; ++*end; break;
    case 'M': value <<= 20; ++*end; break;
    case 'G': value <<= 30; ++*end; break;
    default: break;
    }
    return value;
}

static int parse_range(const char* text, struct range* out, char** end)
{
    out->start = parse_number(text, end);
    if (**end != '+')
        return 0;
    out->length = parse_number(*end + 1, end);
    return 1;
}

static int errno_named(const char* name)
{
    if (strcmp(name, "ENXIO") == 0)
        return ENXIO;
    if (strcmp(name, "EIO") == 0)
        return EIO;
    return ENODEV;
}

static void make_config(const char* key)
{
    memset(&g_config, 0, sizeof g_config);
    g_pulled = 0;
    snprintf(g_config.key, sizeof g_config.key, "%s", key);
    const char* path = env_or_empty("NORVANE_FAULT_PATH");
    struct stat st;
    if (!*path || stat(path, &st) != 0)
        return;
    g_config.active = 1;
    g_config.dev = st.st_dev;
    g_config.ino = st.st_ino;
    g_config.is_block = S_ISBLK(st.st_mode);
    g_config.rdev = st.st_rdev;

    char* end = NULL;
    const char* bad = env_or_empty("NORVANE_FAULT_EIO");
    while (*bad && g_config.bad_count < MAX_RANGES) {
        if (!parse_range(bad, &g_config.bad[g_config.bad_count], &end))
            break;
        ++g_config.bad_count;
        bad = *end == ',' ? end + 1 : end;
    }
    const char* pull = env_or_empty("NORVANE_FAULT_PULL_AT");
    if (*pull) {
        g_config.has_pull = 1;
        g_config.pull_at = parse_number(pull, &end);
        g_config.pull_errno = errno_named(env_or_empty("NORVANE_FAULT_PULL_ERRNO"));
    }
    const char* block = env_or_empty("NORVANE_FAULT_BLOCK");
    if (*block && parse_range(block, &g_config.block, &end) && *end == ':') {
        g_config.has_block = 1;
        g_config.block_seconds = (unsigned)strtoul(end + 1, NULL, 10);
    }
    snprintf(g_config.log, sizeof g_config.log, "%s", env_or_empty("NORVANE_FAULT_LOG"));
    g_config.no_direct = *env_or_empty("NORVANE_FAULT_NO_DIRECT") != 0;
}

// Keeps the config in step with the environment; cheap when nothing changed.
static void refresh_config(void)
{
    char key[4096];
    snprintf(key, sizeof key, "%s|%s|%s|%s|%s|%s|%s", env_or_empty("NORVANE_FAULT_PATH"),
             env_or_empty("NORVANE_FAULT_EIO"), env_or_empty("NORVANE_FAULT_PULL_AT"),
             env_or_empty("NORVANE_FAULT_PULL_ERRNO"), env_or_empty("NORVANE_FAULT_BLOCK"),
             env_or_empty("NORVANE_FAULT_LOG"), env_or_empty("NORVANE_FAULT_NO_DIRECT"));
    if (strcmp(key, g_config.key) != 0)
        make_config(key);
}

static int is_source(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return 0;
    if (g_config.is_block)
        return S_ISBLK(st.st_mode) && st.st_rdev == g_config.rdev;
    return st.st_dev == g_config.dev && st.st_ino == g_config.ino;
}

static int touches(const struct range* r, uint64_t offset, uint64_t length)
{
    return length > 0 && offset < r->start + r->length && r->start < offset + length;
}

static void log_read(uint64_t offset, uint64_t length, long long result)
{
    if (!g_config.log[0])
        return;
    FILE* out = fopen(g_config.log, "a");
    if (!out)
        return;
    fprintf(out, "%llu %llu %lld\n", (unsigned long long)offset, (unsigned long long)length, result);
    fclose(out);
}

// Decides the fate of a read of `length` bytes on `fd`, at `offset` or, when
// `offset` is -1, at the file position: 0 to let it through, or the errno it
// fails with. Sleeps for a stuck range. Sets `at` to the read's offset.
static int fault_for(int fd, int64_t offset, uint64_t length, int* logged, uint64_t* at)
{
    int saved = errno;
    *logged = 0;
    *at = 0;
    unsigned sleep_for = 0;
    int error = 0;
    pthread_mutex_lock(&g_lock);
    refresh_config();
    if (g_config.active && is_source(fd)) {
        off_t position = offset >= 0 ? (off_t)offset : lseek(fd, 0, SEEK_CUR);
        *at = position < 0 ? 0 : (uint64_t)position;
        *logged = g_config.log[0] != 0;
        if (g_config.has_pull && !g_pulled) {
            struct range pull = {g_config.pull_at, 1};
            g_pulled = touches(&pull, *at, length) || *at > g_config.pull_at;
        }
        if (g_pulled)
            error = g_config.pull_errno;
        if (!error && g_config.no_direct && (fcntl(fd, F_GETFL) & O_DIRECT))
            error = EINVAL;
        for (int i = 0; !error && i < g_config.bad_count; ++i)
            if (touches(&g_config.bad[i], *at, length))
                error = EIO;
        if (!error && g_config.has_block && touches(&g_config.block, *at, length))
            sleep_for = g_config.block_seconds;
        if (error)
            log_read(*at, length, -error);
    }
    pthread_mutex_unlock(&g_lock);
    if (sleep_for) {
        struct timespec wait = {(time_t)sleep_for, 0};
        while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
    }
    errno = saved;
    return error;
}

static void log_result(int logged, uint64_t offset, uint64_t length, ssize_t result)
{
    if (!logged)
        return;
    pthread_mutex_lock(&g_lock);
    log_read(offset, length, (long long)result);
    pthread_mutex_unlock(&g_lock);
}

// The next definition of `name` in the search order: the C library's own.
#define REAL(name)                                                    \
    static __typeof__(&name) real_##name;                             \
    if (!real_##name)                                                 \
        real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

static uint64_t iov_length(const struct iovec* iov, int count)
{
    uint64_t total = 0;
    for (int i = 0; i < count; ++i)
        total += iov[i].iov_len;
    return total;
}

// Runs `call` unless a fault says otherwise; logs the result for the source.
#define FAULT_OR(fd, offset, length, call)                            \
    do {                                                              \
        int logged;                                                   \
        uint64_t at;                                                  \
        int error = fault_for(fd, offset, length, &logged, &at);      \
        if (error) {                                                  \
            errno = error;                                            \
            return -1;                                                \
        }                                                             \
        ssize_t got = call;                                           \
        if (logged) {                                                 \
            int saved = errno;                                        \
            log_result(logged, at, length, got);                      \
            errno = saved;                                            \
        }                                                             \
        return got;                                                   \
    } while (0)

ssize_t pread(int fd, void* buffer, size_t length, off_t offset)
{
    REAL(pread);
    FAULT_OR(fd, offset, length, real_pread(fd, buffer, length, offset));
}

ssize_t pread64(int fd, void* buffer, size_t length, off_t offset) __attribute__((alias("pread")));

ssize_t read(int fd, void* buffer, size_t length)
{
    REAL(read);
    FAULT_OR(fd, -1, length, real_read(fd, buffer, length));
}

ssize_t preadv(int fd, const struct iovec* iov, int count, off_t offset)
{
    REAL(preadv);
    FAULT_OR(fd, offset, iov_length(iov, count), real_preadv(fd, iov, count, offset));
}

ssize_t preadv64(int fd, const struct iovec* iov, int count, off_t offset) __attribute__((alias("preadv")));

ssize_t readv(int fd, const struct iovec* iov, int count)
{
    REAL(readv);
    FAULT_OR(fd, -1, iov_length(iov, count), real_readv(fd, iov, count));
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    REAL(mmap);
    if (fd >= 0) {
        int saved = errno;
        pthread_mutex_lock(&g_lock);
        refresh_config();
        const int refused = g_config.active && is_source(fd);
        pthread_mutex_unlock(&g_lock);
        errno = refused ? ENODEV : saved;
        if (refused)
            return MAP_FAILED;
    }
    return real_mmap(address, length, protection, flags, fd, offset);
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset) __attribute__((alias("mmap")));
