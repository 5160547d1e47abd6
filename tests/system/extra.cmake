# A small program the sampler tests run as a busy or memory-hungry child.
if(NOT TARGET zv_busy_child)
  add_executable(zv_busy_child "${CMAKE_CURRENT_SOURCE_DIR}/system/fixtures/busy_child.c")
  target_link_libraries(zv_busy_child PRIVATE Threads::Threads)
endif()
add_dependencies(test_${name} zv_busy_child)
target_compile_definitions(test_${name} PRIVATE ZV_BUSY_CHILD="$<TARGET_FILE:zv_busy_child>")
