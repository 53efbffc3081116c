/* A stand-in for the kernel's parallel ports, for tests on machines without one.
 *
 * Loaded with LD_PRELOAD, it takes over every path through which a program finds and reaches
 * a parallel port: /dev/parportN (ppdev), /dev/parports/N, /dev/lpN, /dev/port,
 * /proc/sys/dev/parport and /proc/parport. Real ports of the machine are hidden; the fake
 * ports live in a private directory that mirrors /proc/sys/dev/parport, and their device
 * nodes are file descriptors on /dev/null whose ioctls are answered here the way ppdev does:
 * everything but the mode and flag ioctls fails with EINVAL until PPCLAIM succeeds.
 *
 * Controlled by the environment, read at each use so a test can change it between steps:
 *   FAKE_PPDEV_PORTS=N           number of ports, parport0..N-1 (default 1, at most 4)
 *   FAKE_PPDEV_NO_PORTS=1        no port at all: no /dev/parport*, no /proc/sys/dev/parport
 *   FAKE_PPDEV_LOG=FILE          append one line per event: "open /dev/parport0", "claim",
 *                                "data 255", "status 127", "release", "close", "refused data 3"
 *   FAKE_PPDEV_STATUS=BYTE       the status register byte PPRSTATUS gives (default 0x7f)
 *   FAKE_PPDEV_STATUS_FILE=FILE  if set, re-read at each PPRSTATUS and wins over the above
 *   FAKE_PPDEV_OPEN_ERRNO=E      open of a port's device node fails with E (EACCES or a number)
 *   FAKE_PPDEV_CLAIM_ERRNO=E     PPCLAIM fails with E
 *   FAKE_PPDEV_STATUS_ERRNO=E    PPRSTATUS fails with E
 *   FAKE_PPDEV_CLAIM_BLOCK=1     PPCLAIM sleeps as if another driver held the port, until a
 *                                signal interrupts it (EINTR) or FAKE_PPDEV_BLOCK_SECONDS pass
 *                                (default 30), after which it succeeds
 *   FAKE_PPDEV_ACTIVE=NAME       what devices/active names while the port is not ours
 *                                (default "none")
 *   FAKE_PPDEV_GID=N             group of the device nodes (default: group "lp", else 7)
 * Programs can find out that the fake is there by looking up the symbol fake_ppdev_loaded.
 */
#define _GNU_SOURCE
#define FAKE_LOG_SETTING "FAKE_PPDEV_LOG"
#include "fake_device_common.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#define MAX_PORTS 4
#define PROC_DIR "/proc/sys/dev/parport"

static const unsigned long PORT_BASES[MAX_PORTS] = {0x378, 0x278, 0x3bc, 0xd010};

struct FakeFd {
  int inUse;
  int port;
  int claimed;
  int exclusive;
  int mode;
  unsigned char data;
};

static struct FakeFd fakeFds[MAX_FDS];
static pthread_mutex_t treeLock = PTHREAD_MUTEX_INITIALIZER;
static char treeRoot[64];
static int claimedCount[MAX_PORTS];

int fake_ppdev_loaded = 1;

/* ---- settings ---- */

static int portCount(void) {
  if (envFlag("FAKE_PPDEV_NO_PORTS")) return 0;
  long n = envNumber("FAKE_PPDEV_PORTS", 1);
  return n < 0 ? 0 : (n > MAX_PORTS ? MAX_PORTS : (int)n);
}

static gid_t deviceGroup(void) {
  long gid = envNumber("FAKE_PPDEV_GID", -1);
  if (gid >= 0) return (gid_t)gid;
  struct group entry;
  struct group* found = NULL;
  char buffer[1024];
  if (getgrnam_r("lp", &entry, buffer, sizeof buffer, &found) == 0 && found != NULL) {
    return found->gr_gid;
  }
  return 7;
}

