-- What this content release adds to the demo screen. The content server's release 2
-- (examples/demo/v2) replaces this file, so an update shows on the screen and in the log.
local Log = require("core.Log")

local Release = { number = 1 }

function Release.Show(screen)
    Log.Info("Content release " .. Release.number)
end

return Release
