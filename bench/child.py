"""What the Python benchmarks share: a child process's CPU time and peak memory, and the
--runs option."""
import os
import sys


def measure(cmd, cwd=None):
    """CPU seconds (user + system) and peak RSS (MB) of one child process, its output dropped."""
    pid = os.fork()
    if pid == 0:
        if cwd:
            os.chdir(cwd)
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, 1)
        os.execv(cmd[0], cmd)
    _, status, usage = os.wait4(pid, 0)
    if status != 0:
        sys.exit('%s failed with status %d' % (' '.join(cmd), status))
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def best_cpu(cmd, runs):
    """The least CPU time of the command over that many runs."""
    return min(measure(cmd)[0] for _ in range(runs))


def take_runs(args, default):
    """Takes `--runs N` out of the arguments; N, or the default."""
    if '--runs' not in args:
        return default
    i = args.index('--runs')
    runs = int(args[i + 1])
    del args[i:i + 2]
    return runs
