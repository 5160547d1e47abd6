# A child process for the notification test: posts through Notifier on the
# session bus it is given, a private one of the test's own.
add_executable(zv_notify_poster "${CMAKE_CURRENT_SOURCE_DIR}/framework/helpers/NotifyPoster.cc")
zv_link_all(zv_notify_poster)
add_dependencies(test_${name} zv_notify_poster)
target_compile_definitions(test_${name} PRIVATE ZV_NOTIFY_POSTER="$<TARGET_FILE:zv_notify_poster>")
