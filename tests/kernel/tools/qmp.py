#!/usr/bin/env python3
"""QMP client of the kernel tests (host side): keys typed on the guest's PS/2
keyboard, as a person types them.

  qmp.py SOCK keys TOKEN...   type keys on the guest's PS/2 keyboard, in order:
      NAME        press and release the qcode NAME (a, 1, ret, shift, f1, ...)
      NAME:down   press only;  NAME:up  release only
      sleep:S     wait S seconds
  qmp.py SOCK cmd JSON        send one QMP command, print the reply
Each key event is one input-send-event; GAP_MS (env, default 40) between events.
"""
import json, os, socket, sys, time

def connect(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    for _ in range(200):
        try:
            s.connect(path)
            break
        except OSError:
            time.sleep(0.05)
    f = s.makefile('rw')
    json.loads(f.readline())  # greeting
    call(f, {"execute": "qmp_capabilities"})
    return s, f

def call(f, msg):
    f.write(json.dumps(msg) + "\n")
    f.flush()
    while True:
        reply = json.loads(f.readline())
        if "event" in reply:
            continue
        return reply

def key(f, name, down):
    r = call(f, {"execute": "input-send-event", "arguments": {"events": [
        {"type": "key", "data": {"down": down, "key": {"type": "qcode", "data": name}}}]}})
    if "error" in r:
        print("qmp: %s %s: %s" % (name, "down" if down else "up", r["error"]["desc"]), file=sys.stderr)
        return False
    return True

def main():
    sock, verb, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    s, f = connect(sock)
    gap = int(os.environ.get("GAP_MS", "40")) / 1000.0
    ok = True
    if verb == "keys":
        for tok in args:
            if tok.startswith("sleep:"):
                time.sleep(float(tok[6:]))
                continue
            name, _, what = tok.partition(":")
            if what in ("", "down"):
                ok = key(f, name, True) and ok
                time.sleep(gap)
            if what in ("", "up"):
                ok = key(f, name, False) and ok
                time.sleep(gap)
    elif verb == "cmd":
        print(json.dumps(call(f, json.loads(args[0]))))
    s.close()
    sys.exit(0 if ok else 1)

main()
