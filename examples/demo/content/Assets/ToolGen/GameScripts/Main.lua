-- The demo's main script. The host runs it again before each entry point ("Init", "Free",
-- "Quit"), so it only defines functions and keeps its state in the global table Demo, made once.
local Log = require("core.Log")
local Scheduler = require("core.Scheduler")
local Board = require("Game.Board")
local Net = require("Game.Net")
local Screen = require("Game.Screen")
local Language = require("Game.Language")
local Release = require("Game.Release")
local DataCache = require("Game.DataCache")

Demo = Demo or { started = false, runs = 0 }
Demo.runs = Demo.runs + 1

function Init()
    if Demo.started then return end
    Demo.started = true
    local config = Kelo.VeskConfig.Instance
    Log.Info(string.format("Init: settings of %s from VeskConfig (language %d), on %s, main script run %d",
        config:GetS("Project"), config:GetInt("Language"), Engine.Application.platformName, Demo.runs))
    -- The demo has no game server: the player's answers are made up here.
    DataCache.Set("User.getInfo", { i = { uId = "demo-1001", sId = 3, name = "hero", level = 12 } })
    DataCache.Set("Bag.list", { items = { { id = "sword", count = 1 }, { id = "potion", count = 3 } }, gold = 250 })
    -- The launcher has finished: the game replaces it with its own scene and builds itself there,
    -- on the first scheduled frame after the switch.
    if Engine.SceneManager.GetActiveScene().name ~= "Main" then
        Engine.SceneManager.LoadScene("Main")
        Kelo.CoroutineManager.Instance:SetLuaSchedule("Scheduler", "Tick")
        Scheduler.After(1, function()
            Scheduler.frame = 0  -- the game's frames count from its own scene
            Build(config)
        end)
        return
    end
    Build(config)
end

-- Everything the game shows and runs; the setting DemoScreen = "widgets" shows the widget
-- gallery instead.
function Build(config)
    if config:GetS("DemoScreen") == "widgets" then
        Demo.widgets = require("Game.Widgets").New()
        Scheduler.Every(1, function() Demo.widgets:Tick() end)
        Kelo.CoroutineManager.Instance:SetLuaSchedule("Scheduler", "Tick")
        return
    end

    Demo.board = Board.New(require("config.cfg_levels"))
    local spinners = Demo.board:SpawnSpinners(config:GetInt("SpinnerCount"))
    Log.Info("Spawned " .. spinners .. " spinners")

    local size, text = Net.RoundTrip({
        name = "hero", level = 12, score = 99.5,
        items = { { id = "sword", count = 1 }, { id = "potion", count = 3 } },
    })
    Log.Info(string.format("Player on the wire: %d bytes; as JSON: %s", size, text))
    local echo = os.getenv("KELO_DEMO_ECHO")
    if echo and echo ~= "" then
        Demo.echo = Net.Echo(echo, { name = "hero", level = 12, score = 99.5, items = {} }, Log.Info)
    end

    Demo.screen = Screen.New()
    Release.Show(Demo.screen)
    Demo.screen:Tick(120)  -- the frame the screen appears in shows its bar too
    Scheduler.Every(1, function() Demo.screen:Tick(120) end)
    Demo.language = Language.New(Demo.screen, config:GetInt("Language"))
    Scheduler.Every(config:GetInt("LanguageSwitchEvery"), function() Demo.language:Switch() end)

    local every = config:GetInt("ReportEvery")
    Scheduler.Every(every, function(frame)
        Log.Every("report", every, function()
            return string.format("frame %d: %.2f s since Init, spinners turned %s", frame,
                Kelo.TimeManager.Instance.Seconds, Demo.board:Turns())
        end)
    end)
    Scheduler.Every(config:GetInt("RecycleEvery"), function()
        Demo.board:Rotate()
    end)
    Kelo.CoroutineManager.Instance:SetLuaSchedule("Scheduler", "Tick")
end

function Free()
    Log.Info(string.format("Free after %d scheduled frames", Scheduler.frame))
    Kelo.CoroutineManager.Instance:UnSetLuaSchedule()
    Scheduler.Clear()
    if Demo.board then Demo.board:Destroy() end
    if Demo.language then Demo.language:Destroy() end
    if Demo.screen then Demo.screen:Destroy() end
    if Demo.widgets then Demo.widgets:Destroy() end
    Demo = nil
end

function Quit()
    Log.Info(string.format("Quit at frame %d (main script run %d)", Engine.Time.frameCount, Demo and Demo.runs or 0))
end

function AppOnFocus(hasFocus)
    Log.Info("focus " .. tostring(hasFocus))
end

function AppOnPause(paused)
    Log.Info("pause " .. tostring(paused))
end
