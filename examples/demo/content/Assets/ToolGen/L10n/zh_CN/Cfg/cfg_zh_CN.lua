return [==[{"l":[{"k":"LanguageName","v":"简体中文"}]}]==]
