-- The demo's framework settings. The content builder runs this in a bare interpreter, so it
-- only returns a table.
return {
    Project = "kelo-demo",
    ExtManagers = "",
    SecurityAssetBundles = "game/secure",
    PreloadAssetBundles = "",
    RootURL = "http://127.0.0.1:8700/login",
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
    -- the game's own settings
    SpinnerCount = 3,
    ReportEvery = 30,
    RecycleEvery = 40,
    LanguageSwitchEvery = 60,
}
