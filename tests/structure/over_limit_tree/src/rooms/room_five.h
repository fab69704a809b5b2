// room_five
