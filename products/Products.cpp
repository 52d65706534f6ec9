// Keeps the products library non-empty while it has no product units.
