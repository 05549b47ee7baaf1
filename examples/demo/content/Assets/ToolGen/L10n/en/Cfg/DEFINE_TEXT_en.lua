return [==[{"l":[{"k":"Switched","v":"switched to English"}]}]==]
