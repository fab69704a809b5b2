// room_one
