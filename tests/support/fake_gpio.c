/* A stand-in for the kernel's GPIO character devices, for tests on machines without GPIO.
 *
 * Loaded with LD_PRELOAD, it answers the open of /dev/gpiochipN and the ioctls of the GPIO
 * interface (chip info, v2 line info, v2 line requests, v2 get and set values) the way the
 * kernel does, checking a request's configuration as the kernel checks it. A real chip of the
 * machine is never opened. Listing /dev is left alone: a test that wants its chips to be found
 * makes nodes of them (in a private mount namespace); opening a chip by its path works without.
 * The chips' uevent files in sysfs (/sys/dev/char/254:N/uevent, 254 being the major of the nodes
 * tests make) name them, as the kernel's do, so that a node is found to be a chip.
 *
 * A chip's descriptor is one on /dev/null. A line request's descriptor is the read end of a
 * FIFO, FAKE_GPIO_DIR/gpiochipN.events, into which a test writes struct gpio_v2_line_event
 * records: it is a real descriptor that poll() and read() work on as on the kernel's. An input
 * line's level is the file FAKE_GPIO_DIR/gpiochipN.line-OFFSET ("0" or "1"), read at each get;
 * without it the bias decides (pull-up reads 1, anything else 0).
 *
 * Controlled by the environment, read at each use so a test can change it between steps:
 *   FAKE_GPIO_CHIPS=CHIP;CHIP...  the chips gpiochip0, gpiochip1, ...; each CHIP is
 *                                 LABEL/LINES/NAMES, NAMES being "pi" (GPIO0 to GPIO27 on lines
 *                                 0 to 27), empty (no names) or OFFSET=NAME,OFFSET=NAME...
 *                                 (default: "pinctrl-bcm2711/58/pi")
 *   FAKE_GPIO_DIR=DIR             where the FIFOs and the level files are (default /tmp)
 *   FAKE_GPIO_LOG=FILE            append one line per event: "open /dev/gpiochip0",
 *                                 "request gpiochip0 consumer=ledboard 17:out=1 ... 26:in,...",
 *                                 "set gpiochip0 17=1 27=0 ...", "release gpiochip0",
 *                                 "close /dev/gpiochip0", "refused ioctl 0x..."
 *   FAKE_GPIO_USED=C:O=NAME,...   line O of chip C is held by consumer NAME (may be empty)
 *   FAKE_GPIO_OPEN_ERRNO=[C:]E    opening a chip (or chip C alone) fails with E (EACCES, ...)
 *   FAKE_GPIO_NO_V2=1             the kernel knows only the first interface: v2 ioctls give EINVAL
 *   FAKE_GPIO_NO_DEBOUNCE=1       a request with a debounce period fails with EINVAL, as from a
 *                                 driver whose own debounce refuses the period (where a driver
 *                                 has none, the kernel debounces in software: the default here)
 *   FAKE_GPIO_NO_IRQ=1            the lines have no interrupt: a request for edges or a debounce
 *                                 period fails with ENXIO, as the kernel's does
 *   FAKE_GPIO_REQUEST_ERRNO=E     a line request fails with E
 *   FAKE_GPIO_VALUES_ERRNO=E      getting and setting values fail with E (a chip unplugged: ENODEV)
 * Programs can find out that the fake is there by looking up the symbol fake_gpio_loaded.
 */
#define _GNU_SOURCE
#define FAKE_LOG_SETTING "FAKE_GPIO_LOG"
#include "fake_device_common.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#define MAX_CHIPS 8
#define MAX_LINES 512
#define DEVICE_PREFIX "/dev/gpiochip"
#define CHIP_MAJOR 254 /* the major of the chip nodes tests make (fake_gpio_device.h) */
#define UEVENT_PREFIX "/sys/dev/char/254:"

enum FdKind { FREE_FD, CHIP_FD, REQUEST_FD };

struct Request {
  unsigned lines;
  uint32_t offsets[GPIO_V2_LINES_MAX];
  uint64_t flags[GPIO_V2_LINES_MAX];
  uint32_t debounce[GPIO_V2_LINES_MAX];
  int values[GPIO_V2_LINES_MAX];
  char consumer[GPIO_MAX_NAME_SIZE];
};

struct FakeFd {
  enum FdKind kind;
  int chip;
  struct Request request; /* REQUEST_FD */
};

