# A child process for the kill test: keeps rewriting a defaults file until killed.
add_executable(zv_defaults_writer "${CMAKE_CURRENT_SOURCE_DIR}/platform/helpers/DefaultsWriter.cc")
zv_link_all(zv_defaults_writer)
add_dependencies(test_${name} zv_defaults_writer)
target_compile_definitions(test_${name} PRIVATE ZV_DEFAULTS_WRITER="$<TARGET_FILE:zv_defaults_writer>")
