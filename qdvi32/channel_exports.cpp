// The exports of the command channel (filled in next).
