-- The demo's framework settings. The content builder runs this in a bare interpreter, so it
-- only returns a table.
return {
    Project = "kelo-demo",
    ExtManagers = "",
    SecurityAssetBundles = "game/secure",
    PreloadAssetBundles = "game/prefabs",
    -- empty: no login-information service, the game runs on its packaged content; a run against a
    -- content server sets it (kelo-host --config RootURL=http://127.0.0.1:PORT/login)
    RootURL = "",
    pf = "desktop",
    gv = "1",
    Branch = "",
    Language = 1,
    UseDynamicAsync = true,
    UseDynamicAsync_Lang = false,
    UpdateAsyncSettings = { numLimit = 8, reqTimeout = 30, sort = -1 },
    LogUploadURL = "",
    DBGLogUpload = false,
    DBGLogABLoad = false,
    DBGLogWidgetLoad = false,
    BlurShader = "",
    -- which screen the demo shows: "main" (the game) or "widgets" (the widget gallery)
    DemoScreen = "main",
    -- the game's own settings
    SpinnerCount = 3,
    ReportEvery = 30,
    RecycleEvery = 40,
    LanguageSwitchEvery = 60,
}
