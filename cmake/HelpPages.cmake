# The help pages (src/help/pages/*.md) and the starter template files (src/help/templates/)
# are compiled into the program, so help needs no file at run time. The pages become the help
# corpus, a table generated from each page's front matter (cmake/HelpCorpus.cmake); the
# templates become string_view constants (cmake/EmbedFiles.cmake).

function(velmora_add_help_pages target)
  set(help_dir ${PROJECT_SOURCE_DIR}/src/help)
  set(out_dir ${PROJECT_BINARY_DIR}/generated/help)
  file(GLOB page_files CONFIGURE_DEPENDS ${help_dir}/pages/*.md)
  file(GLOB_RECURSE template_files CONFIGURE_DEPENDS ${help_dir}/templates/*)
  list(SORT page_files)
  list(SORT template_files)
  file(MAKE_DIRECTORY ${out_dir})

  # Listed in files rather than on the command line, which keeps the commands short.
  set(page_manifest ${out_dir}/help_pages.txt)
  list(JOIN page_files "\n" page_entries)
  file(CONFIGURE OUTPUT ${page_manifest} CONTENT "${page_entries}\n")
  set(pages_cpp ${out_dir}/help_pages.cpp)
  add_custom_command(
    OUTPUT ${pages_cpp}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${page_manifest} -DOUTPUT_CPP=${pages_cpp}
            -P ${PROJECT_SOURCE_DIR}/cmake/HelpCorpus.cmake
    DEPENDS ${page_manifest} ${page_files} ${PROJECT_SOURCE_DIR}/cmake/HelpCorpus.cmake
    COMMENT "Generating the help corpus from its pages"
    VERBATIM)

  set(manifest ${out_dir}/embedded_files.txt)
  set(entries "")
  foreach(f IN LISTS template_files)
    string(APPEND entries "velmora::help_templates::files\t${help_dir}/templates\t${f}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${manifest} CONTENT "${entries}")
  set(generated_cpp ${out_dir}/embedded_files.cpp)
  set(generated_hpp ${out_dir}/embedded_files.hpp)
  add_custom_command(
    OUTPUT ${generated_cpp} ${generated_hpp}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DOUTPUT_CPP=${generated_cpp}
            -DOUTPUT_HPP=${generated_hpp} -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake
    DEPENDS ${manifest} ${template_files} ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake
    COMMENT "Embedding the help templates"
    VERBATIM)
  target_sources(${target} PRIVATE ${pages_cpp} ${generated_cpp} ${generated_hpp})
  # Compiled alone: an edit of a page rebuilds only these files, not a batch of sources with them.
  set_source_files_properties(${pages_cpp} ${generated_cpp} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
