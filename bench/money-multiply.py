from decimal import ROUND_DOWN, Decimal

place = Decimal("0.00001")
m = Decimal("1000")
f = Decimal("1.00001")
for _ in range(1000000):
    m = (m * f).quantize(place, rounding=ROUND_DOWN)
print(m)
