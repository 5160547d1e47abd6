# These tests play into and record from the one sound server of the run, and
# show popovers on its display: they must not run alongside the other desktop tests.
set(zv_test_lock desktop)
# The pitch detector is checked against the reference implementation. Tests
# only: the application never links it.
pkg_check_modules(ZV_AUBIO REQUIRED IMPORTED_TARGET aubio)
target_link_libraries(test_${name} PRIVATE PkgConfig::ZV_AUBIO)
