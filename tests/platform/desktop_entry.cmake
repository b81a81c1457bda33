# The desktop entry for "zib:" links, read back with GLib's own parser.
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
zib_test(test_desktop_entry SOURCES test_desktop_entry.cpp LIBS zib_platform PkgConfig::GLIB)