struct Chip {
  char label[GPIO_MAX_NAME_SIZE];
  unsigned lines;
  char names[MAX_LINES][GPIO_MAX_NAME_SIZE];
};

static struct FakeFd fakeFds[MAX_FDS];

int fake_gpio_loaded = 1;

/* ---- settings ---- */

static void copyText(char* to, size_t size, const char* from) {
  size_t length = strnlen(from, size - 1);
  memcpy(to, from, length);
  to[length] = '\0';
}

static const char* fakeDirectory(void) {
  const char* dir = getenv("FAKE_GPIO_DIR");
  return (dir != NULL && *dir != '\0') ? dir : "/tmp";
}

/* Reads chip `index` of FAKE_GPIO_CHIPS into `chip`; 0 when there is no such chip. */
static int readChip(int index, struct Chip* chip) {
  const char* all = getenv("FAKE_GPIO_CHIPS");
  if (all == NULL) all = "pinctrl-bcm2711/58/pi";
  const char* entry = all;
  for (int i = 0; i < index; ++i) {
    entry = strchr(entry, ';');
    if (entry == NULL) return 0;
    ++entry;
  }
  if (*all == '\0' || index >= MAX_CHIPS) return 0;
  char text[4096];
  size_t length = strcspn(entry, ";");
  if (length >= sizeof text) length = sizeof text - 1;
  memcpy(text, entry, length);
  text[length] = '\0';

  memset(chip, 0, sizeof *chip);
  char* lines = strchr(text, '/');
  if (lines == NULL) return 0;
  *lines++ = '\0';
  char* names = strchr(lines, '/');
  if (names != NULL) *names++ = '\0';
  copyText(chip->label, sizeof chip->label, text);
  long count = strtol(lines, NULL, 10);
  chip->lines = (unsigned)(count < 0 ? 0 : (count > MAX_LINES ? MAX_LINES : count));
  if (names == NULL || *names == '\0') return 1;
  if (strcmp(names, "pi") == 0) {
    for (unsigned line = 0; line < 28 && line < chip->lines; ++line) {
      snprintf(chip->names[line], sizeof chip->names[line], "GPIO%u", line);
    }
    return 1;
  }
  for (char* item = strtok(names, ","); item != NULL; item = strtok(NULL, ",")) {
    char* equals = strchr(item, '=');
    if (equals == NULL) continue;
    *equals = '\0';
    long offset = strtol(item, NULL, 10);
    if (offset >= 0 && offset < (long)chip->lines) {
      copyText(chip->names[offset], sizeof chip->names[offset], equals + 1);
    }
  }
  return 1;
}

/* The consumer FAKE_GPIO_USED names for line `offset` of chip `chip`; NULL when it is free. */
static const char* usedBy(int chip, unsigned offset, char* consumer, size_t size) {
  const char* used = getenv("FAKE_GPIO_USED");
  if (used == NULL) return NULL;
  char text[1024];
  copyText(text, sizeof text, used);
  for (char* item = strtok(text, ","); item != NULL; item = strtok(NULL, ",")) {
    int c = -1;
    unsigned o = 0;
    int consumed = 0;
    if (sscanf(item, "%d:%u=%n", &c, &o, &consumed) == 2 && consumed > 0 && c == chip &&
        o == offset) {
      snprintf(consumer, size, "%s", item + consumed);
      return consumer;
    }
  }
  return NULL;
}

/* ---- opening a chip ---- */

static int chipOfPath(const char* path) {
  if (path == NULL || strncmp(path, DEVICE_PREFIX, strlen(DEVICE_PREFIX)) != 0) return -2;
  const char* digits = path + strlen(DEVICE_PREFIX);
  if (*digits < '0' || *digits > '9') return -2;
  char* end = NULL;
  long n = strtol(digits, &end, 10);
  if (*end != '\0') return -2;
  struct Chip chip;
  return (n < MAX_CHIPS && readChip((int)n, &chip)) ? (int)n : -1;
}

static int openFailure(int chip) {
  const char* v = getenv("FAKE_GPIO_OPEN_ERRNO");
  if (v == NULL || *v == '\0') return 0;
  const char* colon = strchr(v, ':');
  if (colon == NULL) return errnoFromText(v);
  return atoi(v) == chip ? errnoFromText(colon + 1) : 0;
}

