/* A disk that fills up once, for the tap's test: loaded into a Wine process
 * with LD_PRELOAD, it makes the first write of a file whose name ends in
 * ".vtap" that would pass byte TAP_FULL_DISK_AT store the bytes up to it
 * and no more (a short write, and ENOSPC when the rest is written straight
 * after), as on a full disk. Every later write succeeds, as when room has
 * been made again. Built and used by check_tap.sh (Linux, not Windows). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*PwriteFn)(int, const void*, size_t, off_t);

/* 0 armed, 1 cut short (the rest of that write fails), 2 done. */
static int state;
static off_t cutAt;

static int IsRecording(int fd) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n < 6) return 0;
    path[n] = '\0';
    return strcmp(path + n - 5, ".vtap") == 0;
}

static ssize_t Write(PwriteFn real, int fd, const void* bytes, size_t n, off_t at) {
    const char* limit = getenv("TAP_FULL_DISK_AT");
    if (state == 2 || !limit || !IsRecording(fd)) return real(fd, bytes, n, at);
    if (state == 1) {
        state = 2;
        if (at == cutAt) {
            errno = ENOSPC;
            return -1;
        }
        return real(fd, bytes, n, at);
    }
    const off_t full = (off_t)strtoll(limit, NULL, 10);
    if (at + (off_t)n <= full) return real(fd, bytes, n, at);
    state = 1;
    cutAt = at < full ? full : at;
    if (at >= full) {
        state = 2;
        errno = ENOSPC;
        return -1;
    }
    return real(fd, bytes, (size_t)(full - at), at);
}

ssize_t pwrite64(int fd, const void* bytes, size_t n, off_t at) {
    static PwriteFn real;
    if (!real) real = (PwriteFn)dlsym(RTLD_NEXT, "pwrite64");
    return Write(real, fd, bytes, n, at);
}

ssize_t pwrite(int fd, const void* bytes, size_t n, off_t at) {
    static PwriteFn real;
    if (!real) real = (PwriteFn)dlsym(RTLD_NEXT, "pwrite");
    return Write(real, fd, bytes, n, at);
}
