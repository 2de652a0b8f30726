# Writes the word-count and parse-extraction input: a log of N lines (default 582000, about
# 50 MB) to the path given (default /tmp/tul-bench-log.txt). Deterministic.
import random, sys
path = sys.argv[1] if len(sys.argv) > 1 else "/tmp/tul-bench-log.txt"
n = int(sys.argv[2]) if len(sys.argv) > 2 else 582000
rnd = random.Random(46)
words = ["request", "Request", "served", "from", "cache", "Cache", "user", "session", "opened",
         "closed", "timeout", "retry", "GET", "get", "POST", "post", "index", "page", "image",
         "error", "Error", "warning", "info", "debug", "client", "server", "upstream", "ok"]
words += ["w%d" % i for i in range(2000)]
with open(path, "w") as f:
    for i in range(n):
        level = rnd.choice(["INFO", "WARN", "ERROR", "DEBUG"])
        msg = " ".join(rnd.choice(words) for _ in range(rnd.randint(6, 10)))
        f.write("2026-12-15 %02d:%02d:%02d level=%s user=u%d msg=%s ms=%d\n" % (
            i // 3600 % 24, i // 60 % 60, i % 60, level, rnd.randint(1, 5000), msg,
            rnd.randint(1, 999)))
