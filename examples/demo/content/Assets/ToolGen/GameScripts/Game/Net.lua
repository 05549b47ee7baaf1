-- The demo's wire format: player records as Protocol Buffers messages ("pb", with the descriptor
-- set shipped as a text asset) and as JSON ("rapidjson").
local pb = require("pb")
local json = require("rapidjson")

local Net = {}

local kDescriptor = "Assets/Game/Proto/demo.bytes"
local kPlayer = "kelo.demo.Player"

-- Loads the message descriptions once per interpreter.
function Net.LoadProtocol()
    if Net.loaded then return end
    local asset = Kelo.ResourceManager.Instance:Load(kDescriptor)
    assert(asset, "the protocol descriptor " .. kDescriptor .. " is missing")
    assert(pb.load(asset.bytes))
    Net.loaded = true
end

function Net.EncodePlayer(player)
    Net.LoadProtocol()
    return pb.encode(kPlayer, player)
end

function Net.DecodePlayer(bytes)
    Net.LoadProtocol()
    return pb.decode(kPlayer, bytes)
end

-- The player through the wire and back, then as JSON; answers the wire size and the JSON text.
function Net.RoundTrip(player)
    local bytes = Net.EncodePlayer(player)
    local back = Net.DecodePlayer(bytes)
    assert(back.name == player.name and back.level == player.level, "the player changed on the wire")
    local items = {}
    for i, item in ipairs(back.items) do items[i] = { id = item.id, count = item.count } end
    local text = json.encode({ name = back.name, level = back.level, items = items })
    local again = json.decode(text)
    assert(again.items[#items].id == player.items[#items].id, "the player changed in JSON")
    return #bytes, text
end

-- The player record through a WebSocket echo server and back (KELO_DEMO_ECHO=ws://127.0.0.1:PORT/
-- names one): the host's socket factory, its four callbacks, one binary message, a normal close.
function Net.Echo(uri, player, log)
    local bytes = Net.EncodePlayer(player)
    local ws = Kelo.NetworkManager.Instance:WebSocket(uri)
    ws:OnOpen(function()
        log("echo: connected to " .. uri .. ", sending " .. #bytes .. " bytes")
        ws:Send(bytes)
    end)
    ws:OnMessage(function(buf)
        if buf.Len == 0 then return end  -- the closing handshake's empty message
        local back = Net.DecodePlayer(buf:ToString())
        log(string.format("echo: %d bytes back, player %s level %d", buf.Len, back.name, back.level))
        Kelo.NetworkManager.Instance:WebSocketClose(ws)
    end)
    ws:OnError(function(code, text) log(string.format("echo: error %d %s", code, text)) end)
    ws:OnClose(function() log("echo: closed") end)
    ws:Connect()
    return ws
end

return Net
