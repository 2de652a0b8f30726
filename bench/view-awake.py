# The same chain as view-awake.tul: eight handler calls, a dict lookup and a method call per event.
class Event:
    def __init__(self, type, face):
        self.type = type
        self.face = face

class Actors:
    def __init__(self):
        self.n = 0
    def on_down(self, face, event):
        self.n += 1
        return 'done'

class Face:
    def __init__(self):
        self.type = 'base'
        self.actors = Actors()
        self.parent = None

def handler(face, event):
    return None

handlers = [('h%d' % i, handler) for i in range(8)]
evt_names = {'down': 'on_down', 'up': 'on_up'}

def awake(event):
    face = event.face
    for name, h in handlers:
        r = h(face, event)
        if r is not None:
            return r
    actor = getattr(face.actors, evt_names[event.type], None)
    r = actor(face, event) if actor else None
    if face.parent is not None and r not in ('done', 'continue'):
        awake(event)
    return r

f = Face()
e = Event('down', f)
for _ in range(100000):
    awake(e)
print(f.actors.n)
