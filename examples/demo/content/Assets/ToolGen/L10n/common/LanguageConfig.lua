-- The demo's languages: number and folder name.
return [==[{"l":[{"k":1,"v":"zh_CN"},{"k":9,"v":"en"}]}]==]
