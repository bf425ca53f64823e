/* Preloaded into the command by the interrupt tests. When the command closes a temporary output
 * (a hidden file beside its output) whose output's name starts with MODEMVOICE_HOLD, it writes
 * the file's path and a line end to the descriptor MODEMVOICE_HOLD_FD and waits there until a
 * signal ends it: the test then interrupts a conversion at a known point instead of racing it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int held(int fd) {
    const char *prefix = getenv("MODEMVOICE_HOLD");
    const char *notify = getenv("MODEMVOICE_HOLD_FD");
    if (!prefix || !*prefix || !notify) return 0;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 2);
    if (n <= 0) return 0;
    path[n] = '\0';
    const char *slash = strrchr(path, '/');
    const char *base = slash ? slash + 1 : path;
    if (base[0] != '.' || strncmp(base + 1, prefix, strlen(prefix)) != 0) return 0;
    path[n] = '\n';
    const int out = atoi(notify);
    for (const char *at = path, *end = path + n + 1; at < end;) {
        const ssize_t put = write(out, at, (size_t)(end - at));
        if (put <= 0) break;
        at += put;
    }
    return 1;
}

int close(int fd) {
    static int (*next_close)(int);
    if (!next_close) next_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
    if (held(fd))
        for (;;) pause();
    return next_close(fd);
}
