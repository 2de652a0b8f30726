"""Twin of trace-event.tul: sys.settrace with an empty tracer over a loop of a million steps,
against the loop untraced and against calling the tracer directly; best of five runs each."""
import sys
import time


def tracer(frame, event, arg):
    return tracer


def loop():
    for i in range(1000000):
        x = 1


def direct():
    for i in range(1000000):
        tracer(None, "line", None)


def empty():
    for i in range(1000000):
        pass


def best(fn, traced=False):
    b = None
    for _ in range(5):
        t = time.perf_counter()
        if traced:
            sys.settrace(tracer)
        fn()
        sys.settrace(None)
        d = time.perf_counter() - t
        b = d if b is None or d < b else b
    return b


count = [0]


def counter(frame, event, arg):
    count[0] += 1
    return counter


sys.settrace(counter)
loop()
sys.settrace(None)
plain, traced, call, nothing = best(loop), best(loop, True), best(direct), best(empty)
event = (traced - plain) / count[0] * 1e9
direct_ns = (call - nothing) / 1e6 * 1e9
print("events: %d" % count[0])
print("untraced loop %.1f ms, traced %.1f ms" % (plain * 1e3, traced * 1e3))
print("one event: %.1f ns; a direct call of the tracer: %.1f ns" % (event, direct_ns))
print("the event machinery adds %.2f of a direct call" % ((event - direct_ns) / direct_ns))
