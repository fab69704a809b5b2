// kept_one