static int openChip(const char* path, int flags) {
  int chip = chipOfPath(path);
  if (chip < 0) {
    errno = ENOENT;
    return -1;
  }
  int fd = openSlotUnlessFailing(path, flags, openFailure(chip));
  if (fd < 0) return -1;
  memset(&fakeFds[fd], 0, sizeof fakeFds[fd]);
  fakeFds[fd].kind = CHIP_FD;
  fakeFds[fd].chip = chip;
  logLine("open %s", path);
  return fd;
}

/* What sysfs says of a chip's device number (the major the tests' nodes carry, the chip's number
 * as minor): the uevent file naming the chip, as the kernel's does. -2 for any other path. */
static int openUevent(const char* path) {
  if (path == NULL || strncmp(path, UEVENT_PREFIX, strlen(UEVENT_PREFIX)) != 0) return -2;
  const char* digits = path + strlen(UEVENT_PREFIX);
  char* end = NULL;
  long n = strtol(digits, &end, 10);
  struct Chip chip;
  if (end == digits || strcmp(end, "/uevent") != 0 || n < 0 || n >= MAX_CHIPS || !readChip((int)n, &chip)) return -2;
  int fd = memfd_create("fake-gpio-uevent", MFD_CLOEXEC);
  if (fd < 0) return -1;
  char text[128];
  int length = snprintf(text, sizeof text, "MAJOR=%d\nMINOR=%ld\nDEVNAME=gpiochip%ld\n", CHIP_MAJOR, n, n);
  if (REAL(write)(fd, text, (size_t)length) != length || lseek(fd, 0, SEEK_SET) != 0) {
    REAL(close)(fd);
    return failWith(EIO);
  }
  return fd;
}

static int openPath(const char* path, int flags, mode_t mode) {
  if (chipOfPath(path) != -2) return openChip(path, flags);
  const int uevent = openUevent(path);
  if (uevent != -2) return uevent;
  return REAL(open)(path, flags, mode);
}

/* ---- the line requests ---- */

static struct FakeFd* fakeOf(int fd) {
  return (hasSlot(fd) && fakeFds[fd].kind != FREE_FD) ? &fakeFds[fd] : NULL;
}

/* Whether one of this process's requests on `chip` holds line `offset`; its consumer if so. */
static const struct Request* requestHolding(int chip, uint32_t offset, unsigned* index) {
  for (int fd = 0; fd < MAX_FDS; ++fd) {
    if (fakeFds[fd].kind != REQUEST_FD || fakeFds[fd].chip != chip) continue;
    const struct Request* r = &fakeFds[fd].request;
    for (unsigned i = 0; i < r->lines; ++i) {
      if (r->offsets[i] == offset) {
        if (index != NULL) *index = i;
        return r;
      }
    }
  }
  return NULL;
}

static int lineInfo(int chipIndex, struct gpio_v2_line_info* info) {
  struct Chip chip;
  if (!readChip(chipIndex, &chip)) return failWith(ENODEV);
  for (size_t i = 0; i < sizeof info->padding / sizeof info->padding[0]; ++i) {
    if (info->padding[i] != 0) return failWith(EINVAL);
  }
  uint32_t offset = info->offset;
  if (offset >= chip.lines) return failWith(EINVAL);
  memset(info, 0, sizeof *info);
  info->offset = offset;
  copyText(info->name, sizeof info->name, chip.names[offset]);
  char consumer[GPIO_MAX_NAME_SIZE];
  unsigned index = 0;
  const struct Request* r = requestHolding(chipIndex, offset, &index);
  if (r != NULL) {
    info->flags = r->flags[index] | GPIO_V2_LINE_FLAG_USED;
    copyText(info->consumer, sizeof info->consumer, r->consumer);
  } else if (usedBy(chipIndex, offset, consumer, sizeof consumer) != NULL) {
    info->flags = GPIO_V2_LINE_FLAG_USED | GPIO_V2_LINE_FLAG_OUTPUT;
    copyText(info->consumer, sizeof info->consumer, consumer);
  } else {
    info->flags = GPIO_V2_LINE_FLAG_INPUT;
  }
  return 0;
}

