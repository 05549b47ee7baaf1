-- The game's cache of server answers, by route ("User.getInfo"): what the screens read, what the
-- debug data panel browses (DataCache._cache_obj) and what the error reports take the player's
-- ids from (DataCache.Get(route, "i.uId")). Published as the global table DataCache.
local DataCache = rawget(_G, "DataCache") or { _cache_obj = {} }

function DataCache.Set(route, answer)
    DataCache._cache_obj[route] = answer
end

-- The value at a dotted path inside a route's answer; nil when any step is missing.
function DataCache.Get(route, path)
    local node = DataCache._cache_obj[route]
    for key in string.gmatch(path or "", "[^%.]+") do
        if type(node) ~= "table" then return nil end
        node = node[key]
    end
    return node
end

rawset(_G, "DataCache", DataCache)
return DataCache
