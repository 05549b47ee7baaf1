-- The demo's scene: a board of tiles laid out from the level table, and spinners taken from the
-- pool of the Spinner object template (each one runs Game.Spinner through its Lua-bound
-- component). Spinners are recycled into the pool and spawned again, which reuses them.
local Log = require("core.Log")
local Vector3 = Engine.Vector3

local Board = {}
Board.__index = Board

local kSpinnerTemplate = "Assets/Game/Prefabs/Spinner.prefab"

function Board.New(levels)
    local root = Engine.GameObject("Board")
    Engine.Object.DontDestroyOnLoad(root)
    local self = setmetatable({ root = root, tiles = {}, spinners = {} }, Board)
    for row, level in ipairs(levels) do
        for column = 1, level.tiles do
            local tile = Engine.GameObject(level.name .. "-" .. column)
            tile.transform:SetParent(root.transform, false)
            tile.transform.localPosition = Vector3(column * 1.5, level.height, row * 2)
            self.tiles[#self.tiles + 1] = tile
        end
    end
    Log.Info(string.format("Board: %d tiles in %d rows", #self.tiles, #levels))
    return self
end

-- `count` spinners in a row above the board, from the pool; none when the template cannot be loaded.
function Board:SpawnSpinners(count)
    local pool = Kelo.PoolManager.Instance
    for i = 1, count do
        local spinner = pool:Load(kSpinnerTemplate, self.root.transform)
        if spinner == nil then
            Log.Warning("Board: no template " .. kSpinnerTemplate)
            break
        end
        self:Place(spinner, i)
    end
    self.made = #self.spinners
    return #self.spinners
end

function Board:Place(spinner, index)
    spinner.name = "Spinner" .. index
    spinner.transform.localPosition = Vector3(index * 2, 3, 0)
    self.spinners[#self.spinners + 1] = spinner
end

-- Recycles the oldest spinner and asks the pool for another one (answered on a later frame),
-- which reuses the recycled object instead of making a new one.
function Board:Rotate()
    local oldest = table.remove(self.spinners, 1)
    if oldest == nil then return end
    local name = oldest.name
    oldest:Recycle()
    self.made = self.made + 1
    local index = self.made
    Kelo.PoolManager.Instance:LoadAsync(kSpinnerTemplate, function(spinner)
        if spinner == nil then
            Log.Warning("Board: the pool gave no spinner")
            return
        end
        Log.Info(string.format("Recycled %s, spawned Spinner%d (%s object)", name, index,
            spinner == oldest and "reused" or "new"))
        self:Place(spinner, index)
    end, self.root.transform)
end

-- The spinners' turn so far, in degrees (their Lua tables keep it).
function Board:Turns()
    local turns = {}
    for _, spinner in ipairs(self.spinners) do
        local target = spinner:GetComponent(Types.LuaTarget)
        local tbl = target and target.Table
        turns[#turns + 1] = tbl and string.format("%.0f", tbl.turned) or "?"
    end
    return table.concat(turns, "/")
end

function Board:Destroy()
    if not Engine.Object.IsNull(self.root) then Engine.Object.Destroy(self.root) end
end

return Board
