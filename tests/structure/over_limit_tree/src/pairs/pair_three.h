// pair_three
