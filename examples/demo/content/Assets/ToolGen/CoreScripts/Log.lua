-- The game's log: one tag, and lines limited to one per so many frames for per-frame chatter.
local Log = {}

local tag = "[Demo] "
local lastFrame = {}

function Log.Info(message)
    Engine.Debug.Log(tag .. message)
end

function Log.Warning(message)
    Engine.Debug.LogWarning(tag .. message)
end

-- Writes `message` (a text, or a function making it) at most once every `frames` frames per key.
function Log.Every(key, frames, message)
    local now = Engine.Time.frameCount
    local last = lastFrame[key]
    if last and now - last < frames then return false end
    lastFrame[key] = now
    Log.Info(type(message) == "function" and message() or message)
    return true
end

return Log
