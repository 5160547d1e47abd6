# The sign-in sheet embeds the web engine's window into its own: these tests
# need the X display (one at a time) and the engine program.
set(zv_test_lock desktop)
set(zv_test_env ZV_TEST_KEEP_PLATFORM=1)
add_dependencies(test_${name} zorvat-signin)
target_compile_definitions(test_${name} PRIVATE ZV_SIGNIN_TOOL="$<TARGET_FILE:zorvat-signin>")
# One test reads what the application links.
add_dependencies(test_${name} zorvat)
