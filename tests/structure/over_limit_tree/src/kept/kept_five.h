// kept_five
