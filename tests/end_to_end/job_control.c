/* Runs a program as the foreground job of a session that a shell would lead: in a process group
 * of its own, whose parent (this process) stays in the session, so that stop signals really
 * stop it (the kernel drops them for a group that no parent in the session watches). Signals
 * sent to this process are passed on; it ends as the program ended.
 * With --background first, the program starts as a background job instead, and the first time
 * it stops it is brought to the foreground and continued, as a shell's fg does. */
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static pid_t child = -1;

/* The session's terminal: the first standard stream on it (standard input may be redirected). */
static int terminalFd(void) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (isatty(fd)) return fd;
  }
  return STDIN_FILENO;
}

static void passOn(int sig) {
  if (child > 0) kill(child, sig);
}

int main(int argc, char** argv) {
  int background = argc > 1 && strcmp(argv[1], "--background") == 0;
  if (background) {
    --argc;
    ++argv;
  }
  if (argc < 2) {
    fprintf(stderr, "usage: job_control [--background] PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  child = fork();
  if (child < 0) {
    perror("fork");
    return 2;
  }
  if (child == 0) {
    setpgid(0, 0);
    if (!background) tcsetpgrp(terminalFd(), getpid());
    sigprocmask(SIG_SETMASK, &old, NULL);
    execv(argv[1], argv + 1);
    perror("execv");
    _exit(127);
  }
  setpgid(child, child);
  sigprocmask(SIG_SETMASK, &old, NULL);
  const int passed[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT,
                        SIGUSR1, SIGUSR2, SIGWINCH};
  for (unsigned i = 0; i < sizeof passed / sizeof passed[0]; ++i) {
    struct sigaction action = {0};
    action.sa_handler = passOn;
    sigemptyset(&action.sa_mask);
    sigaction(passed[i], &action, NULL);
  }
  int status = 0;
  int waiting = 1;
  while (waiting) {
    if (waitpid(child, &status, background ? WUNTRACED : 0) < 0) continue;
    if (!WIFSTOPPED(status)) {
      waiting = 0;
    } else if (background) {
      background = 0;
      sigprocmask(SIG_BLOCK, &ttou, &old);
      tcsetpgrp(terminalFd(), child);
      sigprocmask(SIG_SETMASK, &old, NULL);
      kill(-child, SIGCONT);
    }
  }
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
    return 128 + WTERMSIG(status);
  }
  return WEXITSTATUS(status);
}
