# The sign-in sheet embeds the web engine's window into its own: these tests
# need the X display (one at a time; the tests keep its platform themselves)
# and the engine program.
set(zv_test_lock desktop)
add_dependencies(test_${name} zorvat-signin)
target_compile_definitions(test_${name} PRIVATE ZV_SIGNIN_TOOL="$<TARGET_FILE:zorvat-signin>")
# One test reads what the application links.
add_dependencies(test_${name} zorvat)