static const uint64_t VALID_FLAGS =
    GPIO_V2_LINE_FLAG_ACTIVE_LOW | GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT |
    GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING | GPIO_V2_LINE_FLAG_OPEN_DRAIN |
    GPIO_V2_LINE_FLAG_OPEN_SOURCE | GPIO_V2_LINE_FLAG_BIAS_PULL_UP |
    GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN | GPIO_V2_LINE_FLAG_BIAS_DISABLED |
    GPIO_V2_LINE_FLAG_EVENT_CLOCK_REALTIME;

/* The kernel's rules for one line's flags. */
static int flagsValid(uint64_t flags) {
  const uint64_t edges = GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;
  const uint64_t drives = GPIO_V2_LINE_FLAG_OPEN_DRAIN | GPIO_V2_LINE_FLAG_OPEN_SOURCE;
  const uint64_t biases = GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN |
                          GPIO_V2_LINE_FLAG_BIAS_DISABLED;
  const int input = (flags & GPIO_V2_LINE_FLAG_INPUT) != 0;
  const int output = (flags & GPIO_V2_LINE_FLAG_OUTPUT) != 0;
  if ((flags & ~VALID_FLAGS) != 0) return 0;
  if (input && output) return 0;
  if ((flags & edges) != 0 && !input) return 0;
  if ((flags & drives) != 0 && !output) return 0;
  if ((flags & drives) == drives) return 0;
  if ((flags & biases) != 0 && !input && !output) return 0;
  if (__builtin_popcountll(flags & biases) > 1) return 0;
  return 1;
}

static void describeLine(const struct Request* r, unsigned i, char* text, size_t size) {
  const uint64_t f = r->flags[i];
  int n = snprintf(text, size, "%u:%s", r->offsets[i],
                   (f & GPIO_V2_LINE_FLAG_OUTPUT) ? "out" : ((f & GPIO_V2_LINE_FLAG_INPUT) ? "in" : "as-is"));
  if (f & GPIO_V2_LINE_FLAG_OUTPUT) n += snprintf(text + n, size - (size_t)n, "=%d", r->values[i]);
  if (f & GPIO_V2_LINE_FLAG_ACTIVE_LOW) n += snprintf(text + n, size - (size_t)n, ",active-low");
  if (f & GPIO_V2_LINE_FLAG_BIAS_PULL_UP) n += snprintf(text + n, size - (size_t)n, ",pull-up");
  if (f & GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN) n += snprintf(text + n, size - (size_t)n, ",pull-down");
  if (f & GPIO_V2_LINE_FLAG_BIAS_DISABLED) n += snprintf(text + n, size - (size_t)n, ",no-bias");
  if (f & GPIO_V2_LINE_FLAG_OPEN_DRAIN) n += snprintf(text + n, size - (size_t)n, ",open-drain");
  if (f & GPIO_V2_LINE_FLAG_OPEN_SOURCE) n += snprintf(text + n, size - (size_t)n, ",open-source");
  if (f & GPIO_V2_LINE_FLAG_EDGE_RISING) n += snprintf(text + n, size - (size_t)n, ",rising");
  if (f & GPIO_V2_LINE_FLAG_EDGE_FALLING) n += snprintf(text + n, size - (size_t)n, ",falling");
  if (r->debounce[i] != 0) snprintf(text + n, size - (size_t)n, ",debounce=%u", r->debounce[i]);
}

static void logRequest(int chip, const struct Request* r) {
  char line[1024];
  int n = snprintf(line, sizeof line, "request gpiochip%d consumer=%s", chip, r->consumer);
  for (unsigned i = 0; i < r->lines && n < (int)sizeof line - 64; ++i) {
    char one[128];
    describeLine(r, i, one, sizeof one);
    n += snprintf(line + n, sizeof line - (size_t)n, " %s", one);
  }
  logLine("%s", line);
}

