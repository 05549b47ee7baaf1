return [==[{"l":[{"k":"LanguageName","v":"English"}]}]==]
