// The exports of the display and device commands (filled in next).
