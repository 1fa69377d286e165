# The manual page against --help, and cmake --install into a scratch prefix.
add_test(NAME man_page_matches_help_and_installs
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/man_page_check.sh $<TARGET_FILE:tonquil>
    ${PROJECT_SOURCE_DIR}/driver/tonquil.1 ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/install_prefix)
set_tests_properties(man_page_matches_help_and_installs PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
