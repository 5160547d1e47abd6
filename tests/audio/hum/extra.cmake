# These tests play into and record from the one sound server of the run, and
# show popovers on its display: they must not run alongside the other desktop tests.
set(zv_test_lock desktop)
