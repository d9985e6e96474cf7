// The exports of lifecycle, hook and peripheral data (filled in next).
