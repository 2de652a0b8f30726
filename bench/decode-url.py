import time
from urllib.parse import unquote, urlsplit

urls = ["http://user@host%d:8080/a/b/c.html?q=1#top" % i for i in range(1, 100001)]
t = time.perf_counter()
for u in urls:
    p = urlsplit(u)
    user, _, hostport = p.netloc.rpartition("@")
    host, _, port = hostport.rpartition(":")
    parts = (p.scheme, unquote(user), unquote(host), int(port), unquote(p.path), unquote(p.query), unquote(p.fragment))
print("urlsplit+unquote:", time.perf_counter() - t)
