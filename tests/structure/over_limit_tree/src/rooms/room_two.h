// room_two
