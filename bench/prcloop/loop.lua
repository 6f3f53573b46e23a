-- The loop of loop.prc in Lua 5.4: a million turns of assignments, arithmetic, a comparison
-- and a jump. Prints the sum, so that both runs can be checked against each other.
local i, s, k = 0, 0, 0
::top::
i = i + 1
s = s + i * 2
k = k + 1
if k >= 1000 then k = 0 end
if i < 1000000 then goto top end
print(string.format("%d", s))
