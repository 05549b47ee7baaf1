-- Release 2 of the demo content, delivered by the content server: a new line of text on the
-- screen and a new picture in a bundle of its own.
local Log = require("core.Log")
local Vector2 = Engine.Vector2

local Release = { number = 2, picture = "Assets/Game/Textures/NewInRelease2.png" }

function Release.Show(screen)
    local half = Vector2(0.5, 0.5)
    local go = Engine.GameObject("ReleaseNote")
    local rt = go:AddComponent("Engine.RectTransform")
    rt:SetParent(screen.root.transform, false)
    rt.anchorMin, rt.anchorMax, rt.pivot = half, half, half
    rt.sizeDelta, rt.anchoredPosition = Vector2(680, 40), Vector2(0, -310)
    local label = go:AddComponent("Engine.UI.Text")
    label.text, label.fontSize, label.color = "New in release 2: updated from the content server", 26, "F2C14EFF"
    label.alignment = 4
    label.raycastTarget = false

    local picture = Kelo.ResourceManager.Instance:Load(Release.picture)
    if picture then
        local frame = Engine.GameObject("ReleasePicture")
        local prt = frame:AddComponent("Engine.RectTransform")
        prt:SetParent(screen.root.transform, false)
        prt.anchorMin, prt.anchorMax, prt.pivot = half, half, half
        prt.sizeDelta, prt.anchoredPosition = Vector2(64, 64), Vector2(400, 180)
        local image = frame:AddComponent("Engine.UI.RawImage")
        image.texture = picture
        image.raycastTarget = false
    end
    Log.Info(string.format("Content release %d: a new text and the picture %s (%s)", Release.number, Release.picture,
        picture and "loaded" or "missing"))
end

return Release