static int requestLines(int chipIndex, struct gpio_v2_line_request* request) {
  struct Chip chip;
  if (!readChip(chipIndex, &chip)) return failWith(ENODEV);
  const struct gpio_v2_line_config* config = &request->config;
  if (request->num_lines == 0 || request->num_lines > GPIO_V2_LINES_MAX) return failWith(EINVAL);
  if (config->num_attrs > GPIO_V2_LINE_NUM_ATTRS_MAX) return failWith(EINVAL);
  for (size_t i = 0; i < sizeof request->padding / sizeof request->padding[0]; ++i) {
    if (request->padding[i] != 0) return failWith(EINVAL);
  }
  for (size_t i = 0; i < sizeof config->padding / sizeof config->padding[0]; ++i) {
    if (config->padding[i] != 0) return failWith(EINVAL);
  }
  struct Request r;
  memset(&r, 0, sizeof r);
  r.lines = request->num_lines;
  memcpy(r.consumer, request->consumer, sizeof r.consumer);
  r.consumer[sizeof r.consumer - 1] = '\0';
  int debounced = 0;
  int edges = 0;
  for (unsigned i = 0; i < r.lines; ++i) {
    const uint64_t bit = 1ULL << i;
    r.offsets[i] = request->offsets[i];
    r.flags[i] = config->flags;
    int flagsSet = 0;
    int valuesSet = 0;
    int debounceSet = 0;
    /* The first attribute of each kind that covers a line wins, as in the kernel. */
    for (unsigned a = 0; a < config->num_attrs; ++a) {
      const struct gpio_v2_line_config_attribute* attr = &config->attrs[a];
      if ((attr->mask & bit) == 0) continue;
      if (attr->attr.id == GPIO_V2_LINE_ATTR_ID_FLAGS && !flagsSet) {
        r.flags[i] = attr->attr.flags;
        flagsSet = 1;
      } else if (attr->attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES && !valuesSet) {
        r.values[i] = (attr->attr.values & bit) != 0;
        valuesSet = 1;
      } else if (attr->attr.id == GPIO_V2_LINE_ATTR_ID_DEBOUNCE && !debounceSet) {
        r.debounce[i] = attr->attr.debounce_period_us;
        debounceSet = 1;
        debounced = debounced || r.debounce[i] != 0;
      }
    }
    if (!flagsValid(r.flags[i])) return failWith(EINVAL);
    edges = edges || (r.flags[i] & (GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING)) != 0;
    if (r.offsets[i] >= chip.lines) return failWith(EINVAL);
  }
  int failure = envErrno("FAKE_GPIO_REQUEST_ERRNO");
  if (failure != 0) {
    logLine("request gpiochip%d failed %d", chipIndex, failure);
    return failWith(failure);
  }
  if (debounced && envFlag("FAKE_GPIO_NO_DEBOUNCE")) {
    logLine("request gpiochip%d refused debounce", chipIndex);
    return failWith(EINVAL);
  }
  if ((edges || debounced) && envFlag("FAKE_GPIO_NO_IRQ")) {
    logLine("request gpiochip%d refused edges", chipIndex);
    return failWith(ENXIO);
  }
  for (unsigned i = 0; i < r.lines; ++i) {
    char consumer[GPIO_MAX_NAME_SIZE];
    int twice = 0;
    for (unsigned j = 0; j < i; ++j) twice = twice || r.offsets[j] == r.offsets[i];
    if (twice || requestHolding(chipIndex, r.offsets[i], NULL) != NULL ||
        usedBy(chipIndex, r.offsets[i], consumer, sizeof consumer) != NULL) {
      logLine("request gpiochip%d busy %u", chipIndex, r.offsets[i]);
      return failWith(EBUSY);
    }
  }

  char fifo[512];
  snprintf(fifo, sizeof fifo, "%s/gpiochip%d.events", fakeDirectory(), chipIndex);
  if (mkfifo(fifo, 0600) != 0 && errno != EEXIST) return failWith(ENOMEM);
  /* Open for reading and writing, so that opening waits for no writer and reading never sees
   * an end of file: a test's writer comes and goes. */
  int fd = REAL(open)(fifo, O_RDWR | O_CLOEXEC);
  if (fd < 0) return failWith(ENOMEM);
  fd = keptForSlot(fd);
  if (fd < 0) return -1;
  memset(&fakeFds[fd], 0, sizeof fakeFds[fd]);
  fakeFds[fd].kind = REQUEST_FD;
  fakeFds[fd].chip = chipIndex;
  fakeFds[fd].request = r;
  request->fd = fd;
  logRequest(chipIndex, &r);
  return 0;
}

static int inputLevel(int chip, const struct Request* r, unsigned i) {
  char path[512];
  snprintf(path, sizeof path, "%s/gpiochip%d.line-%u", fakeDirectory(), chip, r->offsets[i]);
  int level = (r->flags[i] & GPIO_V2_LINE_FLAG_BIAS_PULL_UP) != 0;
  int fd = REAL(open)(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char text[8] = {0};
    if (REAL(read)(fd, text, sizeof text - 1) > 0) level = text[0] == '1';
    REAL(close)(fd);
  }
  return level;
}

