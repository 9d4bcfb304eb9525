# The help pages (src/help/pages/*.md) and the starter template files (src/help/templates/)
# are compiled into the program: a generated source file holds each file's bytes as a
# string_view constant, so help needs no file at run time.

function(velmora_add_help_pages target)
  set(help_dir ${PROJECT_SOURCE_DIR}/src/help)
  set(out_dir ${PROJECT_BINARY_DIR}/generated/help)
  file(GLOB page_files CONFIGURE_DEPENDS ${help_dir}/pages/*.md)
  file(GLOB_RECURSE template_files CONFIGURE_DEPENDS ${help_dir}/templates/*)
  list(SORT page_files)
  list(SORT template_files)

  # Listed in a file rather than on the command line, which keeps the command short.
  set(manifest ${out_dir}/embedded_files.txt)
  set(entries "")
  foreach(f IN LISTS page_files)
    string(APPEND entries "velmora::help::page_bodies\t${help_dir}/pages\t${f}\n")
  endforeach()
  foreach(f IN LISTS template_files)
    string(APPEND entries "velmora::help_templates::files\t${help_dir}/templates\t${f}\n")
  endforeach()
  file(MAKE_DIRECTORY ${out_dir})
  file(CONFIGURE OUTPUT ${manifest} CONTENT "${entries}")

  set(generated_cpp ${out_dir}/embedded_files.cpp)
  set(generated_hpp ${out_dir}/embedded_files.hpp)
  add_custom_command(
    OUTPUT ${generated_cpp} ${generated_hpp}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DOUTPUT_CPP=${generated_cpp}
            -DOUTPUT_HPP=${generated_hpp} -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake
    DEPENDS ${manifest} ${page_files} ${template_files} ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake
    COMMENT "Embedding help pages and templates"
    VERBATIM)
  target_sources(${target} PRIVATE ${generated_cpp} ${generated_hpp})
  # Compiled alone: an edit of a page rebuilds only this file, not a batch of sources with it.
  set_source_files_properties(${generated_cpp} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
