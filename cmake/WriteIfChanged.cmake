# Writes `text` to `path` only when it differs from what is there, so that generated sources
# that did not change recompile nothing.
function(velmora_write_if_changed path text)
  set(old "")
  if(EXISTS ${path})
    file(READ ${path} old)
  endif()
  if(NOT old STREQUAL "${text}")
    file(WRITE ${path} "${text}")
  endif()
endfunction()
