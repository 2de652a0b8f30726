# The same as view-sync.tul: a __setattr__ hook keeps a field's data in step with its text.
class Face:
    def __setattr__(self, name, value):
        object.__setattr__(self, name, value)
        if name == 'text':
            try:
                object.__setattr__(self, 'data', int(value))
            except ValueError:
                object.__setattr__(self, 'data', None)

f = Face()
f.type = 'field'
for i in range(100000):
    f.text = "12"
print(f.data)
