/* notify-loop N: the floor of the notify backend's cost per call. A child
   makes N getppid calls under a seccomp filter that notifies them, and the
   parent answers each through the listener, doing nothing else. */
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

static int Child(long n, int report) {
  struct sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getppid, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog filter = {sizeof(program) / sizeof(program[0]), program};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return 1;
  int listener = (int)syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                              SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter);
  if (write(report, &listener, sizeof(listener)) != sizeof(listener)) return 1;
  for (long i = 0; i < n; ++i) syscall(SYS_getppid);
  return 0;
}

int main(int argc, char** argv) {
  long n = argc > 1 ? atol(argv[1]) : 0;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return 1;
  pid_t pid = fork();
  if (pid == 0) _exit(Child(n, pipe_fds[1]));
  int remote = -1;
  if (read(pipe_fds[0], &remote, sizeof(remote)) != sizeof(remote) ||
      remote < 0)
    return 1;
  int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
  int listener = (int)syscall(SYS_pidfd_getfd, pidfd, remote, 0);
  if (listener < 0) return 1;
  for (long i = 0; i < n; ++i) {
    struct seccomp_notif call;
    memset(&call, 0, sizeof(call));
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) return 1;
    struct seccomp_notif_resp answer;
    memset(&answer, 0, sizeof(answer));
    answer.id = call.id;
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer) != 0) return 1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
