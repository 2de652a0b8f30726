# The rows of tulbin-save-load.tul, saved and loaded with pickle and marshal.
import marshal
import pickle
import time

n = 1500000
rows = [[i * 7919, i / 3.0, "row text", "label", [i, 2]] for i in range(1, n + 1)]
for name, dumps, loads in (("pickle", pickle.dumps, pickle.loads),
                           ("marshal", marshal.dumps, marshal.loads)):
    t = time.perf_counter()
    doc = dumps(rows)
    t2 = time.perf_counter()
    back = loads(doc)
    t3 = time.perf_counter()
    print(name, "bytes", len(doc), "save", round(t2 - t, 4), "load", round(t3 - t2, 4))