static int getValues(struct FakeFd* f, struct gpio_v2_line_values* values) {
  int failure = envErrno("FAKE_GPIO_VALUES_ERRNO");
  if (failure != 0) return failWith(failure);
  const struct Request* r = &f->request;
  if (values->mask == 0) return failWith(EINVAL);
  uint64_t bits = 0;
  for (unsigned i = 0; i < r->lines; ++i) {
    if ((values->mask & (1ULL << i)) == 0) continue;
    int level = (r->flags[i] & GPIO_V2_LINE_FLAG_OUTPUT) ? r->values[i] : inputLevel(f->chip, r, i);
    if (r->flags[i] & GPIO_V2_LINE_FLAG_ACTIVE_LOW) level = !level;
    if (level) bits |= 1ULL << i;
  }
  values->bits = bits;
  return 0;
}

static int setValues(struct FakeFd* f, const struct gpio_v2_line_values* values) {
  int failure = envErrno("FAKE_GPIO_VALUES_ERRNO");
  if (failure != 0) return failWith(failure);
  struct Request* r = &f->request;
  if (values->mask == 0) return failWith(EINVAL);
  for (unsigned i = 0; i < r->lines; ++i) {
    if ((values->mask & (1ULL << i)) != 0 && !(r->flags[i] & GPIO_V2_LINE_FLAG_OUTPUT)) {
      logLine("refused set of input %u", r->offsets[i]);
      return failWith(EPERM);
    }
  }
  char line[1024];
  int n = snprintf(line, sizeof line, "set gpiochip%d", f->chip);
  for (unsigned i = 0; i < r->lines; ++i) {
    if ((values->mask & (1ULL << i)) != 0) r->values[i] = (values->bits & (1ULL << i)) != 0;
    if ((r->flags[i] & GPIO_V2_LINE_FLAG_OUTPUT) && n < (int)sizeof line - 32) {
      n += snprintf(line + n, sizeof line - (size_t)n, " %u=%d", r->offsets[i], r->values[i]);
    }
  }
  logLine("%s", line);
  return 0;
}

static int chipIoctl(struct FakeFd* f, unsigned long request, void* argument) {
  const int noV2 = envFlag("FAKE_GPIO_NO_V2");
  switch (request) {
    case GPIO_GET_CHIPINFO_IOCTL: {
      struct Chip chip;
      if (!readChip(f->chip, &chip)) return failWith(ENODEV);
      struct gpiochip_info* info = argument;
      memset(info, 0, sizeof *info);
      snprintf(info->name, sizeof info->name, "gpiochip%d", f->chip);
      copyText(info->label, sizeof info->label, chip.label);
      info->lines = chip.lines;
      return 0;
    }
    case GPIO_V2_GET_LINEINFO_IOCTL:
      if (noV2) return failWith(EINVAL);
      return lineInfo(f->chip, argument);
    case GPIO_V2_GET_LINE_IOCTL:
      if (noV2) return failWith(EINVAL);
      return requestLines(f->chip, argument);
    default:
      logLine("refused ioctl 0x%lx", request);
      return failWith(EINVAL);
  }
}

static int requestIoctl(struct FakeFd* f, unsigned long request, void* argument) {
  switch (request) {
    case GPIO_V2_LINE_GET_VALUES_IOCTL:
      return getValues(f, argument);
    case GPIO_V2_LINE_SET_VALUES_IOCTL:
      return setValues(f, argument);
    default:
      logLine("refused ioctl 0x%lx", request);
      return failWith(EINVAL);
  }
}

static int isFakeFd(int fd) { return fakeOf(fd) != NULL; }

static int fakeFdIoctl(int fd, unsigned long request, void* argument) {
  struct FakeFd* f = fakeOf(fd);
  return f->kind == CHIP_FD ? chipIoctl(f, request, argument) : requestIoctl(f, request, argument);
}

static void fakeFdClosing(int fd) {
  struct FakeFd* f = fakeOf(fd);
  if (f->kind == REQUEST_FD) {
    logLine("release gpiochip%d", f->chip);
  } else {
    logLine("close /dev/gpiochip%d", f->chip);
  }
  f->kind = FREE_FD;
}
