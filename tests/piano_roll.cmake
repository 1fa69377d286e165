# The scan's piano roll, drawn by a real SVG renderer (rsvg-convert) and checked pixel
# by pixel; skipped (77) where the renderer is not installed.
find_program(TONQUIL_PYTHON3 python3)
if(TONQUIL_PYTHON3)
  add_test(NAME piano_roll_drawn_where_the_notes_play
    COMMAND ${TONQUIL_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/piano_roll_check.py $<TARGET_FILE:tonquil>
      ${CMAKE_CURRENT_BINARY_DIR}/piano_roll)
  set_tests_properties(piano_roll_drawn_where_the_notes_play PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()
