# The python3 twin of json-rw.tul: json.loads and json.dumps of the same document.
import json

parts = []
for i in range(1, 120001):
    parts.append('{"id": %d, "name": "user %d", "score": %r, "tags": ["a", "b\u00e9", "%d"], "ok": %s, '
                 '"nested": {"x": [1, 2, 3], "y": null}}' % (i, i, i * 0.37, i, "true" if i % 2 else "false"))
t = "[" + ", ".join(parts) + "]"
v = json.loads(t)
o = json.dumps(v, ensure_ascii=False)
print(len(t), len(o))
