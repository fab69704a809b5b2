// room_three
