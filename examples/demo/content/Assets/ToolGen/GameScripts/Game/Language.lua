-- The demo's two languages: the start-up language from the settings, a switch from Lua every few
-- seconds, and the title and a language line that follow it through locale components.
local Log = require("core.Log")
local Vector2 = Engine.Vector2

local Language = {}
Language.__index = Language

function Language.New(screen, startLanguage)
    local loc = Kelo.Locale.Instance
    local self = setmetatable({ loc = loc, switches = 0 }, Language)
    loc:SetLanguage(startLanguage)
    -- the title's authored text is its source text
    self.title = screen.title.gameObject:AddComponent("Kelo.TextLocale")

    local go = Engine.GameObject("LanguageLine")
    local rt = go:AddComponent("Engine.RectTransform")
    rt:SetParent(screen.root.transform, false)
    rt.anchorMin, rt.anchorMax, rt.pivot = Vector2(0.5, 1), Vector2(0.5, 1), Vector2(0.5, 1)
    rt.sizeDelta, rt.anchoredPosition = Vector2(680, 40), Vector2(0, -16)
    local label = go:AddComponent("Engine.UI.Text")
    label.fontSize, label.color, label.alignment, label.raycastTarget = 24, "C8D2E6FF", 4, false
    self.line = go:AddComponent("Kelo.TextLocale")
    self.line:SetText("Language: {0}", { Kelo.LocaleTextParam("LanguageName", true) })

    self.listener = function()
        Log.Info(string.format("Language %d (%s): %s; title \"%s\", line \"%s\"", loc.language, loc.languageName,
            loc:GetText("Switched"), screen.title.text, label.text))
    end
    loc:AddListener(self.listener)
    self.listener()
    return self
end

-- Between the two languages of the list.
function Language:Switch()
    self.switches = self.switches + 1
    self.loc:SetLanguage(self.loc.language == 1 and 9 or 1)
end

function Language:Destroy()
    self.loc:RemoveListener(self.listener)
end

return Language
