# Plug-ins the factory test loads: the example "brightness" detector (built in examples/) and
# two broken ones built here. The test copies them into a temporary detectors/ directory.
foreach(plugin no_symbol null)
  add_library(veltrax_test_${plugin}_plugin MODULE ${CMAKE_CURRENT_LIST_DIR}/plugins/${plugin}_plugin.cpp)
  target_include_directories(veltrax_test_${plugin}_plugin PRIVATE
                             ${CMAKE_SOURCE_DIR}/src ${OpenCV_INCLUDE_DIRS})
endforeach()
# The test target does not exist yet while this file is read.
cmake_language(DEFER CALL add_dependencies detector_factory_test brightness_detector
               veltrax_test_no_symbol_plugin veltrax_test_null_plugin)
cmake_language(DEFER CALL target_compile_definitions detector_factory_test PRIVATE
               "EXAMPLE_PLUGIN=\"$<TARGET_FILE:brightness_detector>\""
               "NO_SYMBOL_PLUGIN=\"$<TARGET_FILE:veltrax_test_no_symbol_plugin>\""
               "NULL_PLUGIN=\"$<TARGET_FILE:veltrax_test_null_plugin>\"")
