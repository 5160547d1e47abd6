# These tests share the one X display and sound server of the run.
set(zv_test_lock desktop)
