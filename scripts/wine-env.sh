# Sourced by the Windows build and test scripts: runs a command in the Wine prefix
# $QUILLET_WINEPREFIX, quietly, without a display (the programs are console ones), and without the
# prompts to install Mono and Gecko, which nothing here needs. cmake/mingw-w64.cmake runs the tests
# with the same settings.
wine_env() {
    env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$QUILLET_WINEPREFIX" WINEDEBUG=-all \
        WINEDLLOVERRIDES="mscoree,mshtml=" "$@"
}
