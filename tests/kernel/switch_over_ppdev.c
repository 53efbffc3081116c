/* The switch for a parallel port whose status register nothing outside can change (qemu's
 * emulated one): preloaded into ledboard, it lets every ioctl through to the kernel's ppdev and,
 * in what PPRSTATUS read, sets bit 4 (S2, low while pressed) from the file named by
 * LEDBOARD_SWITCH_FILE ("0" pressed, "1" released) when that file exists. Claim, release and the
 * data register stay the kernel's.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

int ioctl(int fd, unsigned long request, ...) {
  static int (*real)(int, unsigned long, ...);
  if (real == NULL) {
    /* ISO C has no cast from an object pointer to a function pointer: the bits are copied. */
    void* symbol = dlsym(RTLD_NEXT, "ioctl");
    memcpy(&real, &symbol, sizeof real);
  }
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  const int result = real(fd, request, argument);
  const char* path = getenv("LEDBOARD_SWITCH_FILE");
  if (result != 0 || request != PPRSTATUS || path == NULL) return result;
  const int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return result;
  char level = '1';
  if (read(file, &level, 1) == 1) {
    unsigned char* status = argument;
    *status = level == '0' ? (unsigned char)(*status & ~0x10) : (unsigned char)(*status | 0x10);
  }
  close(file);
  return result;
}