static unsigned char servedStatus(void) {
  const char* file = getenv("FAKE_PPDEV_STATUS_FILE");
  if (file != NULL && *file != '\0') {
    int fd = REAL(open)(file, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      char text[32] = {0};
      ssize_t n = REAL(read)(fd, text, sizeof text - 1);
      REAL(close)(fd);
      if (n > 0) return (unsigned char)strtol(text, NULL, 0);
    }
  }
  return (unsigned char)envNumber("FAKE_PPDEV_STATUS", 0x7f);
}

/* ---- the mirror of /proc/sys/dev/parport ---- */

static void writeTreeFile(const char* path, const char* text) {
  int fd = REAL(open)(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t written = REAL(write)(fd, text, strlen(text));
  (void)written;
  REAL(close)(fd);
}

static const char* const PORT_FILES[] = {"spintime", "base-addr", "irq",           "dma",
                                          "modes",    "autoprobe", "devices/active"};

static void removePortDirectory(const char* portDirectory) {
  char path[160];
  for (size_t f = 0; f < sizeof PORT_FILES / sizeof PORT_FILES[0]; ++f) {
    snprintf(path, sizeof path, "%s/%s", portDirectory, PORT_FILES[f]);
    unlink(path);
  }
  snprintf(path, sizeof path, "%s/devices", portDirectory);
  rmdir(path);
  rmdir(portDirectory);
}

__attribute__((destructor)) static void removeTree(void) {
  if (treeRoot[0] == '\0') return;
  char path[96];
  for (int p = 0; p < MAX_PORTS; ++p) {
    snprintf(path, sizeof path, "%s/parport%d", treeRoot, p);
    removePortDirectory(path);
  }
  snprintf(path, sizeof path, "%s/default/timeslice", treeRoot);
  unlink(path);
  snprintf(path, sizeof path, "%s/default/spintime", treeRoot);
  unlink(path);
  snprintf(path, sizeof path, "%s/default", treeRoot);
  rmdir(path);
  rmdir(treeRoot);
}

static void writePortDirectory(int port, const char* portDirectory) {
  char path[160];
  char text[64];
  mkdir(portDirectory, 0755);
  snprintf(path, sizeof path, "%s/devices", portDirectory);
  mkdir(path, 0755);
  snprintf(path, sizeof path, "%s/base-addr", portDirectory);
  snprintf(text, sizeof text, "%lu\t%lu\n", PORT_BASES[port], PORT_BASES[port] + 0x400);
  writeTreeFile(path, text);
  snprintf(path, sizeof path, "%s/irq", portDirectory);
  writeTreeFile(path, "-1\n");
  snprintf(path, sizeof path, "%s/dma", portDirectory);
  writeTreeFile(path, "-1\n");
  snprintf(path, sizeof path, "%s/modes", portDirectory);
  writeTreeFile(path, "PCSPP,TRISTATE\n");
  snprintf(path, sizeof path, "%s/spintime", portDirectory);
  writeTreeFile(path, "500\n");
  snprintf(path, sizeof path, "%s/autoprobe", portDirectory);
  writeTreeFile(path, "");
  snprintf(path, sizeof path, "%s/devices/active", portDirectory);
  if (claimedCount[port] > 0) {
    snprintf(text, sizeof text, "ppdev%d\n", port);
  } else {
    const char* active = getenv("FAKE_PPDEV_ACTIVE");
    snprintf(text, sizeof text, "%s\n", (active != NULL && *active != '\0') ? active : "none");
  }
  writeTreeFile(path, text);
}

/* Brings the mirror in line with the current settings; returns 0 when there is none. */
static int refreshTree(void) {
  int count = portCount();
  pthread_mutex_lock(&treeLock);
  if (treeRoot[0] == '\0') {
    const char* tmp = getenv("TMPDIR");
    snprintf(treeRoot, sizeof treeRoot, "%s/fake_ppdev.XXXXXX",
             (tmp != NULL && *tmp != '\0' && strlen(tmp) < 32) ? tmp : "/tmp");
    if (mkdtemp(treeRoot) == NULL) {
      treeRoot[0] = '\0';
      pthread_mutex_unlock(&treeLock);
      return 0;
    }
  }
  char path[96];
  snprintf(path, sizeof path, "%s/default", treeRoot);
  mkdir(path, 0755);
  snprintf(path, sizeof path, "%s/default/timeslice", treeRoot);
  writeTreeFile(path, "200\n");
  snprintf(path, sizeof path, "%s/default/spintime", treeRoot);
  writeTreeFile(path, "500\n");
  for (int p = 0; p < MAX_PORTS; ++p) {
    snprintf(path, sizeof path, "%s/parport%d", treeRoot, p);
    if (p < count) {
      writePortDirectory(p, path);
    } else {
      removePortDirectory(path);
    }
  }
  pthread_mutex_unlock(&treeLock);
  return count > 0;
}

/* ---- which paths are ours ---- */

enum PathKind { NOT_OURS, HIDDEN, PROC_TREE, DEVICE_NODE };

struct Resolved {
  enum PathKind kind;
  int port;        /* for DEVICE_NODE */
  char path[512];  /* for PROC_TREE: the path inside the mirror */
};

static int startsWith(const char* s, const char* prefix) {
  return strncmp(s, prefix, strlen(prefix)) == 0;
}

static int deviceNumber(const char* digits) {
  if (*digits < '0' || *digits > '9') return -1;
  char* end = NULL;
  long n = strtol(digits, &end, 10);
  return (*end == '\0' && n < 256) ? (int)n : -1;
}

static struct Resolved resolve(const char* path) {
  struct Resolved r;
  r.kind = NOT_OURS;
  r.port = -1;
  r.path[0] = '\0';
  if (path == NULL) return r;
  if (startsWith(path, "/dev/parports/") || startsWith(path, "/dev/parport")) {
    const char* digits = startsWith(path, "/dev/parports/") ? path + strlen("/dev/parports/")
                                                             : path + strlen("/dev/parport");
    int n = deviceNumber(digits);
    r.kind = (n >= 0 && n < portCount()) ? DEVICE_NODE : HIDDEN;
    r.port = n;
    return r;
  }
  if (startsWith(path, "/dev/lp") || strcmp(path, "/dev/port") == 0 ||
      startsWith(path, "/proc/parport")) {
    r.kind = HIDDEN;
    return r;
  }
  if (strcmp(path, PROC_DIR) == 0 || startsWith(path, PROC_DIR "/")) {
    if (!refreshTree()) {
      r.kind = HIDDEN;
      return r;
    }
    r.kind = PROC_TREE;
    snprintf(r.path, sizeof r.path, "%s%s", treeRoot, path + strlen(PROC_DIR));
    return r;
  }
  return r;
}

static int openDeviceNode(const struct Resolved* r, const char* path, int flags) {
  int fd = openSlotUnlessFailing(path, flags, envErrno("FAKE_PPDEV_OPEN_ERRNO"));
  if (fd < 0) return -1;
  memset(&fakeFds[fd], 0, sizeof fakeFds[fd]);
  fakeFds[fd].inUse = 1;
  fakeFds[fd].port = r->port;
  logLine("open %s", path);
  return fd;
}

static int openPath(const char* path, int flags, mode_t mode) {
  struct Resolved r = resolve(path);
  switch (r.kind) {
    case HIDDEN:
      errno = ENOENT;
      return -1;
    case DEVICE_NODE:
      return openDeviceNode(&r, path, flags);
    case PROC_TREE:
      return REAL(open)(r.path, flags, mode);
    case NOT_OURS:
      break;
  }
  return REAL(open)(path, flags, mode);
}

static FILE* openStream(const char* path, const char* mode, const char* realName) {
  FILE* (*realOpen)(const char*, const char*) =
      (FILE * (*)(const char*, const char*)) realFunction(realName);
  struct Resolved r = resolve(path);
  switch (r.kind) {
    case HIDDEN:
      errno = ENOENT;
      return NULL;
    case DEVICE_NODE: {
      int fd = openDeviceNode(&r, path, (strchr(mode, '+') || mode[0] != 'r') ? O_RDWR : O_RDONLY);
      if (fd < 0) return NULL;
      return fdopen(fd, mode);
    }
    case PROC_TREE:
      return realOpen(r.path, mode);
    case NOT_OURS:
      break;
  }
  return realOpen(path, mode);
}

FILE* fopen(const char* path, const char* mode) { return openStream(path, mode, "fopen"); }
FILE* fopen64(const char* path, const char* mode) { return openStream(path, mode, "fopen64"); }

DIR* opendir(const char* path) {
  struct Resolved r = resolve(path);
  switch (r.kind) {
    case HIDDEN:
    case DEVICE_NODE:
      errno = (r.kind == HIDDEN) ? ENOENT : ENOTDIR;
      return NULL;
    case PROC_TREE:
      return REAL(opendir)(r.path);
    case NOT_OURS:
      break;
  }
  return REAL(opendir)(path);
}

static void fillDeviceStat(int port, struct stat* st) {
  memset(st, 0, sizeof *st);
  st->st_mode = S_IFCHR | 0660;
  st->st_rdev = makedev(99, (unsigned)port);
  st->st_gid = deviceGroup();
  st->st_nlink = 1;
  st->st_blksize = 4096;
}

/* stat(2) on one of our paths; returns -2 when the path is not ours. */
static int statOurs(const char* path, struct stat* st) {
  struct Resolved r = resolve(path);
  switch (r.kind) {
    case HIDDEN:
      errno = ENOENT;
      return -1;
    case DEVICE_NODE:
      fillDeviceStat(r.port, st);
      return 0;
    case PROC_TREE:
      return REAL(stat)(r.path, st);
    case NOT_OURS:
      break;
  }
  return -2;
}

int stat(const char* path, struct stat* st) {
  int rc = statOurs(path, st);
  return rc != -2 ? rc : REAL(stat)(path, st);
}

int stat64(const char* path, struct stat64* st) {
  int rc = statOurs(path, (struct stat*)st);
  return rc != -2 ? rc : REAL(stat64)(path, st);
}

int lstat(const char* path, struct stat* st) {
  int rc = statOurs(path, st);
  return rc != -2 ? rc : REAL(lstat)(path, st);
}

/* The old entry points that libraries built against glibc before 2.33 still call; today's
   headers no longer declare them. */
int __xstat(int version, const char* path, struct stat* st);
int __xstat64(int version, const char* path, struct stat64* st);

int __xstat(int version, const char* path, struct stat* st) {
  (void)version;
  int rc = statOurs(path, st);
  return rc != -2 ? rc : REAL(stat)(path, st);
}

int __xstat64(int version, const char* path, struct stat64* st) {
  (void)version;
  int rc = statOurs(path, (struct stat*)st);
  return rc != -2 ? rc : REAL(stat64)(path, st);
}

int access(const char* path, int how) {
  struct Resolved r = resolve(path);
  switch (r.kind) {
    case HIDDEN:
      errno = ENOENT;
      return -1;
    case DEVICE_NODE: {
      int failure = envErrno("FAKE_PPDEV_OPEN_ERRNO");
      if (failure != 0 && how != F_OK) {
        errno = failure;
        return -1;
      }
      return 0;
    }
    case PROC_TREE:
      return REAL(access)(r.path, how);
    case NOT_OURS:
      break;
  }
  return REAL(access)(path, how);
}

/* Direct register access is never granted: a test must not touch real hardware. Declared here:
   only x86's <sys/io.h> declares them. */
int ioperm(unsigned long from, unsigned long num, int turnOn);
int iopl(int level);

int ioperm(unsigned long from, unsigned long num, int turnOn) {
  (void)from;
  (void)num;
  (void)turnOn;
  errno = EPERM;
  return -1;
}

int iopl(int level) {
  (void)level;
  errno = EPERM;
  return -1;
}

static int isFakeFd(int fd) { return hasSlot(fd) && fakeFds[fd].inUse; }

static void fakeFdClosing(int fd) {
  struct FakeFd* f = &fakeFds[fd];
  if (f->claimed) {
    /* The kernel releases a port that user space forgot to release. */
    claimedCount[f->port]--;
    logLine("close claimed");
  } else {
    logLine("close");
  }
  f->inUse = 0;
}

/* ---- the ioctls, answered as ppdev answers them ---- */

/* Sleeps like a claim that waits for another driver; returns 0 when the wait ran out. */
static int blockedClaim(void) {
  struct timespec left = {envNumber("FAKE_PPDEV_BLOCK_SECONDS", 30), 0};
  logLine("claim waiting");
  if (nanosleep(&left, &left) != 0) {
    logLine("claim interrupted");
    return failWith(EINTR);
  }
  return 0;
}

static int fakeIoctl(struct FakeFd* f, unsigned long request, void* argument) {
  switch (request) {
    case PPCLAIM: {
      if (f->claimed) return failWith(EINVAL);
      int failure = envErrno("FAKE_PPDEV_CLAIM_ERRNO");
      if (failure != 0) {
        logLine("claim failed %d", failure);
        return failWith(failure);
      }
      if (envFlag("FAKE_PPDEV_CLAIM_BLOCK") && blockedClaim() != 0) return -1;
      f->claimed = 1;
      claimedCount[f->port]++;
      logLine("claim");
      return 0;
    }
    case PPEXCL:
      f->exclusive = 1;
      logLine("excl");
      return 0;
    case PPSETMODE:
      f->mode = *(int*)argument;
      logLine("setmode %d", f->mode);
      return 0;
    case PPGETMODE:
      *(int*)argument = f->mode;
      return 0;
    case PPSETPHASE:
      return 0;
    case PPGETPHASE:
      *(int*)argument = 0;
      return 0;
    case PPGETMODES:
      *(unsigned int*)argument = 0x3; /* PCSPP | TRISTATE */
      return 0;
    case PPSETFLAGS:
      return 0;
    case PPGETFLAGS:
      *(int*)argument = 0;
      return 0;
    default:
      break;
  }
  if (!f->claimed) {
    if (request == PPWDATA) {
      logLine("refused data %u", *(unsigned char*)argument);
    } else {
      logLine("refused ioctl 0x%lx", request);
    }
    return failWith(EINVAL);
  }
  switch (request) {
    case PPRELEASE:
      f->claimed = 0;
      claimedCount[f->port]--;
      logLine("release");
      return 0;
    case PPWDATA:
      f->data = *(unsigned char*)argument;
      logLine("data %u", f->data);
      return 0;
    case PPRDATA:
      *(unsigned char*)argument = f->data;
      return 0;
    case PPRSTATUS: {
      int failure = envErrno("FAKE_PPDEV_STATUS_ERRNO");
      if (failure != 0) return failWith(failure);
      unsigned char status = servedStatus();
      *(unsigned char*)argument = status;
      logLine("status %u", status);
      return 0;
    }
    case PPRCONTROL:
      *(unsigned char*)argument = 0x0c;
      return 0;
    case PPWCONTROL:
      logLine("control %u", *(unsigned char*)argument);
      return 0;
    case PPFCONTROL:
    case PPDATADIR:
    case PPNEGOT:
    case PPYIELD:
    case PPWCTLONIRQ:
    case PPSETTIME:
      logLine("ioctl 0x%lx", request);
      return 0;
    case PPCLRIRQ:
      *(int*)argument = 0;
      return 0;
    case PPGETTIME:
      memset(argument, 0, sizeof(struct timeval));
      return 0;
    default:
      return failWith(EINVAL);
  }
}

static int fakeFdIoctl(int fd, unsigned long request, void* argument) {
  return fakeIoctl(&fakeFds[fd], request, argument);
}
