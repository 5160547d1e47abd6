# Reference implementations the measurement code is checked against. Tests only:
# the application never links them.
pkg_check_modules(ZV_EBUR128 REQUIRED IMPORTED_TARGET libebur128)
pkg_check_modules(ZV_AUBIO REQUIRED IMPORTED_TARGET aubio)
target_link_libraries(test_${name} PRIVATE PkgConfig::ZV_EBUR128 PkgConfig::ZV_AUBIO)
