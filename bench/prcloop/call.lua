-- The CALL loop of call.prc in Lua 5.4: a function taking one argument into a local variable.
-- Prints the sum.
local s = 0
local function add(x)
  local y = x
  s = s + y
end
local i = 0
while i < 300000 do
  i = i + 1
  add(i)
end
print(string.format("%d", s))
