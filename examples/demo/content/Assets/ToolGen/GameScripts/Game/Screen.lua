-- The demo's screen on a UI canvas: a title, a subtitle in two scripts, a button whose clicks a
-- Lua listener counts, and a progress bar that fills as frames pass and starts again.
local Log = require("core.Log")
local Vector2 = Engine.Vector2

local Screen = {}
Screen.__index = Screen

-- A UI object under `parent` with its rectangle: anchors (min, max), pivot, position and size.
local function Node(name, parent, anchorMin, anchorMax, pivot, position, size)
    local go = Engine.GameObject(name)
    local rt = go:AddComponent("Engine.RectTransform")
    if parent then rt:SetParent(parent.transform, false) end
    rt.anchorMin, rt.anchorMax, rt.pivot = anchorMin, anchorMax, pivot
    rt.sizeDelta, rt.anchoredPosition = size, position
    return go
end

local function Centred(name, parent, position, size)
    local half = Vector2(0.5, 0.5)
    return Node(name, parent, half, half, half, position, size)
end

local function Label(name, parent, position, size, text, fontSize, colour)
    local go = Centred(name, parent, position, size)
    local label = go:AddComponent("Engine.UI.Text")
    label.text, label.fontSize, label.color = text, fontSize, colour
    label.alignment = 4  -- middle centre
    label.raycastTarget = false
    return label
end

function Screen.New()
    local canvasObject = Engine.GameObject("DemoCanvas")
    canvasObject:AddComponent("Engine.RectTransform")
    Engine.Object.DontDestroyOnLoad(canvasObject)
    canvasObject:AddComponent("Engine.UI.Canvas")
    local scaler = canvasObject:AddComponent("Engine.UI.CanvasScaler")
    scaler.uiScaleMode = 1
    scaler.referenceResolution = Vector2(1280, 720)
    scaler.matchWidthOrHeight = 0.5

    local background = Node("Background", canvasObject, Vector2(0, 0), Vector2(1, 1), Vector2(0.5, 0.5), Vector2(0, 0), Vector2(0, 0))
    background:AddComponent("Engine.UI.Image").color = "1B2233FF"

    local panel = Centred("Panel", canvasObject, Vector2(0, 0), Vector2(720, 440))
    panel:AddComponent("Engine.UI.Image").color = "2C3A57FF"
    local header = Node("Header", panel, Vector2(0, 1), Vector2(1, 1), Vector2(0.5, 1), Vector2(0, 0), Vector2(0, 96))
    header:AddComponent("Engine.UI.Image").color = "3F5A8AFF"

    local self = setmetatable({ root = canvasObject, clicks = 0, progress = 0 }, Screen)
    self.title = Label("Title", header, Vector2(0, 0), Vector2(680, 80), "Kelo Demo", 48, "FFFFFFFF")
    local subtitle = Centred("Subtitle", panel, Vector2(0, 110), Vector2(680, 40)):AddComponent("Engine.UI.RichText")
    subtitle.text = "<color=#F2C14E>Hello</color>, <b>world</b> · 你好，世界 · שלום"
    subtitle.fontSize = 26
    subtitle.alignment = 514  -- centre
    subtitle.raycastTarget = false

    -- The button: a tinted image, a label, and a Lua listener.
    local buttonObject = Centred("Button", panel, Vector2(0, 10), Vector2(300, 80))
    buttonObject:AddComponent("Engine.UI.Image").color = "4CAF50FF"
    local button = buttonObject:AddComponent("Engine.UI.Button")
    button:SetColors("FFFFFFFF", "E0FFE0FF", "A0C0A0FF")
    self.buttonLabel = Label("Label", buttonObject, Vector2(0, 0), Vector2(280, 70), "Press me", 32, "FFFFFFFF")
    button:AddClickListener(function() self:OnClick() end)
    self.button = button

    -- The progress bar: a track and a horizontally filled image over it, with its percentage.
    local track = Centred("ProgressTrack", panel, Vector2(0, -100), Vector2(600, 36))
    track:AddComponent("Engine.UI.Image").color = "111827FF"
    local fill = Node("Fill", track, Vector2(0, 0), Vector2(1, 1), Vector2(0.5, 0.5), Vector2(0, 0), Vector2(-8, -8))
    self.bar = fill:AddComponent("Engine.UI.Image")
    self.bar.color = "F2C14EFF"
    self.bar.type = 3        -- filled
    self.bar.fillMethod = 0  -- horizontal
    self.bar.fillAmount = 0
    self.barLabel = Label("Percent", panel, Vector2(0, -150), Vector2(600, 40), "0 %", 24, "C8D2E6FF")
    self.status = Label("Status", panel, Vector2(0, -190), Vector2(680, 36), "Not clicked yet", 22, "C8D2E6FF")

    -- The device the runner simulates (--screen, --safe-area, a window resize), kept up to date.
    -- It sits in a node that covers the safe area (anchors are shares of the screen, so they
    -- need no canvas scale).
    local safe = Node("SafeArea", canvasObject, Vector2(0, 0), Vector2(1, 1), Vector2(0.5, 0.5), Vector2(0, 0), Vector2(0, 0))
    self.safeRect = safe.transform
    local facts = Node("ScreenFacts", safe, Vector2(0, 0), Vector2(1, 0), Vector2(0.5, 0), Vector2(0, 12), Vector2(-40, 30))
    self.screenFacts = facts:AddComponent("Engine.UI.Text")
    self.screenFacts.fontSize, self.screenFacts.color, self.screenFacts.alignment = 18, "8A96B0FF", 6  -- lower left
    self.screenFacts.raycastTarget = false
    self:ShowScreenFacts()
    Log.Info("Screen: canvas built (title, button, progress bar)")
    return self
end

function Screen:OnClick()
    self.clicks = self.clicks + 1
    self.buttonLabel.text = "Clicked!"
    self.status.text = string.format("Button clicked %d time%s through Lua", self.clicks, self.clicks == 1 and "" or "s")
    self.title.text = "Kelo Demo ✓"
    Log.Info("Screen: button clicked " .. self.clicks .. " times")
end

local orientationNames = { [1] = "portrait", [2] = "portrait upside down", [3] = "landscape", [4] = "landscape right" }

function Screen:ShowScreenFacts()
    local s = Engine.Screen
    local a = s.safeArea
    local text = string.format("Screen %dx%d, %s, safe area %d,%d %dx%d, %d dpi", s.width, s.height,
        orientationNames[s.orientation] or "?", a.x, a.y, a.width, a.height, s.dpi)
    if text == self.screenFacts.text then return end
    self.screenFacts.text = text
    self.safeRect.anchorMin = Vector2(a.x / s.width, a.y / s.height)
    self.safeRect.anchorMax = Vector2((a.x + a.width) / s.width, (a.y + a.height) / s.height)
end

-- Called every frame: the bar fills over `frames` frames of the engine and starts again, so it
-- shows how far the run is from the first frame on.
function Screen:Tick(frames)
    if Engine.Object.IsNull(self.root) then return end
    self.progress = (Engine.Time.frameCount % (frames + 1)) / frames
    self.bar.fillAmount = self.progress
    self.barLabel.text = string.format("Loading %d %%", math.floor(self.progress * 100 + 0.5))
    self:ShowScreenFacts()
end

-- The listener goes first: the interpreter may be disposed before the deferred destruction runs.
function Screen:Destroy()
    if not Engine.Object.IsNull(self.button) then self.button:RemoveAllClickListeners() end
    if not Engine.Object.IsNull(self.root) then Engine.Object.Destroy(self.root) end
end

return Screen
