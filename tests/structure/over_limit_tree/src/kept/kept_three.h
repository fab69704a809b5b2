// kept_three
