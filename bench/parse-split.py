import re
line = "abcd,efgh,ijkl,mnop,qrst,uvwx,yzab,cdef,ghij,klmn\n"
text = line * 200000
fields = re.findall(r'[^,\n]+', text)
print(len(fields))
