-- The demo's scene: a board of tiles laid out from the level table, and spinners made from the
-- Spinner object template (each one runs Game.Spinner through its Lua-bound component).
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

-- `count` spinners in a row above the board; none when the template cannot be loaded.
function Board:SpawnSpinners(count)
    local template = Kelo.ResourceManager.Instance:Load(kSpinnerTemplate)
    if template == nil then
        Log.Warning("Board: no template " .. kSpinnerTemplate)
        return 0
    end
    for i = 1, count do
        local spinner = Engine.Object.Instantiate(template, self.root.transform)
        spinner.name = "Spinner" .. i
        spinner.transform.localPosition = Vector3(i * 2, 3, 0)
        self.spinners[#self.spinners + 1] = spinner
    end
    return #self.spinners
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
