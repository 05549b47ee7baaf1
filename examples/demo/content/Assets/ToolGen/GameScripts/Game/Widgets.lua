-- The widget gallery (DemoScreen = "widgets"): progress bars filled linearly and radially,
-- avatars in every shape, a Bezier curve with an object moving along it, a particle effect and
-- a right-to-left label, each captioned. Everything is built by this script, textures included.
local Log = require("core.Log")
local Vector2 = Engine.Vector2

local Widgets = {}
Widgets.__index = Widgets

-- A UI object under `parent` with its rectangle: anchors (min, max), pivot, position and size.
local function Node(name, parent, anchorMin, anchorMax, pivot, position, size)
    local go = Engine.GameObject(name)
    local rt = go:AddComponent("Engine.RectTransform")
    if parent then rt:SetParent(parent.transform, false) end
    rt.anchorMin, rt.anchorMax, rt.pivot = anchorMin, anchorMax, pivot
    rt.sizeDelta, rt.anchoredPosition = size, position
    return go, rt
end

local function Centred(name, parent, position, size)
    local half = Vector2(0.5, 0.5)
    return Node(name, parent, half, half, half, position, size)
end

local function Box(name, parent, position, size, colour)
    local go, rt = Centred(name, parent, position, size)
    local image = go:AddComponent("Engine.UI.Image")
    image.color = colour
    image.raycastTarget = false
    return go, image, rt
end

local function Label(name, parent, position, size, text, fontSize, colour)
    local go = Centred(name, parent, position, size)
    local label = go:AddComponent("Engine.UI.Text")
    label.text, label.fontSize, label.color = text, fontSize, colour
    label.alignment = 4  -- middle centre
    label.raycastTarget = false
    return label
end

-- A section: a panel with its caption at the top.
local function Section(name, parent, position, size, caption)
    local panel = Box(name, parent, position, size, "243049FF")
    Label(name .. "Caption", panel, Vector2(0, size.y / 2 - 16), Vector2(size.x - 16, 26), caption, 18, "9FB3D9FF")
    return panel
end

-- A solid sprite of w x h pixels at one pixel per unit, with a lighter rim so a cut shows its edge.
local function SolidSprite(name, w, h, fill, rim)
    local texture = Engine.Texture2D(w, h, name)
    texture:Fill(fill)
    for x = 0, w - 1 do
        texture:SetPixel(x, 0, rim)
        texture:SetPixel(x, h - 1, rim)
    end
    for y = 0, h - 1 do
        texture:SetPixel(0, y, rim)
        texture:SetPixel(w - 1, y, rim)
    end
    return Engine.Sprite.Create(texture, Engine.Rect(0, 0, w, h), Vector2(0, 0), 0, 0, 0, 0, 1)
end

-- A character picture of 128 x 128 pixels: a sky, a face with eyes and a smile, shoulders.
local function Portrait()
    local n = 128
    local texture = Engine.Texture2D(n, n, "Portrait")
    for y = 0, n - 1 do
        for x = 0, n - 1 do
            local colour
            local fx, fy = (x - 64) / 34, (y - 74) / 40
            local face = fx * fx + fy * fy <= 1
            if face then
                colour = "F1C27DFF"
                local ex1, ex2, ey = (x - 51) ^ 2, (x - 77) ^ 2, (y - 82) ^ 2
                if ex1 + ey <= 20 or ex2 + ey <= 20 then colour = "2B2B2BFF" end
                local mx, my = (x - 64) / 16, (y - 62) / 9
                if mx * mx + my * my <= 1 and y < 62 and mx * mx + my * my >= 0.45 then colour = "B5473AFF" end
                if y > 100 then colour = "5A3825FF" end  -- hair
            elseif y < 34 and math.abs(x - 64) < 60 - y * 0.6 + 34 then
                colour = "3E7CB1FF"  -- shoulders
            else
                local k = math.floor(150 + y * 0.7)
                colour = string.format("%02X%02X%02XFF", 80, math.min(255, k - 40), math.min(255, k))
            end
            texture:SetPixel(x, y, colour)
        end
    end
    return texture
end

local BAR_METHODS = {
    { name = "Horizontal", method = 0, w = 200, h = 28 },
    { name = "Vertical", method = 1, w = 28, h = 110 },
    { name = "Radial 90", method = 2, w = 96, h = 96 },
    { name = "Radial 180", method = 3, w = 96, h = 96 },
    { name = "Radial 360", method = 4, w = 96, h = 96 },
}

local HEAD_TYPES = { "Circle", "Rect", "Parallelogram", "Full", "Polygon" }

