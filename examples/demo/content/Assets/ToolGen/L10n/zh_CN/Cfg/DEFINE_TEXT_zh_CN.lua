return [==[{"l":[{"k":"Switched","v":"已切换到简体中文"}]}]==]
