// room_four
