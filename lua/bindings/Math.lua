-- Vector2, Vector3 and Quaternion (see LuaMath.cpp); compiled to bytecode when the host is built.
local euler, toEuler, mulQQ, mulQV, angleAxis, slerp = ...
local sqrt, acos, deg, type, setmetatable, error, format = math.sqrt, math.acos, math.deg, type, setmetatable, error, string.format

local function clamp01(t) if t < 0 then return 0 elseif t > 1 then return 1 end return t end

-- A class whose instances read `getters` as properties and whose table reads `constants` as fresh values.
local function class(name, getters, constants)
  local c = {}
  c.__name = name
  c.__index = function(v, k) local g = getters[k]; if g then return g(v) end return c[k] end
  setmetatable(c, {
    __call = function(_, ...) return c.New(...) end,
    __index = function(_, k) local f = constants[k]; if f then return f() end end,
  })
  return c
end

-- Vector2
local g2, k2 = {}, {}
local V2 = class("Engine.Vector2", g2, k2)
local function v2(x, y) return setmetatable({x = x, y = y}, V2) end
function V2.New(x, y) return v2(x or 0, y or 0) end
k2.zero = function() return v2(0, 0) end
k2.one = function() return v2(1, 1) end
k2.up = function() return v2(0, 1) end
k2.down = function() return v2(0, -1) end
k2.left = function() return v2(-1, 0) end
k2.right = function() return v2(1, 0) end
function V2.Dot(a, b) return a.x * b.x + a.y * b.y end
function V2.SqrMagnitude(v) return v.x * v.x + v.y * v.y end
function V2.Magnitude(v) return sqrt(v.x * v.x + v.y * v.y) end
function V2.Distance(a, b) local dx, dy = a.x - b.x, a.y - b.y return sqrt(dx * dx + dy * dy) end
function V2.Normalize(v) local m = V2.Magnitude(v) if m > 1e-5 then return v2(v.x / m, v.y / m) end return v2(0, 0) end
function V2.Lerp(a, b, t) t = clamp01(t) return v2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t) end
function V2.LerpUnclamped(a, b, t) return v2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t) end
function V2.Scale(a, b) return v2(a.x * b.x, a.y * b.y) end
function V2.Clone(v) return v2(v.x, v.y) end
function V2.Set(v, x, y) v.x, v.y = x, y return v end
g2.magnitude, g2.sqrMagnitude, g2.normalized = V2.Magnitude, V2.SqrMagnitude, V2.Normalize
V2.__add = function(a, b) return v2(a.x + b.x, a.y + b.y) end
V2.__sub = function(a, b) return v2(a.x - b.x, a.y - b.y) end
V2.__mul = function(a, b)
  if type(a) == "number" then return v2(a * b.x, a * b.y) end
  if type(b) == "number" then return v2(a.x * b, a.y * b) end
  error("Vector2 can only be multiplied by a number (use Vector2.Scale)", 2)
end
V2.__div = function(a, d) return v2(a.x / d, a.y / d) end
V2.__unm = function(a) return v2(-a.x, -a.y) end
V2.__eq = function(a, b) local dx, dy = a.x - b.x, a.y - b.y return dx * dx + dy * dy < 1e-10 end
V2.__tostring = function(v) return format("(%.2f, %.2f)", v.x, v.y) end

-- Vector3
local g3, k3 = {}, {}
local V3 = class("Engine.Vector3", g3, k3)
local function v3(x, y, z) return setmetatable({x = x, y = y, z = z}, V3) end
function V3.New(x, y, z) return v3(x or 0, y or 0, z or 0) end
k3.zero = function() return v3(0, 0, 0) end
k3.one = function() return v3(1, 1, 1) end
k3.up = function() return v3(0, 1, 0) end
k3.down = function() return v3(0, -1, 0) end
k3.left = function() return v3(-1, 0, 0) end
k3.right = function() return v3(1, 0, 0) end
k3.forward = function() return v3(0, 0, 1) end
k3.back = function() return v3(0, 0, -1) end
function V3.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z end
function V3.Cross(a, b) return v3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x) end
function V3.SqrMagnitude(v) return v.x * v.x + v.y * v.y + v.z * v.z end
function V3.Magnitude(v) return sqrt(v.x * v.x + v.y * v.y + v.z * v.z) end
function V3.Distance(a, b)
  local dx, dy, dz = a.x - b.x, a.y - b.y, a.z - b.z
  return sqrt(dx * dx + dy * dy + dz * dz)