function Widgets.New()
    local self = setmetatable({ bars = {}, dots = {}, sparks = {}, frame = 0 }, Widgets)
    local canvasObject = Engine.GameObject("WidgetsCanvas")
    canvasObject:AddComponent("Engine.RectTransform")
    Engine.Object.DontDestroyOnLoad(canvasObject)
    canvasObject:AddComponent("Engine.UI.Canvas")
    local scaler = canvasObject:AddComponent("Engine.UI.CanvasScaler")
    scaler.uiScaleMode = 1
    scaler.referenceResolution = Vector2(1280, 720)
    scaler.matchWidthOrHeight = 0.5
    self.root = canvasObject

    Node("Background", canvasObject, Vector2(0, 0), Vector2(1, 1), Vector2(0.5, 0.5), Vector2(0, 0), Vector2(0, 0))
        :AddComponent("Engine.UI.Image").color = "141A28FF"
    Label("Title", canvasObject, Vector2(0, 330), Vector2(900, 50), "Kelo widgets", 34, "FFFFFFFF")

    self:BuildBars(canvasObject)
    self:BuildHeads(canvasObject)
    self:BuildCurve(canvasObject)
    self:BuildParticles(canvasObject)
    self:BuildLabels(canvasObject)
    self:Tick()
    Log.Info("Widgets: gallery built (progress bars, avatars, curve, particles, labels)")
    return self
end

-- Progress bars: one per fill method, each on a track, filling at its own pace.
function Widgets:BuildBars(canvas)
    local section = Section("Bars", canvas, Vector2(-300, 190), Vector2(660, 220), "Progress bars: linear and radial")
    for i, m in ipairs(BAR_METHODS) do
        local cx = ({ -205, -50, 50, 160, 270 })[i]
        local slot = Centred("BarSlot" .. i, section, Vector2(cx, -6), Vector2(m.w + 8, m.h + 8))
        local track = slot:AddComponent("Engine.UI.Image")
        track.color, track.raycastTarget = "0C111CFF", false
        local go = Node("Bar" .. i, slot, Vector2(0.5, 0.5), Vector2(0.5, 0.5), Vector2(0, 0),
            Vector2(-m.w / 2, -m.h / 2), Vector2(m.w, m.h))
        local bar = go:AddComponent("Kelo.ProgressBar")
        bar.sprite = SolidSprite("BarSprite" .. i, m.w, m.h, "F2C14EFF", "FFE9A8FF")
        bar.fillMethod = m.method
        bar.color = ({ "FFFFFFFF", "7FE0A0FF", "7FC8FFFF", "FF9F7FFF", "D9A0FFFF" })[i]
        self.bars[i] = bar
        Label("BarCaption" .. i, section, Vector2(cx, -86), Vector2(110, 24), m.name, 16, "C8D2E6FF")
    end
end

