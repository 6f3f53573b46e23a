-- The array fill and sum of arrays.prc in Lua 5.4. Prints the sum.
local a = {}
for i = 0, 10000 do a[i] = 0 end
local r, s = 0, 0
while r < 50 do
  local i = 0
  while i < 10000 do
    a[i] = i * 2
    i = i + 1
  end
  i = 0
  while i < 10000 do
    s = s + a[i]
    i = i + 1
  end
  r = r + 1
end
print(string.format("%d", s))
