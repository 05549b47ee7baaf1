-- Main texts, keyed by HashKey.GetKey of the source text ("Kelo Demo", "Language: {0}").
return [==[{"l":[{"k":"d'(x?","v":"Kelo Demo"},{"k":"Mp^*,","v":"Language: {0}"}]}]==]
