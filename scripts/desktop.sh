# Sourced inside a private D-Bus session: starts a private X server, a small
# window manager (without one, windows never become active) and the
# accessibility bus, with the display in the bus's activation environment
# (otherwise AT-SPI's key synthesis does nothing). Exports the display as
# ZIB_DESKTOP_DISPLAY and adds what it started to the array desktop_pids.
#   needs: $scratch, a folder for the X server's files

Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$scratch/display" 2>"$scratch/xvfb.log" &
desktop_pids+=($!)
for _ in $(seq 200); do [ -s "$scratch/display" ] && break; sleep 0.05; done
ZIB_DESKTOP_DISPLAY=:$(head -n1 "$scratch/display")
export ZIB_DESKTOP_DISPLAY
DISPLAY=$ZIB_DESKTOP_DISPLAY matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
desktop_pids+=($!)
dbus-update-activation-environment DISPLAY="$ZIB_DESKTOP_DISPLAY"
DISPLAY=$ZIB_DESKTOP_DISPLAY /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
desktop_pids+=($!)
