/* Preloaded into the command (and the library's own conversions) by the write-failure tests: a
 * disk that fails at a chosen point of one output. The output is the file whose name (or, for a
 * hidden temporary file, the name after its dot) starts with MODEMVOICE_FAULT_NAME;
 * MODEMVOICE_FAULT says where it fails, MODEMVOICE_FAULT_ERRNO with which error number:
 *   at:N     every write that would reach beyond byte N (a disk that is full there: the bytes
 *            up to N are taken, then the error)
 *   rewrite  the first write that goes back over bytes already written (a header completed
 *            after a seek)
 *   close    the close (the file is closed, and the error returned)
 * Each fault that fires appends a line to the file MODEMVOICE_FAULT_LOG, so that a test knows
 * whether its point was reached. Writes through write(), pwrite() and stdio's fwrite() and
 * fclose() are seen. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#define MAX_FD 1024
static long long highest[MAX_FD]; /* the end of what was written, per descriptor */

static int is_output(int fd) {
    const char *prefix = getenv("MODEMVOICE_FAULT_NAME");
    if (!prefix || !*prefix || fd < 0 || fd >= MAX_FD) return 0;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    const char *slash = strrchr(path, '/');
    const char *base = slash ? slash + 1 : path;
    if (base[0] == '.') ++base;
    return strncmp(base, prefix, strlen(prefix)) == 0;
}

static const char *point(void) {
    const char *p = getenv("MODEMVOICE_FAULT");
    return p ? p : "";
}

static int fault_errno(void) {
    const char *e = getenv("MODEMVOICE_FAULT_ERRNO");
    return e && *e ? atoi(e) : ENOSPC;
}

static void fired(const char *what) {
    const char *log = getenv("MODEMVOICE_FAULT_LOG");
    if (!log) return;
    static ssize_t (*next_write)(int, const void *, size_t);
    if (!next_write) next_write = (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0) return;
    next_write(fd, what, strlen(what));
    next_write(fd, "\n", 1);
    close(fd);
}

/* How many of `count` bytes at `offset` the disk takes: all, or fewer with errno set. */
static size_t allowed(int fd, long long offset, size_t count) {
    if (!is_output(fd)) return count;
    const char *p = point();
    size_t take = count;
    if (strncmp(p, "at:", 3) == 0) {
        const long long limit = atoll(p + 3);
        if (offset + (long long)count > limit) {
            take = offset >= limit ? 0 : (size_t)(limit - offset);
            fired(p);
        }
    } else if (strcmp(p, "rewrite") == 0 && offset < highest[fd]) {
        static int done;
        if (!done) {
            done = 1;
            take = 0;
            fired(p);
        }
    }
    if (take == count && offset + (long long)count > highest[fd])
        highest[fd] = offset + (long long)count;
    if (take < count) errno = fault_errno();
    return take;
}

ssize_t write(int fd, const void *buffer, size_t count) {
    static ssize_t (*next)(int, const void *, size_t);
    if (!next) next = (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    if (count == 0 || !is_output(fd)) return next(fd, buffer, count);
    const off_t at = lseek(fd, 0, SEEK_CUR);
    const size_t take = allowed(fd, at < 0 ? 0 : (long long)at, count);
    if (take == 0) return -1;
    return next(fd, buffer, take);
}

ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset) {
    static ssize_t (*next)(int, const void *, size_t, off_t);
    if (!next) next = (ssize_t(*)(int, const void *, size_t, off_t))dlsym(RTLD_NEXT, "pwrite");
    if (count == 0) return next(fd, buffer, count, offset);
    const size_t take = allowed(fd, (long long)offset, count);
    if (take == 0) return -1;
    return next(fd, buffer, take, offset);
}

size_t fwrite(const void *buffer, size_t size, size_t items, FILE *file) {
    static size_t (*next)(const void *, size_t, size_t, FILE *);
    if (!next) next = (size_t(*)(const void *, size_t, size_t, FILE *))dlsym(RTLD_NEXT, "fwrite");
    const int fd = fileno(file);
    if (size == 0 || items == 0 || !is_output(fd)) return next(buffer, size, items, file);
    const long long at = (long long)ftello(file);
    const size_t take = allowed(fd, at < 0 ? 0 : at, size * items) / size;
    if (take == 0) return 0;
    return next(buffer, size, take, file);
}

/* Only the close of a file that was written to fails (not of one only made to hold a name). */
static int fails_at_close(int fd, int written) {
    if (strcmp(point(), "close") != 0 || !written || !is_output(fd)) return 0;
    fired("close");
    return 1;
}

int close(int fd) {
    static int (*next)(int);
    if (!next) next = (int (*)(int))dlsym(RTLD_NEXT, "close");
    const int fails = fails_at_close(fd, fd >= 0 && fd < MAX_FD && highest[fd] > 0);
    if (fd >= 0 && fd < MAX_FD) highest[fd] = 0;
    const int r = next(fd);
    if (fails) {
        errno = fault_errno();
        return -1;
    }
    return r;
}

int fclose(FILE *file) {
    static int (*next)(FILE *);
    if (!next) next = (int (*)(FILE *))dlsym(RTLD_NEXT, "fclose");
    const int fd = fileno(file);
    const int fails =
        fails_at_close(fd, (fd >= 0 && fd < MAX_FD && highest[fd] > 0) || ftello(file) > 0);
    if (fd >= 0 && fd < MAX_FD) highest[fd] = 0;
    const int r = next(file);
    if (fails) {
        errno = fault_errno();
        return EOF;
    }
    return r;
}
