# The build stamp (source revision and dirty flag) is refreshed on every build, but the
# generated file is only rewritten when its content changes, so an unchanged tree relinks
# nothing.
set(VELMORA_STAMP_CPP ${PROJECT_BINARY_DIR}/generated/build_stamp.cpp)
add_custom_target(velmora_build_stamp
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${VELMORA_STAMP_CPP}
          -DTARGET_TRIPLE=${VELMORA_TARGET_TRIPLE}
          -P ${PROJECT_SOURCE_DIR}/cmake/WriteBuildStamp.cmake
  BYPRODUCTS ${VELMORA_STAMP_CPP}
  COMMENT "Refreshing build stamp"
  VERBATIM)

function(velmora_add_generated_sources target)
  target_sources(${target} PRIVATE ${VELMORA_STAMP_CPP})
  # Compiled alone: the stamp changes with every commit, and a batch around it would recompile.
  set_source_files_properties(${VELMORA_STAMP_CPP} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  add_dependencies(${target} velmora_build_stamp)
  include(${PROJECT_SOURCE_DIR}/cmake/HelpPages.cmake OPTIONAL)
  if(COMMAND velmora_add_help_pages)
    velmora_add_help_pages(${target})
  endif()
endfunction()
