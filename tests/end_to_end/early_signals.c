/* Preloaded: SIGINT and SIGQUIT raised in the program's first moments, from a library's
 * constructor, before the program's own constructors and main, as when Ctrl+C or Ctrl+\ is
 * pressed the moment it starts. */
#include <signal.h>

__attribute__((constructor)) static void raiseInterruptKeys(void) {
  raise(SIGINT);
  raise(SIGQUIT);
}
