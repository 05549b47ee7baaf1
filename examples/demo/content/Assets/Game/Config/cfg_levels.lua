-- Level table: the board's rows, in order.
return {
    { name = "meadow", tiles = 3, height = 0.0 },
    { name = "cave", tiles = 2, height = -2.5 },
}
