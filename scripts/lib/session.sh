# A private desktop session for the platform suites; sourced, never run on its own.
#
#   . scripts/lib/session.sh
#   private_session
#
# private_session makes a throwaway folder ($session_dir, removed when the shell exits), points
# HOME and the XDG folders into it, drops any display, and writes $bare_bus_config: a session
# bus configuration under which no service can be started, so a suite sees on the bus only
# what it puts there itself (dbus-run-session --config-file="$bare_bus_config").

private_session() {
  session_dir=$(mktemp -d)
  trap 'rm -rf "$session_dir"' EXIT
  mkdir -m 0700 "$session_dir/home" "$session_dir/runtime"
  export HOME="$session_dir/home" XDG_RUNTIME_DIR="$session_dir/runtime"
  export XDG_DATA_HOME="$session_dir/home/.local/share" XDG_CONFIG_HOME="$session_dir/home/.config"
  export XDG_CACHE_HOME="$session_dir/home/.cache"
  unset DISPLAY WAYLAND_DISPLAY

  bare_bus_config="$session_dir/bare-bus.conf"
  cat > "$bare_bus_config" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$session_dir/runtime</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
}
