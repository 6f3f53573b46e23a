-- The string building of strings.prc in Lua 5.4. Prints the sum of the line lengths.
local i, s, k = 0, 0, 0
local l = ""
while true do
  i = i + 1
  k = k + 1
  if k >= 9 then k = 0 end
  l = l .. string.sub("abcdefghij", k + 1, k + 2)
  if #l >= 100 then
    s = s + #l
    l = ""
  end
  if i >= 200000 then break end
end
print(string.format("%d", s))
