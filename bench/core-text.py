# The python3 twin of core-text.tul: str.replace, str.split and "".join, best of 5 each.
import gc
import time


def best(code):
    least, n = None, 0
    for _ in range(5):
        gc.collect()
        t = time.perf_counter()
        r = code()
        t = time.perf_counter() - t
        n = len(r)
        del r  # freed outside the timed part, as the Tul side lets its result go before timing
        least = t if least is None or t < least else least
    return least, n


text = "abc,defgh," * 1000000
print("replace/all", *best(lambda: text.replace(",", ";;")))
print("split", *best(lambda: text.split(",")))
parts = ["abcdefghij"] * 1000000
print("rejoin", *best(lambda: "".join(parts)))