-- Avatars: the same picture cut into each shape, zoomed on the face.
function Widgets:BuildHeads(canvas)
    local section = Section("Heads", canvas, Vector2(330, 190), Vector2(580, 220), "Avatars in every shape")
    local picture = Portrait()
    for i, name in ipairs(HEAD_TYPES) do
        local x = -232 + (i - 1) * 116
        local go = Centred("Head" .. name, section, Vector2(x, -4), Vector2(100, 100))
        local head = go:AddComponent("Kelo.Head")
        head.raycastTarget = false
        head:SetTexture(picture)
        head.textureOriginSize = Vector2(128, 128)
        head.centerPosition = Vector2(64, 52)  -- pixels from the picture's top: the face
        head.factor = 1.1
        head.headType = i - 1
        if name == "Polygon" then
            -- a hexagon on the collider, saved as the avatar's own triangles
            local collider = go:AddComponent("Engine.PolygonCollider2D")
            local points = {}
            for k = 0, 5 do
                local a = math.pi / 6 + k * math.pi / 3
                points[#points + 1] = Vector2(50 * math.cos(a), 50 * math.sin(a))
            end
            collider:SetPoints(points)
            local err = head:SavePolygon()
            if err then Log.Error("Widgets: " .. err) end
        end
        head:UpdateShow(0)
        Label("HeadCaption" .. i, section, Vector2(x, -84), Vector2(112, 24), head:GetHeadTypeString(), 15, "C8D2E6FF")
    end
end

-- A Bezier curve through four control points, drawn as dots, with a marker moving along it.
function Widgets:BuildCurve(canvas)
    local section = Section("Curve", canvas, Vector2(-420, -110), Vector2(420, 300), "Bezier curve with a mover")
    local holder = Centred("CurveHolder", section, Vector2(0, -14), Vector2(380, 240))
    self.controls = {}
    for k, p in ipairs({ Vector2(-170, -90), Vector2(-80, 120), Vector2(60, -140), Vector2(170, 80) }) do
        local c = Box("Control" .. k, holder, p, Vector2(10, 10), "5A6B8CFF")
        self.controls[k] = c
    end
    self.curveHolder = holder
    for k = 1, 40 do
        local _, image = Box("Dot" .. k, holder, Vector2(0, 0), Vector2(6, 6), "7FC8FFFF")
        self.dots[k] = image
    end
    local mover, moverImage = Box("Mover", holder, Vector2(0, 0), Vector2(22, 22), "F2C14EFF")
    self.mover, self.moverImage = mover, moverImage
end

-- The curve is made once the canvas has laid itself out (control points are world positions).
function Widgets:StartCurve()
    local points = {}
    for k, c in ipairs(self.controls) do points[k] = c.transform.position end
    local curve = self.curveHolder:AddComponent("Bessel.DrawBesselCurve")
    curve.pointCount = 60
    curve:SetControlPoints(points)
    -- the mover rides the curve at its own value, placed every frame
    local rider = self.mover:AddComponent("Bessel.BesselMoveObject")
    rider.besselScripts = curve
    rider.isOpenUpdate = true
    self.rider = rider
    for k, dot in ipairs(self.dots) do
        dot.transform.position = curve:GetCurPos((k - 1) / (#self.dots - 1))
    end
    self.curve = curve
end

-- A fountain of sparks: a particle system whose live particles are shown as small images.
-- (The canvas particle component, Kelo.UIParticleSystem, could draw them as one mesh instead.)
function Widgets:BuildParticles(canvas)
    local section = Section("Particles", canvas, Vector2(20, -110), Vector2(420, 300), "Particle effect")
    local emitterObject = Centred("Emitter", section, Vector2(0, -110), Vector2(10, 10))
    local ps = emitterObject:AddComponent("Engine.ParticleSystem")
    ps.maxParticles = 80
    ps.rateOverTime = 45
    ps.shapeAngle = 22
    ps.gravityModifier = 12
    ps:SetStartLifetime(1.2, 1.8)
    ps:SetStartSpeed(150, 230)
    ps:SetStartSize(5, 12)
    ps.useAutoRandomSeed = false
    ps.randomSeed = 42
    ps:Play()
    for _ = 1, 90 do ps:Simulate(1 / 60) end  -- already flowing on the first frame
    self.particles = ps
    self.emitter = emitterObject
    local palette = { "FFD166", "F2C14E", "FF9F1C", "FFE9A8" }
    for k = 1, 80 do
        local go, image, rt = Box("Spark" .. k, emitterObject, Vector2(0, 0), Vector2(8, 8), palette[k % 4 + 1] .. "FF")
        self.sparks[k] = { go = go, image = image, rt = rt, colour = palette[k % 4 + 1] }
    end
end

function Widgets:ShowParticles()
    local flat = self.particles:GetParticles(#self.sparks)
    local shown = #flat // 4
    for k, spark in ipairs(self.sparks) do
        if k <= shown then
            local i = (k - 1) * 4
            local x, y, size, alpha = flat[i + 1], flat[i + 2], flat[i + 3], flat[i + 4]
            spark.rt.anchoredPosition = Vector2(x, y)
            spark.rt.sizeDelta = Vector2(size, size)
            spark.image.color = spark.colour .. string.format("%02X", math.floor(math.max(0, math.min(1, alpha)) * 255))
        else
            spark.image.color = spark.colour .. "00"
        end
    end
end

-- A right-to-left label, and the places kept for the widgets that join at merge.
function Widgets:BuildLabels(canvas)
    local section = Section("Labels", canvas, Vector2(430, -110), Vector2(380, 300), "Right-to-left label")
    local rtl = Centred("RtlLabel", section, Vector2(0, 88), Vector2(350, 40)):AddComponent("Engine.UI.RichText")
    rtl.text = "שלום עולם · <color=#F2C14E>مرحبا</color>"
    rtl.fontSize = 26
    rtl.alignment = 514  -- centre
    rtl.raycastTarget = false

    -- A radar chart of five values (each value is its axis' length in pixels).
    local radarSlot = Box("RadarSlot", section, Vector2(-90, -40), Vector2(160, 150), "1A2233FF")
    local radarObject = Centred("Radar", radarSlot, Vector2(0, -4), Vector2(10, 10))
    local radar = radarObject:AddComponent("Kelo.Radar")
    radar.color = "5FB3F0FF"
    radar.raycastTarget = false
    radar.count = 6
    radar.elements = {62, 44, 56, 34, 50}
    radar:SetRadar()
    -- A switch: the knob slides between the ends of its track now and then (see Tick).
    local track = Box("SwitchTrack", section, Vector2(95, -40), Vector2(120, 50), "111827FF")
    local knob = Box("SwitchKnob", track, Vector2(0, 0), Vector2(50, 42), "4CAF50FF")
    self.switch = knob:AddComponent("Kelo.SwitchButton")
    self.switch:SetSwitchState(true)
end

-- Called every frame: the bars fill at their own pace, the particles are shown where they are.
function Widgets:Tick()
    if Engine.Object.IsNull(self.root) then return end
    self.frame = self.frame + 1
    if self.switch and not Engine.Object.IsNull(self.switch) and self.frame % 45 == 20 then self.switch:DoSwitch() end
    for i, bar in ipairs(self.bars) do
        local period = 90 + i * 17
        bar.fillAmount = ((self.frame + i * 23) % (period + 1)) / period
    end
    if self.frame == 2 then self:StartCurve() end
    if self.rider then self.rider.movePosValue = (self.frame % 150) / 150 end
    if self.particles then self:ShowParticles() end
end

function Widgets:Destroy()
    if not Engine.Object.IsNull(self.root) then Engine.Object.Destroy(self.root) end
end

return Widgets
