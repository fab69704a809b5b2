// pair_two
