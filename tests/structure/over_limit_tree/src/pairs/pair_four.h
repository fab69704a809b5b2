// pair_four
