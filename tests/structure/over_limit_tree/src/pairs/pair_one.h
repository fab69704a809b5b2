// pair_one
