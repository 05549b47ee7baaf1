-- The game's per-frame scheduler. The host calls Scheduler.Tick once a frame after Main has
-- named it with Kelo.CoroutineManager.Instance:SetLuaSchedule("Scheduler", "Tick"), so the
-- module also publishes itself as the global table Scheduler.
local Scheduler = rawget(_G, "Scheduler") or { frame = 0, tasks = {} }

-- Runs fn(frame) every `frames` frames; returns a handle for Cancel.
function Scheduler.Every(frames, fn)
    local task = { every = frames, next = Scheduler.frame + frames, fn = fn }
    Scheduler.tasks[#Scheduler.tasks + 1] = task
    return task
end

-- Runs fn(frame) once, `frames` frames from now.
function Scheduler.After(frames, fn)
    local task = { next = Scheduler.frame + frames, fn = fn }
    Scheduler.tasks[#Scheduler.tasks + 1] = task
    return task
end

function Scheduler.Cancel(task)
    task.cancelled = true
end

function Scheduler.Clear()
    Scheduler.tasks = {}
end

function Scheduler.Tick()
    Scheduler.frame = Scheduler.frame + 1
    local due = {}
    for _, task in ipairs(Scheduler.tasks) do
        if not task.cancelled and Scheduler.frame >= task.next then due[#due + 1] = task end
    end
    for _, task in ipairs(due) do
        if task.every then task.next = Scheduler.frame + task.every else task.cancelled = true end
        task.fn(Scheduler.frame)
    end
    local live = {}
    for _, task in ipairs(Scheduler.tasks) do
        if not task.cancelled then live[#live + 1] = task end
    end
    Scheduler.tasks = live
end

rawset(_G, "Scheduler", Scheduler)
return Scheduler