end
function V3.Normalize(v)
  local m = V3.Magnitude(v)
  if m > 1e-5 then return v3(v.x / m, v.y / m, v.z / m) end
  return v3(0, 0, 0)
end
function V3.Lerp(a, b, t) t = clamp01(t) return v3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t) end
function V3.LerpUnclamped(a, b, t) return v3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t) end
function V3.MoveTowards(from, to, maxDelta)
  local dx, dy, dz = to.x - from.x, to.y - from.y, to.z - from.z
  local d = sqrt(dx * dx + dy * dy + dz * dz)
  if d <= maxDelta or d == 0 then return v3(to.x, to.y, to.z) end
  return v3(from.x + dx / d * maxDelta, from.y + dy / d * maxDelta, from.z + dz / d * maxDelta)
end
function V3.Angle(a, b)
  local m = V3.Magnitude(a) * V3.Magnitude(b)
  if m < 1e-15 then return 0 end
  local c = V3.Dot(a, b) / m
  if c > 1 then c = 1 elseif c < -1 then c = -1 end
  return deg(acos(c))
end
function V3.Scale(a, b) return v3(a.x * b.x, a.y * b.y, a.z * b.z) end
function V3.Clone(v) return v3(v.x, v.y, v.z) end
function V3.Set(v, x, y, z) v.x, v.y, v.z = x, y, z return v end
g3.magnitude, g3.sqrMagnitude, g3.normalized = V3.Magnitude, V3.SqrMagnitude, V3.Normalize
V3.__add = function(a, b) return v3(a.x + b.x, a.y + b.y, a.z + b.z) end
V3.__sub = function(a, b) return v3(a.x - b.x, a.y - b.y, a.z - b.z) end
V3.__mul = function(a, b)
  if type(a) == "number" then return v3(a * b.x, a * b.y, a * b.z) end
  if type(b) == "number" then return v3(a.x * b, a.y * b, a.z * b) end
  error("Vector3 can only be multiplied by a number (use Vector3.Scale)", 2)
end
V3.__div = function(a, d) return v3(a.x / d, a.y / d, a.z / d) end
V3.__unm = function(a) return v3(-a.x, -a.y, -a.z) end
V3.__eq = function(a, b)
  local dx, dy, dz = a.x - b.x, a.y - b.y, a.z - b.z
  return dx * dx + dy * dy + dz * dz < 1e-10
end
V3.__tostring = function(v) return format("(%.2f, %.2f, %.2f)", v.x, v.y, v.z) end

-- Quaternion
local gq, kq = {}, {}
local Q = class("Engine.Quaternion", gq, kq)
local function q4(x, y, z, w) return setmetatable({x = x, y = y, z = z, w = w}, Q) end
function Q.New(x, y, z, w) return q4(x or 0, y or 0, z or 0, w or 1) end
kq.identity = function() return q4(0, 0, 0, 1) end
function Q.Euler(x, y, z) if type(x) == "table" then x, y, z = x.x, x.y, x.z end return euler(x, y, z) end
function Q.AngleAxis(angle, axis) return angleAxis(angle, axis) end
function Q.Slerp(a, b, t) return slerp(a, b, clamp01(t)) end
function Q.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w end
function Q.Inverse(q)
  local n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w
  if n == 0 then return q4(0, 0, 0, 1) end
  return q4(-q.x / n, -q.y / n, -q.z / n, q.w / n)
end
function Q.Angle(a, b)
  local d = Q.Dot(a, b)
  if d < 0 then d = -d end
  if d > 1 then d = 1 end
  return deg(2 * acos(d))
end
function Q.Clone(q) return q4(q.x, q.y, q.z, q.w) end
gq.eulerAngles = function(q) return toEuler(q) end
Q.__mul = function(a, b)
  if b.w ~= nil then return mulQQ(a, b) end
  return mulQV(a, b)
end
Q.__eq = function(a, b) return Q.Dot(a, b) > 0.999999 end
Q.__tostring = function(q) return format("(%.5f, %.5f, %.5f, %.5f)", q.x, q.y, q.z, q.w) end

local E = rawget(_G, "Engine")
if E == nil then E = {} rawset(_G, "Engine", E) end
E.Vector2, E.Vector3, E.Quaternion = V2, V3, Q
return V2, V3, Q
