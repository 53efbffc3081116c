/* What the preloaded fake devices share: the real functions behind the ones they take over,
 * their settings from the environment, their log, their descriptors' slots, and the open(2)
 * family routed through one function of the fake's own.
 *
 * Include once, after _GNU_SOURCE, having defined FAKE_LOG_SETTING (the environment variable
 * naming the log file); keep each descriptor's state in a table of MAX_FDS slots; then define
 *   static int openPath(const char* path, int flags, mode_t mode);
 * which answers every open of an absolute path (or one relative to the working directory), and
 *   static int isFakeFd(int fd);                   whether `fd` is one of the fake's own
 *   static int fakeFdIoctl(int fd, unsigned long request, void* argument);
 *   static void fakeFdClosing(int fd);             its slot given up, just before the real close
 * through which ioctl(2) and close(2) reach the fake's descriptors, every other going on as it is.
 */
#ifndef FAKE_DEVICE_COMMON_H
#define FAKE_DEVICE_COMMON_H

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

/* ---- the real functions ---- */

#define REAL(name) ((__typeof__(&name))realFunction(#name))

typedef void (*AnyFunction)(void);

static AnyFunction realFunction(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == NULL) {
    fprintf(stderr, "fake device: no real %s\n", name);
    abort();
  }
  /* ISO C has no cast from an object pointer to a function pointer; copying the bits is the
   * way dlsym's result is meant to be used. */
  AnyFunction f;
  memcpy(&f, &symbol, sizeof f);
  return f;
}

/* ---- settings ---- */

__attribute__((unused)) static int envFlag(const char* name) {
  const char* v = getenv(name);
  return v != NULL && *v != '\0' && strcmp(v, "0") != 0;
}

__attribute__((unused)) static long envNumber(const char* name, long fallback) {
  const char* v = getenv(name);
  if (v == NULL || *v == '\0') return fallback;
  char* end = NULL;
  long n = strtol(v, &end, 0);
  return (end != v) ? n : fallback;
}

/* An errno by its name (EACCES) or its number. */
static int errnoFromText(const char* text) {
  static const struct {
    const char* name;
    int value;
  } NAMES[] = {{"EACCES", EACCES}, {"EPERM", EPERM},   {"ENOENT", ENOENT}, {"ENXIO", ENXIO},
               {"ENODEV", ENODEV}, {"EBUSY", EBUSY},   {"EIO", EIO},       {"EINVAL", EINVAL},
               {"EINTR", EINTR},   {"ENOMEM", ENOMEM}, {"EAGAIN", EAGAIN}, {"ENOTTY", ENOTTY}};
  for (size_t i = 0; i < sizeof NAMES / sizeof NAMES[0]; ++i) {
    if (strcmp(text, NAMES[i].name) == 0) return NAMES[i].value;
  }
  return atoi(text);
}

static int envErrno(const char* name) {
  const char* v = getenv(name);
  return (v == NULL || *v == '\0') ? 0 : errnoFromText(v);
}

/* Appends one line to the file that FAKE_LOG_SETTING names, if it names one. */
static void logLine(const char* format, ...) {
  const char* path = getenv(FAKE_LOG_SETTING);
  if (path == NULL || *path == '\0') return;
  char line[1024];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (n < 0) return;
  if (n > (int)sizeof line - 2) n = (int)sizeof line - 2;
  line[n++] = '\n';
  int fd = REAL(open)(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t written = REAL(write)(fd, line, (size_t)n);
  (void)written;
  REAL(close)(fd);
}

static int failWith(int error) {
  errno = error;
  return -1;
}

/* ---- descriptors of the fake's own ---- */

/* A fake device's descriptor is a real one, so that poll, dup and close find a descriptor; its
 * number is the index of its slot in the fake's table. */
#define MAX_FDS 4096

static int hasSlot(int fd) { return fd >= 0 && fd < MAX_FDS; }

/* `fd`, just opened, kept for a slot: one past the table is closed again and fails with EMFILE. */
static int keptForSlot(int fd) {
  if (fd < 0 || hasSlot(fd)) return fd;
  REAL(close)(fd);
  return failWith(EMFILE);
}

/* A descriptor for a device node that has no file behind it: /dev/null, opened as `flags` asks. */
static int openSlotOnNull(int flags) {
  return keptForSlot(REAL(open)("/dev/null", (flags & O_ACCMODE) | (flags & O_CLOEXEC)));
}

/* A slot for an open of the fake's node at `path`: the open fails with `failure`, logged, when that
 * is not 0. The caller fills the slot and logs the open. */
static int openSlotUnlessFailing(const char* path, int flags, int failure) {
  if (failure != 0) {
    logLine("open %s failed %d", path, failure);
    return failWith(failure);
  }
  return openSlotOnNull(flags);
}

/* ---- the open(2) family ---- */

static int openPath(const char* path, int flags, mode_t mode);

static mode_t modeArgument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeArgument(flags, args);
  va_end(args);
  return openPath(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeArgument(flags, args);
  va_end(args);
  return openPath(path, flags, mode);
}

/* The checked forms of open that glibc's fortified headers call; no header declares them. */
int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dirfd, const char* path, int flags);

int __open_2(const char* path, int flags) { return openPath(path, flags, 0); }
int __open64_2(const char* path, int flags) { return openPath(path, flags, 0); }

static int openAtPath(int dirfd, const char* path, int flags, mode_t mode) {
  if (path != NULL && (path[0] == '/' || dirfd == AT_FDCWD)) return openPath(path, flags, mode);
  return REAL(openat)(dirfd, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeArgument(flags, args);
  va_end(args);
  return openAtPath(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = modeArgument(flags, args);
  va_end(args);
  return openAtPath(dirfd, path, flags, mode);
}

int __openat_2(int dirfd, const char* path, int flags) { return openAtPath(dirfd, path, flags, 0); }

/* ---- ioctl(2) and close(2) ---- */

static int isFakeFd(int fd);
static int fakeFdIoctl(int fd, unsigned long request, void* argument);
static void fakeFdClosing(int fd);

int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  if (isFakeFd(fd)) return fakeFdIoctl(fd, request, argument);
  return REAL(ioctl)(fd, request, argument);
}

int close(int fd) {
  if (isFakeFd(fd)) fakeFdClosing(fd);
  return REAL(close)(fd);
}

#endif
