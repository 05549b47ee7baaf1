-- Main texts, keyed by HashKey.GetKey of the source text ("Kelo Demo", "Language: {0}").
return [==[{"l":[{"k":"d'(x?","v":"Kelo 演示"},{"k":"Mp^*,","v":"语言：{0}"}]}]==]
