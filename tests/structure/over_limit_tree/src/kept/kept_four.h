// kept_four
