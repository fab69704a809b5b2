// kept_two
