// The exports of the transfers (filled in next).
