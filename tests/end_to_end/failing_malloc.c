/* A preloaded allocator that makes one chosen allocation fail, for tests of running out of memory.
 *
 * Every call of malloc, calloc, realloc (to a non-zero size), reallocarray, memalign,
 * aligned_alloc, posix_memalign, valloc and pvalloc counts, whoever makes it (operator new, the C
 * library, unibilium); the chosen one returns NULL with errno ENOMEM and the others are served by
 * the C library's own allocator. Controlled by the environment, read at the first allocation:
 *   FAILING_MALLOC_AT=N       the Nth call fails (counting from 1); unset or 0: none does
 *   FAILING_MALLOC_FROM=1     the Nth and every later call fail, as when memory is used up
 *   FAILING_MALLOC_COUNT=FILE at a normal exit, the number of calls made is written to FILE
 *   FAILING_MALLOC_TRACE=FILE the failing call's stack is written to FILE (the lookup of the stack
 *                             makes calls of its own, which are not counted)
 */
#define _GNU_SOURCE
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* old, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

static int configured;
static unsigned long failAt;
static int failFrom;
static const char* countPath;
static const char* tracePath;
static unsigned long calls;
static __thread int tracing;

static unsigned long parse(const char* text) {
  unsigned long value = 0;
  for (; text != NULL && *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (unsigned long)(*text - '0');
  }
  return value;
}

static void configure(void) {
  failAt = parse(getenv("FAILING_MALLOC_AT"));
  failFrom = getenv("FAILING_MALLOC_FROM") != NULL;
  countPath = getenv("FAILING_MALLOC_COUNT");
  tracePath = getenv("FAILING_MALLOC_TRACE");
  configured = 1;
}

static void writeTrace(void) {
  void* frames[64];
  tracing = 1;
  const int depth = backtrace(frames, 64);
  const int fd = open(tracePath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    backtrace_symbols_fd(frames, depth, fd);
    (void)write(fd, "--\n", 3);
    close(fd);
  }
  tracing = 0;
}

/* Whether this call is the one to fail. */
static int fails(void) {
  if (tracing) {
    return 0;
  }
  if (!configured) {
    configure();
  }
  const unsigned long call = __atomic_add_fetch(&calls, 1, __ATOMIC_RELAXED);
  if (failAt == 0 || call < failAt || (call > failAt && !failFrom)) {
    return 0;
  }
  if (tracePath != NULL && call == failAt) {
    writeTrace();
  }
  errno = ENOMEM;
  return 1;
}

void* malloc(size_t size) { return fails() ? NULL : __libc_malloc(size); }

void* calloc(size_t count, size_t size) { return fails() ? NULL : __libc_calloc(count, size); }

void* realloc(void* old, size_t size) {
  if (old != NULL && size == 0) {
    return __libc_realloc(old, 0); /* a free */
  }
  return fails() ? NULL : __libc_realloc(old, size);
}

void* reallocarray(void* old, size_t count, size_t size) {
  size_t total;
  if (__builtin_mul_overflow(count, size, &total)) {
    errno = ENOMEM;
    return NULL;
  }
  return realloc(old, total);
}

void* memalign(size_t alignment, size_t size) { return fails() ? NULL : __libc_memalign(alignment, size); }

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** result, size_t alignment, size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) {
    return EINVAL;
  }
  void* memory = memalign(alignment, size);
  if (memory == NULL) {
    return ENOMEM;
  }
  *result = memory;
  return 0;
}

void* valloc(size_t size) { return memalign((size_t)sysconf(_SC_PAGESIZE), size); }

void* pvalloc(size_t size) {
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  return memalign(page, (size + page - 1) / page * page);
}

__attribute__((destructor)) static void reportCount(void) {
  if (!configured) {
    configure();
  }
  if (countPath == NULL) {
    return;
  }
  char text[24];
  int length = 0;
  unsigned long value = calls;
  char digits[24];
  do {
    digits[length++] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < length; ++i) {
    text[i] = digits[length - 1 - i];
  }
  text[length] = '\n';
  const int fd = open(countPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    (void)write(fd, text, (size_t)length + 1);
    close(fd);
  }
}
