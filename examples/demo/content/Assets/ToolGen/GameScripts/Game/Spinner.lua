-- The behaviour of one spinner object: turns about its up axis at args.speed degrees a second.
-- Each run of this script makes the table of one component.
local Log = require("core.Log")

local Spinner = {
    args = { speed = 30, label = "unnamed" },  -- configured on the template, injected by the host
    turned = 0,
}

function Spinner:Awake()
    Log.Info(string.format("%s awake (%s, %g deg/s)", self.gameObject.name, self.args.label, self.args.speed))
end

function Spinner:Update()
    local step = self.args.speed * Engine.Time.deltaTime
    self.turned = self.turned + step
    self.transform.localRotation = Engine.Quaternion.Euler(0, self.turned % 360, 0)
end

function Spinner:OnDestroy()
    Log.Info(string.format("%s destroyed after %.0f degrees", self.gameObject.name, self.turned))
end

return Spinner
